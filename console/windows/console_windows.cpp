// Windows console back end: the real console calls.
#include "console/console.h"

#include <windows.h>

#include "platform/platform.h"

static HANDLE outputHandle = nullptr;

static HANDLE OutputHandle() {
    if (outputHandle == nullptr) {
        outputHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    return outputHandle;
}

bool SetConsoleColour(uint16_t attribute) {
    StdoutFlush();
    return SetConsoleTextAttribute(OutputHandle(), attribute) != 0;
}

bool ResetConsoleColour() {
    return SetConsoleColour(CONSOLE_NORMAL);
}
