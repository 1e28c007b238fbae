// POSIX side of the platform layer: the Windows services the program expects,
// built from the C library and POSIX calls.
#include "platform/platform.h"

#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// CLOCK_REALTIME is read directly and its nanoseconds are dropped; time() serves only as the
// fallback when that call fails.
time_t CurrentTime() {
    timespec now {};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return time(nullptr);
    }
    return now.tv_sec;
}

void ReadSystemClock(SystemClockTime* out) {
    if (out == nullptr) {
        return;
    }
    timespec now{};
    // One reading supplies both the seconds split by gmtime_r and the milliseconds, so the two
    // cannot straddle a second boundary. For example, tv_nsec 987654321 gives millisecond 987.
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm utc{};
    gmtime_r(&seconds, &utc);
    // tm counts years from 1900 and months from 0, hence the +1900 and the +1.
    out->year = static_cast<uint16_t>(utc.tm_year + 1900);
    out->month = static_cast<uint16_t>(utc.tm_mon + 1);
    out->dayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    out->day = static_cast<uint16_t>(utc.tm_mday);
    out->hour = static_cast<uint16_t>(utc.tm_hour);
    out->minute = static_cast<uint16_t>(utc.tm_min);
    out->second = static_cast<uint16_t>(utc.tm_sec);
    out->millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

uint32_t TickCountMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The count is computed in 64 bits and then cut to 32, which gives the wrap at 2^32 that the
    // header states.
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMs(unsigned milliseconds) {
    timespec wait{};
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // When a signal interrupts nanosleep, it writes the time still left back into wait, so looping
    // on EINTR completes the original span instead of restarting it. For example, 1500 ms becomes
    // 1 s plus 500000000 ns.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void ShowInformationBox(const char* text, const char* caption) {
    // A null caption or text is written as an empty line, and the flush pushes both lines out,
    // through a sink when one is set.
    StdoutWriteText(caption != nullptr ? caption : "");
    StdoutWriteText("\n");
    StdoutWriteText(text != nullptr ? text : "");
    StdoutWriteText("\n");
    StdoutFlush();
}

bool ReadCurrentDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    // getcwd fails when the path does not fit in size bytes; the buffer is then cleared so that no
    // partial path is ever seen.
    if (getcwd(buffer, size) == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// Backslashes separate folders in the names the program builds; POSIX wants
// slashes. The caller's text is never changed; names of a usual length are
// turned on the stack.
class SlashedName {
public:
    // A name of up to 511 bytes is copied into small together with its terminator, while 512 bytes
    // or more go to large. text points into whichever was used, so c_str() lives only as long as
    // this object.
    explicit SlashedName(const char* name) {
        size_t length = strlen(name);
        char* out = small;
        if (length >= sizeof small) {
            large.assign(name, length);
            // After assign, large is writable and terminated, so the slash swap below edits this
            // copy and never the caller's text.
            out = &large[0];
        } else {
            memcpy(small, name, length + 1);
        }
        for (size_t i = 0; i < length; ++i) {
            if (out[i] == '\\') {
                out[i] = '/';
            }
        }
        text = out;
    }
    // Copying is deleted because text may point into this object's own small array, and a copy
    // would keep pointing at the source.
    SlashedName(const SlashedName&) = delete;
    SlashedName& operator=(const SlashedName&) = delete;
    const char* c_str() const { return text; }

private:
    char small[512];
    std::string large;
    const char* text;
};

FILE* OpenFileByName(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr || name[0] == '\0') {
        return nullptr;
    }
    // The temporary SlashedName lives to the end of the full expression, so its text stays valid
    // while fopen runs.
    return fopen(SlashedName(name).c_str(), mode);
}

FILE* OpenFileForReading(const char* name, bool* transient) {
    // On this side a failed open is never reported as transient.
    if (transient != nullptr) {
        *transient = false;
    }
    return OpenFileByName(name, "rb");
}

FileReadStatus ReadWholeFile(const char* name, uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    if (name == nullptr || name[0] == '\0') {
        return FileReadStatus::CannotOpen;
    }
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of any program this process starts, and an open
        // interrupted by a signal is tried again.
        fd = open(SlashedName(name).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return FileReadStatus::CannotOpen;
    }
    struct stat info{};
    // A failed size query counts as CannotOpen, as the header states; rejecting a negative size
    // protects the unsigned cast below.
    if (fstat(fd, &info) != 0 || info.st_size < 0) {
        close(fd);
        return FileReadStatus::CannotOpen;
    }
    const uint64_t bytes = static_cast<uint64_t>(info.st_size);
    // An empty file gets a 1-byte block so that malloc is never asked for 0 bytes. A size beyond
    // SIZE_MAX cannot be allocated and counts as OutOfMemory.
    uint8_t* block = bytes <= SIZE_MAX ? static_cast<uint8_t*>(malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1))
                                       : nullptr;
    if (block == nullptr) {
        close(fd);
        return FileReadStatus::OutOfMemory;
    }
    size_t got = 0;
    while (got < bytes) {
        // read may return fewer bytes than asked, so the loop resumes where it stopped. A return
        // of 0 (early end) or an error other than EINTR ends the loop.
        ssize_t n = read(fd, block + got, static_cast<size_t>(bytes) - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Whatever the loop did not fill is zeroed. A file that shrank from 10 bytes to 6 still yields
    // 10 bytes, the last 4 of them zero, and *size stays 10.
    memset(block + got, 0, static_cast<size_t>(bytes) - got);
    *data = block;
    *size = bytes;
    return FileReadStatus::Read;
}

bool ReadProgramPath(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    buffer[0] = '\0';
    // Linux names the program file behind /proc/self/exe; elsewhere there is
    // no portable answer and the caller keeps to the name it was started by.
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    // readlink neither terminates nor writes past size bytes. A length equal to size may be cut
    // short, so the path counts only when one byte is left for the terminator.
    if (length <= 0 || static_cast<size_t>(length) >= size) {
        buffer[0] = '\0';
        return false;
    }
    buffer[length] = '\0';
    return true;
}

bool EntryExists(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    struct stat info{};
    // stat follows symbolic links, so a link whose target is missing gives false.
    return stat(SlashedName(name).c_str(), &info) == 0;
}

bool RegularFileExists(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    struct stat info{};
    return stat(SlashedName(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ReadFileStamp(const char* name, FileStamp* stamp) {
    if (name == nullptr || name[0] == '\0' || stamp == nullptr) {
        return false;
    }
    struct stat info{};
    if (stat(SlashedName(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    stamp->size = static_cast<long long>(info.st_size);
    // Seconds and nanoseconds are joined into one nanosecond count, so two writes within one
    // second can still give different stamps.
    stamp->modified = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

long long FileSizeByName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    struct stat info{};
    if (stat(SlashedName(name).c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

// Emit, StdoutWriteBinary and StdoutFlush all read this, so whatever sink is set at the moment of
// each call takes that call's bytes.
static const OutputSink* outputSink = nullptr;

void SetStdoutSink(const OutputSink* sink) {
    outputSink = sink;
}

// Every text byte passes through here, so text written while a sink is set never enters stdout's
// buffer.
static void Emit(const void* data, size_t len) {
    if (outputSink != nullptr) {
        outputSink->write(outputSink->context, data, len);
    } else {
        fwrite(data, 1, len, stdout);
    }
}

// Standard output acts as a Windows text-mode stream: each line feed written
// as text goes out as CR LF, so both builds answer with the same bytes.
void StdoutWriteTextN(const char* text, size_t len) {
    if (text == nullptr) {
        return;
    }
    size_t start = 0;
    // Text goes out in runs between line feeds. For a, line feed, b there are three Emit calls: a,
    // then CR LF, then b. A length of 0 emits nothing.
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '\n') {
            if (i > start) {
                Emit(text + start, i - start);
            }
            Emit("\r\n", 2);
            start = i + 1;
        }
    }
    if (len > start) {
        Emit(text + start, len - start);
    }
}

void StdoutWriteBinary(const void* data, size_t len) {
    if (data == nullptr || len == 0) {
        return;
    }
    // With a sink set, the bytes go through Emit untranslated; stdout holds none of the sink's
    // text, so nothing needs flushing first.
    if (outputSink != nullptr) {
        Emit(data, len);
        return;
    }
    // What was written through the stream goes first; the bytes then go
    // straight to the descriptor.
    fflush(stdout);
    const char* next = static_cast<const char*>(data);
    while (len > 0) {
        // write may take only part of the data, so the loop moves past what was taken. An error
        // other than EINTR, or a zero-byte write, drops the rest.
        ssize_t n = write(STDOUT_FILENO, next, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        next += n;
        len -= static_cast<size_t>(n);
    }
}

void StdoutFlush() {
    if (outputSink != nullptr) {
        outputSink->flush(outputSink->context);
    } else {
        fflush(stdout);
    }
}

bool StdinIsListeningSocket() {
    int listening = 0;
    socklen_t length = sizeof listening;
    // getsockopt fails on a descriptor that is not a socket, so a terminal, file or pipe on
    // standard input gives false.
    return getsockopt(STDIN_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}
