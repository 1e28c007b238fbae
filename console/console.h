// Console operations: colours, window size, cursor, raw output and key
// prompts over one process-wide console record. Text attributes are Windows
// console attribute words: bits 0-3 foreground (blue 1, green 2, red 4,
// intensity 8), bits 4-7 background (the same, shifted by 4).
//
// Every operation goes through the console device held in the console state:
// the system's console by default (a Windows console, or a terminal driven
// with ANSI sequences on POSIX), or a stand-in installed with
// UseConsoleDevice. With standard output redirected to a file or a pipe the
// window reads as 80 x 24, the cursor as 0, and colours, clearing and cursor
// moves change nothing.
#ifndef ZENDAL_CONSOLE_CONSOLE_H
#define ZENDAL_CONSOLE_CONSOLE_H

#include <cstdint>

// Grey on black, the normal colour.
constexpr uint16_t CONSOLE_NORMAL = 0x07;

// An output handle as the device gives it. CONSOLE_NO_HANDLE: not taken yet;
// CONSOLE_INVALID_HANDLE: the process has no standard output.
using ConsoleHandle = intptr_t;
constexpr ConsoleHandle CONSOLE_NO_HANDLE = 0;
constexpr ConsoleHandle CONSOLE_INVALID_HANDLE = -1;

class ConsoleDevice;

// The process-wide console record, all zero at start.
struct ConsoleState {
    ConsoleHandle outputHandle;  // standard output; taken on first use
    bool attached;               // set once AcquireConsole found an output handle; never cleared
    ConsoleDevice* device;       // null: the system's console
};

// Window information; every value is cut to its low 8 bits.
struct ConsoleWindowInfo {
    uint8_t windowLeft;       // 0-based, in the screen buffer
    uint8_t windowTop;
    uint8_t windowRight;      // inclusive
    uint8_t windowBottom;     // inclusive
    uint8_t attribute;        // the current text attribute
    uint8_t normalAttribute;  // always 0
    uint8_t mode;             // always 255
    uint8_t height;           // ConsoleWindowHeight()
    uint8_t width;            // ConsoleWindowWidth()
    uint8_t cursorColumn;     // 1-based, in the buffer
    uint8_t cursorRow;        // 1-based, in the buffer
};

// Installs the device that every console operation uses from now on (null:
// the system's console) and starts a fresh console record: no handle taken,
// not attached. Returns the device that was in use (null for the system's).
// The caller keeps ownership of the device.
ConsoleDevice* UseConsoleDevice(ConsoleDevice* device);

// The console record as it stands.
const ConsoleState& CurrentConsoleState();

// Gives the process a console if it has none and takes its output handle.
// Returns the handle and marks the console attached, or CONSOLE_NO_HANDLE
// when there is no usable output handle (attached then stays as it was).
ConsoleHandle AcquireConsole();

// Sets the console title to "Zendal" and clears the window's icons. Nothing
// happens without a standard output handle.
void SetConsoleTitleAndIcon();

// Sets the attribute for all text written afterwards. Returns whether the
// console accepted it (false when standard output is not a console).
bool SetConsoleColour(uint16_t attribute);

// SetConsoleColour(0x07): always grey on black, never the colour that was in
// force before.
bool ResetConsoleColour();

// Fills the whole screen buffer with fill and puts the cursor at the top
// left. A negative attribute keeps the current one; otherwise the cells get
// that attribute and 0x07 is in force afterwards. Nothing is filled when the
// screen cannot be read.
void ClearConsoleScreen(char fill, int attribute);

// Columns and rows of the visible window; 80 and 24 when unreadable.
uint16_t ConsoleWindowWidth();
uint16_t ConsoleWindowHeight();

// Fills *info and returns 1; returns 0, leaving *info untouched, for a null
// record or a screen that cannot be read. Acquires the console first when it
// is not attached yet.
int ReadConsoleWindowInfo(ConsoleWindowInfo* info);

// The cursor's column and row in the buffer, 1-based; 0 when unreadable.
int CursorColumn();
int CursorRow();

// Puts the cursor at a 1-based column and row; values below 1 count as 1.
// Nothing happens without a standard output handle.
void MoveCursor(int column, int row);

// Writes the bytes of text untranslated to the console output handle, with
// one write. A null text gives false and writes nothing; an empty one is a
// write of 0 bytes. A failed write is reported with ReportLastError and gives
// false.
bool SafeWriteFile(const char* text);

// Formats like printf (at most 10,204 characters are kept; longer output is
// cut) and writes the result with SafeWriteFile. Always 0; a null format
// writes nothing.
int16_t ConsolePrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Tells the user about the system's last error: the system's text for it,
// under the caption "<context>:GetLastError:<code>". On Windows a message box,
// on POSIX a line on standard error.
void ReportLastError(const char* context);

// Drops the keys typed before the call, shows the prompt (unless null or
// empty), waits for a key (polling every 50 ms), writes a line break when
// lineBreak is not 0, and returns the key's code. An extended key gives its
// prefix, 0 or 224; ReadConsoleKey then gives its second code.
int PromptKey(const char* prompt, uint16_t lineBreak);

// PromptKey(prompt, 1).
int PromptKeyLine(const char* prompt);

// Writes fill (0 counts as a blank) from the cursor up to one column short of
// the window's right edge, so that the cursor stays on the line: 79
// characters from column 1 of an 80-column window, and 79 minus the column
// when the window cannot be read.
void PadToLineEnd(char fill);

// The next key without echo, waiting for it when none is waiting. Extended
// keys come as two codes: 224 (or 0) and then, on the next call, the key's
// own code: Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80,
// PgDn 81, Insert 82, Delete 83. Esc is 27.
int ReadConsoleKey();

// Formats like printf onto standard output, the C stream in text mode (a
// line feed goes out as CR LF), through the console device.
void ConsoleStreamPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Pushes what was written to standard output onto the screen.
void FlushConsoleStream();

#endif
