#include "config/ini.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "util/strings.h"
#include "util/text.h"

namespace {

constexpr int INI_VALUE_SIZE = 256;
// A file that another process holds for a moment (on Windows, a sharing or
// lock violation) is tried again this many times, this far apart: about one
// second in all. Nothing else is retried: a file that is absent or may not be
// read will not change while a web server waits for the answer.
constexpr int OPEN_RETRIES = 10;
constexpr unsigned OPEN_RETRY_WAIT_MS = 100;
// Lines are read in pieces of at most this many bytes.
constexpr int LINE_PIECE_SIZE = 255;

char iniValue[INI_VALUE_SIZE];

// Only a regular file is opened: a folder never becomes readable, however
// long it is waited for, and a device or a pipe could block the open or never
// come to an end. Null at once when the entry is missing, not a regular file
// or may not be read; null after the retries when the file stays held.
FILE* OpenIniFile(const char* path) {
    if (!RegularFileExists(path)) {
        return nullptr;
    }
    bool transient = false;
    FILE* file = OpenFileForReading(path, &transient);
    for (int retry = 0; file == nullptr && transient && retry < OPEN_RETRIES; ++retry) {
        SleepMs(OPEN_RETRY_WAIT_MS);
        file = OpenFileForReading(path, &transient);
    }
    return file;
}

// The name of a section header line, trimmed of spaces and tabs, written over
// the line; null when the line is not a header ('[' first, and a ']' after at
// least one other character).
char* SectionName(char* line) {
    if (line[0] != '[') {
        return nullptr;
    }
    // CharPos counts from 1; 0 means there is no ']'.
    int closeIndex = CharPos(line, ']') - 1;
    if (closeIndex < 2) {
        return nullptr;
    }
    line[closeIndex] = '\0';
    return TrimSet(line + 1, " \t");
}

// The value of a key line of the wanted section, copied into iniValue; null
// when the line does not hold key.
const char* ValueOfKeyLine(char* line, const char* key) {
    TrimLeftChar(line, ' ');
    // CharPos counts from 1; 0 means there is no '='.
    int equalsIndex = CharPos(line, '=') - 1;
    if (equalsIndex < 0 || static_cast<size_t>(equalsIndex) != strlen(key)) {
        return nullptr;
    }
    TrimRightChar(line, ' ');
    line[equalsIndex] = '\0';
    if (!EqualsNoCase(line, key)) {
        return nullptr;
    }
    CopyN(iniValue, line + equalsIndex + 1, INI_VALUE_SIZE - 1);
    int semicolonIndex = CharPos(iniValue, ';') - 1;
    if (semicolonIndex >= 0) {
        iniValue[semicolonIndex] = '\0';
        TrimSet(iniValue, " \t");
    }
    return iniValue;
}

}  // namespace

const char* IniReadValue(const char* path, const char* section, const char* key) {
    memset(iniValue, 0, sizeof iniValue);
    if (path == nullptr || section == nullptr || key == nullptr || path[0] == '\0' || section[0] == '\0' ||
        key[0] == '\0') {
        return nullptr;
    }
    FILE* file = OpenIniFile(path);
    if (file == nullptr) {
        return nullptr;
    }
    const char* found = nullptr;
    bool inSection = false;
    char line[LINE_PIECE_SIZE + 1];
    // A read error ends the reading as the end of the file does.
    while (fgets(line, sizeof line, file) != nullptr) {
        TrimRightChar(line, ' ');
        TrimRightChar(line, '\n');
        TrimRightChar(line, '\r');
        TrimRightSet(line, "\r\n");
        if (line[0] == '\0') {
            continue;
        }
        if (!inSection) {
            const char* name = SectionName(line);
            inSection = name != nullptr && EqualsNoCase(name, section);
            continue;
        }
        if (line[0] == '[') {
            break;
        }
        found = ValueOfKeyLine(line, key);
        if (found != nullptr) {
            break;
        }
    }
    fclose(file);
    return found;
}

int IniReadBool(const char* path, const char* section, const char* key, int* value) {
    int ignored = 0;
    if (value == nullptr) {
        value = &ignored;
    }
    *value = 0;
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    if (IniReadValue(path, section, key) == nullptr || iniValue[0] == '\0') {
        return 0;
    }
    TrimSet(iniValue, "; \t\"");
    if (EqualsNoCase(iniValue, "yes") || EqualsNoCase(iniValue, "true") || strcmp(iniValue, "1") == 0) {
        *value = 1;
    }
    return 1;
}
