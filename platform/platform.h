// The operating system's services apart from the console: clock, files, the
// message box, standard output's modes and the end of the process. What
// differs between Windows and POSIX here lives behind these functions, and
// callers see plain C types. The console operations are the other boundary
// with the system: one interface (console/console.h) with a back end each in
// console/posix and console/windows.
#ifndef ZENDAL_PLATFORM_PLATFORM_H
#define ZENDAL_PLATFORM_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// UTC calendar time split into fields, as the Windows system clock gives it.
struct SystemClockTime {
    uint16_t year;
    uint16_t month;        // 1-12
    uint16_t dayOfWeek;    // 0 = Sunday
    uint16_t day;          // 1-31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;  // 0-999
};

// Fills *out with the current UTC time. Never fails.
void ReadSystemClock(SystemClockTime* out);

// The current calendar time in whole seconds, from the same clock as the
// system's precise time: POSIX time() may read a coarse clock that lags it by
// a timer tick, which shows the second that has just ended to a request
// answered within a few milliseconds of its start.
time_t CurrentTime();

// Milliseconds since the system started, wrapping at 2^32.
uint32_t TickCountMs();

// Sleeps for the given number of milliseconds.
void SleepMs(unsigned milliseconds);

// A modal information box with an OK button, no owner window. On POSIX the
// caption and then the text are written to standard output as two lines and
// the box counts as closed at once.
void ShowInformationBox(const char* text, const char* caption);

// The current working directory into buffer (size bytes, always terminated).
// Returns false, with buffer empty, when it cannot be read or does not fit.
bool ReadCurrentDirectory(char* buffer, size_t size);

// Opens a file by a name that may use backslashes as separators; on POSIX they
// are read as slashes. Same modes as fopen. Null on failure or null name.
FILE* OpenFileByName(const char* name, const char* mode);

// Opens a file for reading in binary mode, like OpenFileByName(name, "rb").
// On failure *transient tells whether trying again later may succeed: on
// Windows a sharing or lock violation (another process holds the file); never
// on POSIX, where a missing or unreadable file stays that way.
FILE* OpenFileForReading(const char* name, bool* transient);

// What ReadWholeFile came to.
enum class FileReadStatus { Read, CannotOpen, OutOfMemory };

// Reads the whole file name (a name as OpenFileByName takes it) with one
// open, one size query and one read (more only when the system hands over
// less), and closes it. *data receives a block from malloc of the file's
// size (1 byte for an empty file), which the caller frees; *size receives
// the size. Bytes that cannot be read (the file shrank meanwhile) are 0.
// CannotOpen: the name is null or empty, or the file cannot be opened or
// its size taken; OutOfMemory: no block of that size. On failure *data is
// null and *size 0.
FileReadStatus ReadWholeFile(const char* name, uint8_t** data, uint64_t* size);

// The full path of the running program file into buffer (size bytes, always
// terminated), whatever name it was started by. Returns false, with buffer
// empty, when the system cannot tell or the path does not fit.
bool ReadProgramPath(char* buffer, size_t size);

// Whether an entry of that exact name exists (no wildcard expansion). Null or
// empty names give false.
bool EntryExists(const char* name);

// Whether the name is an existing regular file (not a folder).
bool RegularFileExists(const char* name);

// The size in bytes of a file, or -1 when it cannot be read.
long long FileSizeByName(const char* name);

// What tells one version of a file from the next: its size and its time of
// last modification (in the finest unit the system keeps).
struct FileStamp {
    long long size;
    long long modified;
};

// The stamp of the regular file name into *stamp; false when there is no
// such entry, it is not a regular file, or it cannot be examined.
bool ReadFileStamp(const char* name, FileStamp* stamp);

// --- Standard output ----------------------------------------------------
// Standard output behaves as a Windows text-mode stream on every build: each
// line feed written as text goes out as CR LF. Binary writes pass untouched.

// Writes text; line feeds become CR LF.
void StdoutWriteText(const char* text);

// Writes len bytes of text; line feeds become CR LF.
void StdoutWriteTextN(const char* text, size_t len);

// Formats like printf, then writes as text. Returns the formatted length
// (longer output is written in full), or -1 on a format error.
int StdoutPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Formats like vprintf into out, whatever the length. Returns false, with
// out empty, on a format error.
bool FormatTextV(std::string& out, const char* format, va_list args);

// Writes len bytes untranslated (picture data) after everything written
// before, with one write to the device where the system takes it whole.
void StdoutWriteBinary(const void* data, size_t len);

// Pushes everything written so far to the device.
void StdoutFlush();

// Whether standard output is a terminal (a console on Windows).
bool StdoutIsTerminal();

// Where standard output's bytes go. A long-running mode (FastCGI) answers
// each request on a stream of its own: while a sink is set, every byte that
// would go to standard output goes to it instead, after the same text-mode
// translation. Null restores standard output. The sink must outlive its use.
struct OutputSink {
    void* context;
    void (*write)(void* context, const void* data, size_t length);
    void (*flush)(void* context);
};
void SetStdoutSink(const OutputSink* sink);

// Whether standard input is a listening socket: the FastCGI convention, by
// which a process manager (spawn-fcgi, Apache's mod_fcgid, lighttpd) hands
// its program the socket to accept requests on. Always false on Windows.
bool StdinIsListeningSocket();

// --- Process -----------------------------------------------------------

// Ends the process with the given code after flushing standard output. On
// fuzzing and test builds a hook set with SetProcessExitHook is called
// instead of ending the process when it is set.
[[noreturn]] void EndProcess(int code);

// Test and fuzzing builds can observe process ends: the hook must not return
// (it typically throws or longjmps). Null restores the real exit.
using ProcessExitHook = void (*)(int code);
void SetProcessExitHook(ProcessExitHook hook);

#endif
