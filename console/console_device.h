// The primitives a console back end provides. The console operations of
// console.h are written once over this interface; the Windows and POSIX back
// ends implement it on the real console, and tests can put a scripted
// console in their place (UseConsoleDevice).
#ifndef ZENDAL_CONSOLE_CONSOLE_DEVICE_H
#define ZENDAL_CONSOLE_CONSOLE_DEVICE_H

#include <cstddef>
#include <cstdint>

#include "console/console.h"

// Sizes and colour as a Windows screen buffer reports them. Coordinates are
// 0-based; the window rectangle is inclusive.
struct ConsoleLayout {
    int bufferWidth;
    int bufferHeight;
    int windowLeft;
    int windowTop;
    int windowRight;
    int windowBottom;
    uint16_t attribute;
};

class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;

    // The standard output handle, or CONSOLE_INVALID_HANDLE when there is none.
    virtual ConsoleHandle StandardOutputHandle() = 0;

    // Gives the process a console when it has none; failure is not reported.
    virtual void AllocateConsole() = 0;

    // Window and buffer sizes and the current attribute; false when the
    // handle is not a console (a file, a pipe).
    virtual bool ReadLayout(ConsoleHandle handle, ConsoleLayout* layout) = 0;

    // The cursor's 0-based column and row in the buffer; false when unknown.
    virtual bool ReadCursor(ConsoleHandle handle, int* column, int* row) = 0;

    // The attribute of text written from now on; false when not a console.
    virtual bool SetAttribute(ConsoleHandle handle, uint16_t attribute) = 0;

    // Fills cells cells from the top left with fill in the given attribute.
    // May leave the cursor anywhere.
    virtual void FillScreen(ConsoleHandle handle, char fill, uint32_t cells, uint16_t attribute) = 0;

    // Puts the cursor at a 0-based column and row of the buffer.
    virtual void SetCursor(ConsoleHandle handle, int column, int row) = 0;

    // One untranslated write of length bytes (0 allowed); false on failure,
    // with LastErrorCode telling why.
    virtual bool WriteRaw(ConsoleHandle handle, const char* bytes, size_t length) = 0;

    // The code of the last failure of a system call.
    virtual unsigned long LastErrorCode() = 0;

    // The system's description of an error code into text (size bytes, always
    // terminated); false when the system has none.
    virtual bool DescribeError(unsigned long code, char* text, size_t size) = 0;

    // Shows an error to the user and returns once it has been seen.
    virtual void ShowError(const char* text, const char* caption) = 0;

    // The console window's title.
    virtual void SetTitle(const char* title) = 0;

    // Removes the icons of the console window that has this title, if any.
    virtual void ClearWindowIcons(const char* title) = 0;

    // Whether a key is waiting to be read, without waiting.
    virtual bool KeyWaiting() = 0;

    // The next key code, waiting for one when none is waiting.
    virtual int ReadKey() = 0;

    // Drops the keys typed before a prompt. By default: every waiting key.
    virtual void DropTypedAhead();

    // A pause. By default the platform's sleep.
    virtual void Sleep(unsigned milliseconds);

    // Writes to standard output, the C stream, in text mode. By default the
    // platform's standard output.
    virtual void WriteStream(const char* text, size_t length);

    // Pushes the stream's buffered text out. By default the platform's flush.
    virtual void FlushStream();
};

// The system's console: the Windows console or the POSIX terminal, whichever
// this build was made for. Lives as long as the process.
ConsoleDevice& SystemConsoleDevice();

#endif
