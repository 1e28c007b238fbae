// INI lookup: one value, or one Boolean, from an INI file. Nothing is cached:
// every call opens, reads and closes the file.
//
// The reader's idea of an INI text: lines end in LF or CR LF and are read in
// pieces of at most 255 bytes (the rest of a longer line counts as a line of
// its own). '[name]' at the very start of a line opens a section; keys before
// the first header are never found, and only the first section of a name is
// searched. A key line is 'key=value' after optional leading spaces, with no
// space before '='; a ';' in the value starts a comment.
#ifndef ZENDAL_CONFIG_INI_H
#define ZENDAL_CONFIG_INI_H

// The value of key in the first section named section (ASCII letters compared
// without case) in one process-wide 256-byte buffer that the next call
// overwrites, or null when there is none. Null, empty or missing arguments,
// a missing file, an entry that is not a regular file (a folder, a device)
// and a file that may not be read give null at once; a file that another
// process holds (Windows) is tried again every 100 ms for about a second,
// then gives null. A found key with nothing after '=' gives "". A value
// with a ';' is cut there and trimmed of spaces and tabs; one without keeps
// its spaces after '='.
//   '[Config]' / 'CGIHelp=yes ; on'  ->  IniReadValue(p, "config", "cgihelp") == "yes"
const char* IniReadValue(const char* path, const char* section, const char* key);

// 1 when a non-empty value was found, 0 otherwise (the caller's default then
// stands). *value receives 1 for "yes", "true" (any case) or "1" once
// "; \t\"" is trimmed from both ends, else 0; a null value pointer is allowed.
// Trims the text in IniReadValue's buffer.
int IniReadBool(const char* path, const char* section, const char* key, int* value);

#endif
