// Windows side of the platform layer: the real system calls.
#include "platform/platform.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

time_t CurrentTime() {
    return time(nullptr);
}

void ReadSystemClock(SystemClockTime* out) {
    if (out == nullptr) {
        return;
    }
    SYSTEMTIME now;
    // GetSystemTime already gives UTC split into the fields that SystemClockTime mirrors, so each
    // field is copied as it is.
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
    // GetTickCount is itself a 32-bit millisecond count, wrapping after about 49.7 days.
    return static_cast<uint32_t>(GetTickCount());
}

void SleepMs(unsigned milliseconds) {
    Sleep(milliseconds);
}

void ShowInformationBox(const char* text, const char* caption) {
    // Flushing first sends everything written so far to standard output before the modal box
    // blocks this thread.
    StdoutFlush();
    MessageBoxA(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", MB_ICONINFORMATION | MB_OK);
}

bool ReadCurrentDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    // _getcwd takes an int size, hence the cast; it fails when the path does not fit in the
    // buffer.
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
    // Windows accepts backslashes and slashes alike, so the name reaches fopen unchanged.
    return fopen(name, mode);
}

FILE* OpenFileForReading(const char* name, bool* transient) {
    if (transient != nullptr) {
        *transient = false;
    }
    FILE* file = OpenFileByName(name, "rb");
    // _doserrno is read straight after the failed fopen, before any other runtime call can replace
    // it.
    if (file == nullptr && transient != nullptr) {
        // The C runtime reports both a held file and a denied one as EACCES;
        // the system's own code tells them apart.
        unsigned long code = _doserrno;
        *transient = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    }
    return file;
}

FileReadStatus ReadWholeFile(const char* name, uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    if (name == nullptr || name[0] == '\0') {
        return FileReadStatus::CannotOpen;
    }
    // _O_BINARY stops the runtime from translating CR LF or treating a Ctrl-Z byte as the end, so
    // the block gets the file's exact bytes.
    int fd = _open(name, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return FileReadStatus::CannotOpen;
    }
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0 || info.st_size < 0) {
        _close(fd);
        return FileReadStatus::CannotOpen;
    }
    const uint64_t bytes = static_cast<uint64_t>(info.st_size);
    // As on POSIX, an empty file gets a 1-byte block, and a size beyond SIZE_MAX counts as
    // OutOfMemory.
    uint8_t* block = bytes <= SIZE_MAX ? static_cast<uint8_t*>(malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1))
                                       : nullptr;
    if (block == nullptr) {
        _close(fd);
        return FileReadStatus::OutOfMemory;
    }
    size_t got = 0;
    while (got < bytes) {
        // _read takes an unsigned int count.
        size_t left = static_cast<size_t>(bytes) - got;
        // The cap keeps each count inside both the unsigned parameter and _read's int result, so a
        // larger file is read in several calls.
        unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
        int n = _read(fd, block + got, chunk);
        // Any error or early end stops the loop, with no retry; the remainder is zeroed below.
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    _close(fd);
    memset(block + got, 0, static_cast<size_t>(bytes) - got);
    *data = block;
    *size = bytes;
    return FileReadStatus::Read;
}

bool ReadProgramPath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    // With a null module, GetModuleFileNameA names the running program. A result equal to size
    // means the path was cut, so it is rejected.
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
    // Only whether a match exists matters, so the search handle is closed at once.
    FindClose(search);
    return true;
}

bool RegularFileExists(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    DWORD attributes = GetFileAttributesA(name);
    // Any entry whose attributes lack the directory bit counts as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadFileStamp(const char* name, FileStamp* stamp) {
    if (name == nullptr || name[0] == '\0' || stamp == nullptr) {
        return false;
    }
    struct _stat64 info;
    if (_stat64(name, &info) != 0 || (info.st_mode & _S_IFREG) == 0) {
        return false;
    }
    stamp->size = static_cast<long long>(info.st_size);
    // On this side the modified value is in whole seconds.
    stamp->modified = static_cast<long long>(info.st_mtime);
    return true;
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
    // No translation happens here: stdout's text mode does it inside fwrite. Zero-length writes
    // are skipped.
    if (text == nullptr || len == 0) {
        return;
    }
    fwrite(text, 1, len, stdout);
}

void StdoutWriteBinary(const void* data, size_t len) {
    if (data == nullptr || len == 0) {
        return;
    }
    // What was written through the stream goes first; the bytes then go to
    // the descriptor in binary mode, untranslated.
    fflush(stdout);
    const int fd = _fileno(stdout);
    // Binary mode is switched on only for this write and text mode is restored afterwards, so
    // later text still gets CR LF.
    _setmode(fd, _O_BINARY);
    const char* next = static_cast<const char*>(data);
    while (len > 0) {
        unsigned chunk = len > 0x40000000u ? 0x40000000u : static_cast<unsigned>(len);
        int n = _write(fd, next, chunk);
        // On failure _write returns -1, and the remaining bytes are dropped, but text mode is
        // still restored below.
        if (n <= 0) {
            break;
        }
        next += n;
        len -= static_cast<size_t>(n);
    }
    _setmode(fd, _O_TEXT);
}

void StdoutFlush() {
    fflush(stdout);
}

// The sink is ignored, so every byte still goes to standard output.
void SetStdoutSink(const OutputSink*) {
    // The Windows build answers one request per process: standard output it is.
}

bool StdinIsListeningSocket() {
    return false;
}

bool StdoutIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a file or pipe gives false.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
