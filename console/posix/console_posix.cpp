// POSIX console back end: a terminal driven with ANSI escape sequences.
#include "console/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// Windows colour bits are blue 1, green 2, red 4; ANSI numbers them red 1,
// green 2, blue 4.
static int AnsiColourIndex(unsigned bits) {
    return static_cast<int>(((bits & 1u) << 2) | (bits & 2u) | ((bits & 4u) >> 2));
}

// Writes straight to the terminal after whatever standard output still holds,
// so text and colour changes keep their order.
static bool WriteToTerminal(const char* bytes, size_t length) {
    StdoutFlush();
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool SetConsoleColour(uint16_t attribute) {
    if (!StdoutIsTerminal()) {
        return false;
    }
    unsigned foreground = attribute & 0x0Fu;
    unsigned background = (attribute >> 4) & 0x0Fu;
    int foregroundCode = ((foreground & 8u) != 0 ? 90 : 30) + AnsiColourIndex(foreground);
    int backgroundCode = ((background & 8u) != 0 ? 100 : 40) + AnsiColourIndex(background);
    char sequence[32];
    int length = snprintf(sequence, sizeof sequence, "\x1b[0;%d;%dm", foregroundCode, backgroundCode);
    return WriteToTerminal(sequence, static_cast<size_t>(length));
}

bool ResetConsoleColour() {
    return SetConsoleColour(CONSOLE_NORMAL);
}
