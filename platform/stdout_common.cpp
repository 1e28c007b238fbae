// The part of standard output handling that is the same on every system:
// formatting into a buffer before the text goes to the system's writer.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

int StdoutPrintf(const char* format, ...) {
    if (format == nullptr) {
        return -1;
    }
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return -1;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        StdoutWriteTextN(small, static_cast<size_t>(length));
        return length;
    }
    std::vector<char> large(static_cast<size_t>(length) + 1);
    vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    StdoutWriteTextN(large.data(), static_cast<size_t>(length));
    return length;
}

void StdoutWriteText(const char* text) {
    if (text == nullptr) {
        return;
    }
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    StdoutWriteTextN(text, length);
}

static ProcessExitHook exitHook = nullptr;

void SetProcessExitHook(ProcessExitHook hook) {
    exitHook = hook;
}

void EndProcess(int code) {
    StdoutFlush();
    if (exitHook != nullptr) {
        exitHook(code);
    }
    std::exit(code);
}
