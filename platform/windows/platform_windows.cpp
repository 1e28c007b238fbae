// Windows side of the platform layer: the real system calls.
#include "platform/platform.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>

time_t CurrentTime() {
    return time(nullptr);
}

void ReadSystemClock(SystemClockTime* out) {
    if (out == nullptr) {
        return;
    }
    SYSTEMTIME now;
    GetSystemTime(&now);
    out->year = now.wYear;
    out->month = now.wMonth;
    out->dayOfWeek = now.wDayOfWeek;
    out->day = now.wDay;
    out->hour = now.wHour;
    out->minute = now.wMinute;
    out->second = now.wSecond;
    out->millisecond = now.wMilliseconds;
}

uint32_t TickCountMs() {
    return static_cast<uint32_t>(GetTickCount());
}

void SleepMs(unsigned milliseconds) {
    Sleep(milliseconds);
}

void ShowInformationBox(const char* text, const char* caption) {
    StdoutFlush();
    MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_ICONINFORMATION | MB_OK);
}

bool ReadCurrentDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    if (_getcwd(buffer, static_cast<int>(size)) == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

FILE* OpenFileByName(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr || name[0] == '\0') {
        return nullptr;
    }
    return fopen(name, mode);
}

FILE* OpenFileForReading(const char* name, bool* transient) {
    if (transient != nullptr) {
        *transient = false;
    }
    FILE* file = OpenFileByName(name, "rb");
    if (file == nullptr && transient != nullptr) {
        // The C runtime reports both a held file and a denied one as EACCES;
        // the system's own code tells them apart.
        unsigned long code = _doserrno;
        *transient = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    }
    return file;
}

bool ReadProgramPath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    if (length == 0 || length >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

bool EntryExists(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

bool RegularFileExists(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

long long FileSizeByName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    struct _stat64 info;
    if (_stat64(name, &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

// The C runtime's text mode turns each line feed into CR LF.
void StdoutWriteTextN(const char* text, size_t len) {
    if (text == nullptr || len == 0) {
        return;
    }
    fwrite(text, 1, len, stdout);
}

void StdoutWriteBinary(const void* data, size_t len) {
    if (data == nullptr || len == 0) {
        return;
    }
    fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(data, 1, len, stdout);
    fflush(stdout);
    _setmode(_fileno(stdout), _O_TEXT);
}

void StdoutFlush() {
    fflush(stdout);
}

void SetStdoutSink(const OutputSink*) {
    // The Windows build answers one request per process: standard output it is.
}

bool StdinIsListeningSocket() {
    return false;
}

bool StdoutIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
