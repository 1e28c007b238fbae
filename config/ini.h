// INI lookup: one value, or one Boolean, from an INI file. Nothing is cached:
// every call opens, reads and closes the file.
#ifndef ZENDAL_CONFIG_INI_H
#define ZENDAL_CONFIG_INI_H

// The value of key in the first section named section (letters compared
// without case) in one process-wide 256-byte buffer that the next call
// overwrites, or null when there is none. A found key with nothing after '='
// gives "".
const char* IniReadValue(const char* path, const char* section, const char* key);

// 1 when a non-empty value was found, 0 otherwise. *value receives 1 for
// "yes", "true" (any case) or "1" after trimming "; \t\"" from both ends,
// else 0.
int IniReadBool(const char* path, const char* section, const char* key, int* value);

#endif
