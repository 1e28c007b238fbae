// Console operations: colours, window size, cursor, raw output and key
// prompts over one process-wide console record. Text attributes are Windows
// console attribute words: bits 0-3 foreground (blue 1, green 2, red 4,
// intensity 8), bits 4-7 background (the same, shifted by 4).
#ifndef ZENDAL_CONSOLE_CONSOLE_H
#define ZENDAL_CONSOLE_CONSOLE_H

#include <cstdint>

// Grey on black, the normal colour.
constexpr uint16_t CONSOLE_NORMAL = 0x07;

// Sets the attribute for all text written afterwards. Returns whether the
// console accepted it (false when standard output is not a console).
bool SetConsoleColour(uint16_t attribute);

// SetConsoleColour(0x07): always grey on black, never the colour that was in
// force before.
bool ResetConsoleColour();

#endif
