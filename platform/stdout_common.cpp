// The part of standard output handling that is the same on every system:
// formatting into a buffer before the text goes to the system's writer.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdlib>

// Output is formatted into a 512-byte stack buffer first. Only when it does not fit is it
// formatted again straight into out, using the va_list copy taken before the first pass consumed
// args.
bool FormatTextV(std::string& out, const char* format, va_list args) {
    out.clear();
    if (format == nullptr) {
        return false;
    }
    char small[512];
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return false;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        out.assign(small, static_cast<size_t>(length));
    } else {
        // The extra byte holds vsnprintf's terminator, which the next resize drops. For example, a
        // 600-character result resizes to 601, then to 600.
        out.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&out[0], out.size(), format, again);
        out.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return true;
}

int StdoutPrintf(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    bool formatted = FormatTextV(text, format, args);
    va_end(args);
    if (!formatted) {
        return -1;
    }
    StdoutWriteTextN(text.data(), text.size());
    // The length counted is the one before POSIX turns line feeds into CR LF.
    return static_cast<int>(text.size());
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
        // If the hook returns, std::exit below still ends the process.
        exitHook(code);
    }
    std::exit(code);
}
