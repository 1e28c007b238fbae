// The console operations, written once over the device primitives. The
// device is the system's console unless a stand-in has been installed.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console_device.h"
#include "platform/platform.h"
#include "util/strings.h"

namespace {

// The one console record that every operation here reads and updates. A zero handle means none has
// been taken yet; UseConsoleDevice resets the record whenever the device changes.
ConsoleState consoleState = {CONSOLE_NO_HANDLE, 0, nullptr};

// The console print buffer holds this many characters and a terminator.
constexpr int PRINT_LIMIT = 10204;
// Caption and title buffers hold this many characters and a terminator.
constexpr int CAPTION_LIMIT = 256;

ConsoleDevice& Device() {
    return consoleState.device != nullptr ? *consoleState.device : SystemConsoleDevice();
}

// The output handle, taken from the device the first time it is needed.
ConsoleHandle OutputHandle() {
    // Asked of the device once and then cached. A CONSOLE_INVALID_HANDLE answer is cached too,
    // since it differs from CONSOLE_NO_HANDLE, so the device is not asked again.
    if (consoleState.outputHandle == CONSOLE_NO_HANDLE) {
        consoleState.outputHandle = Device().StandardOutputHandle();
    }
    return consoleState.outputHandle;
}

// What one reading of the screen gives, at full width; ConsoleWindowInfo
// keeps only the low 8 bits of each value.
struct WindowReading {
    ConsoleLayout layout;
    int cursorColumn;  // 0-based
    int cursorRow;     // 0-based
};

// Gives the process a console first when none is attached. True only when both the layout and the
// cursor were read; on false, reading may hold a partly filled layout.
bool ReadWindow(WindowReading* reading) {
    if (!consoleState.attached) {
        AcquireConsole();
    }
    ConsoleDevice& device = Device();
    ConsoleHandle handle = OutputHandle();
    // The cursor is only where the text left it once the text is out.
    device.FlushStream();
    return device.ReadLayout(handle, &reading->layout) &&
           device.ReadCursor(handle, &reading->cursorColumn, &reading->cursorRow);
}

// Uses strlen, so text must not be null; both callers pass a prompt already checked or a literal.
void WriteStreamText(const char* text) {
    Device().WriteStream(text, strlen(text));
}

}  // namespace

// Reads until nothing waits. An extended key's two codes are both drained, so no stray second code
// reaches the next prompt.
void ConsoleDevice::DropTypedAhead() {
    while (KeyWaiting()) {
        ReadKey();
    }
}

void ConsoleDevice::Sleep(unsigned milliseconds) {
    SleepMs(milliseconds);
}

void ConsoleDevice::WriteStream(const char* text, size_t length) {
    StdoutWriteTextN(text, length);
}

void ConsoleDevice::FlushStream() {
    StdoutFlush();
}

// Clearing the handle and the attached flag makes the next operation take its handle from the new
// device instead of reusing the old device's.
ConsoleDevice* UseConsoleDevice(ConsoleDevice* device) {
    ConsoleDevice* previous = consoleState.device;
    consoleState.outputHandle = CONSOLE_NO_HANDLE;
    consoleState.attached = false;
    consoleState.device = device;
    return previous;
}

const ConsoleState& CurrentConsoleState() {
    return consoleState;
}

// The handle is stored even when it is unusable, so OutputHandle later returns that stored value.
// On failure attached keeps its earlier value.
ConsoleHandle AcquireConsole() {
    ConsoleDevice& device = Device();
    device.AllocateConsole();
    consoleState.outputHandle = device.StandardOutputHandle();
    if (consoleState.outputHandle == CONSOLE_INVALID_HANDLE || consoleState.outputHandle == CONSOLE_NO_HANDLE) {
        return CONSOLE_NO_HANDLE;
    }
    consoleState.attached = true;
    return consoleState.outputHandle;
}

void SetConsoleTitleAndIcon() {
    ConsoleDevice& device = Device();
    // Asks the device directly rather than through the cached handle.
    if (device.StandardOutputHandle() == CONSOLE_INVALID_HANDLE) {
        return;
    }
    char title[CAPTION_LIMIT + 1] = {};
    CopyN(title, "Zendal", CAPTION_LIMIT);
    device.SetTitle(title);
    // The window takes a moment to show its new title, and is found by it.
    device.Sleep(20);
    device.ClearWindowIcons(title);
}

// Flushing first keeps text that is already buffered in the colour that was in force when it was
// written.
bool SetConsoleColour(uint16_t attribute) {
    ConsoleHandle handle = OutputHandle();
    ConsoleDevice& device = Device();
    device.FlushStream();
    return device.SetAttribute(handle, attribute);
}

bool ResetConsoleColour() {
    return SetConsoleColour(CONSOLE_NORMAL);
}

void ClearConsoleScreen(char fill, int attribute) {
    if (attribute >= 0) {
        SetConsoleColour(static_cast<uint16_t>(attribute));
    }
    ConsoleDevice& device = Device();
    ConsoleHandle handle = OutputHandle();
    device.FlushStream();
    ConsoleLayout layout{};
    // The fill uses the layout's attribute, which already is the one just set. With attribute
    // 0x1F, every cell becomes white on blue, and 0x07 is set afterwards.
    if (device.ReadLayout(handle, &layout) && layout.bufferWidth > 0 && layout.bufferHeight > 0) {
        // Both sizes are below 2^16, so the product fits.
        uint32_t cells = static_cast<uint32_t>(layout.bufferWidth) * static_cast<uint32_t>(layout.bufferHeight);
        device.FillScreen(handle, fill, cells, layout.attribute);
    }
    device.SetCursor(handle, 0, 0);
    if (attribute >= 0) {
        ResetConsoleColour();
    }
}

uint16_t ConsoleWindowWidth() {
    ConsoleLayout layout{};
    if (!Device().ReadLayout(OutputHandle(), &layout)) {
        return 80;
    }
    // The window bounds are inclusive: left 0 and right 79 give 80 columns.
    return static_cast<uint16_t>(layout.windowRight - layout.windowLeft + 1);
}

uint16_t ConsoleWindowHeight() {
    ConsoleLayout layout{};
    if (!Device().ReadLayout(OutputHandle(), &layout)) {
        return 24;
    }
    return static_cast<uint16_t>(layout.windowBottom - layout.windowTop + 1);
}

int ReadConsoleWindowInfo(ConsoleWindowInfo* info) {
    if (info == nullptr) {
        return 0;
    }
    WindowReading reading{};
    if (!ReadWindow(&reading)) {
        return 0;
    }
    const ConsoleLayout& layout = reading.layout;
    // Each cast keeps only the low 8 bits: a right edge at buffer column 299 is stored as 43.
    info->windowLeft = static_cast<uint8_t>(layout.windowLeft);
    info->windowTop = static_cast<uint8_t>(layout.windowTop);
    info->windowRight = static_cast<uint8_t>(layout.windowRight);
    info->windowBottom = static_cast<uint8_t>(layout.windowBottom);
    info->attribute = static_cast<uint8_t>(layout.attribute);
    info->normalAttribute = 0;
    info->mode = 255;
    info->height = static_cast<uint8_t>(layout.windowBottom - layout.windowTop + 1);
    info->width = static_cast<uint8_t>(layout.windowRight - layout.windowLeft + 1);
    // The device counts from 0, but the record counts from 1.
    info->cursorColumn = static_cast<uint8_t>(reading.cursorColumn + 1);
    info->cursorRow = static_cast<uint8_t>(reading.cursorRow + 1);
    return 1;
}

int CursorColumn() {
    ConsoleDevice& device = Device();
    ConsoleHandle handle = OutputHandle();
    // The stream is flushed first so that the cursor stands where the written text left it.
    device.FlushStream();
    int column = 0;
    int row = 0;
    return device.ReadCursor(handle, &column, &row) ? column + 1 : 0;
}

int CursorRow() {
    ConsoleDevice& device = Device();
    ConsoleHandle handle = OutputHandle();
    device.FlushStream();
    int column = 0;
    int row = 0;
    return device.ReadCursor(handle, &column, &row) ? row + 1 : 0;
}

void MoveCursor(int column, int row) {
    // Converts 1-based values to the device's 0-based ones: column 1 becomes 0, and 0 or -5 also
    // become 0.
    int x = column > 0 ? column - 1 : 0;
    int y = row > 0 ? row - 1 : 0;
    ConsoleHandle handle = OutputHandle();
    if (handle == CONSOLE_INVALID_HANDLE || handle == CONSOLE_NO_HANDLE) {
        return;
    }
    ConsoleDevice& device = Device();
    device.FlushStream();
    device.SetCursor(handle, x, y);
}

bool SafeWriteFile(const char* text) {
    // The console is acquired before text is checked, so even a null text leaves the process with
    // a console.
    if (consoleState.outputHandle == CONSOLE_NO_HANDLE) {
        AcquireConsole();
    }
    if (text == nullptr) {
        return false;
    }
    ConsoleDevice& device = Device();
    // Whatever standard output still holds was written first.
    device.FlushStream();
    // Writes to the cached handle, bypassing the C stream, so no line-feed translation happens.
    if (!device.WriteRaw(consoleState.outputHandle, text, strlen(text))) {
        ReportLastError("SafeWriteFile:Error:2");
        return false;
    }
    return true;
}

int16_t ConsolePrintf(const char* format, ...) {
    if (format == nullptr) {
        return 0;
    }
    char buffer[PRINT_LIMIT + 1] = {};
    va_list args;
    va_start(args, format);
    // Output longer than the buffer is cut by vsnprintf at 10,204 characters, and the terminator
    // is kept.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    SafeWriteFile(buffer);
    return 0;
}

void ReportLastError(const char* context) {
    ConsoleDevice& device = Device();
    unsigned long code = device.LastErrorCode();
    char text[512] = {};
    // A failed lookup or an empty description falls back to a text that names the code.
    if (!device.DescribeError(code, text, sizeof text) || text[0] == '\0') {
        snprintf(text, sizeof text, "The system has no description of error %lu.", code);
    }
    char caption[CAPTION_LIMIT + 1] = {};
    // With context "SafeWriteFile:Error:2" and code 5, the caption reads
    // "SafeWriteFile:Error:2:GetLastError:5"; it is cut at 256 characters.
    snprintf(caption, sizeof caption, "%s:GetLastError:%lu", context != nullptr ? context : "", code);
    device.ShowError(text, caption);
}

int PromptKey(const char* prompt, uint16_t lineBreak) {
    ConsoleDevice& device = Device();
    device.DropTypedAhead();
    if (prompt != nullptr && prompt[0] != '\0') {
        // An attached console gets a raw write, which needs "\r\n" spelled out. Otherwise the
        // text-mode stream turns "\n" into CR LF.
        if (consoleState.attached) {
            ConsolePrintf("%s", prompt);
        } else {
            WriteStreamText(prompt);
        }
    }
    device.FlushStream();
    // The loop polls instead of reading, so the key stays unread until after the line break, and
    // ReadKey then takes it.
    while (!device.KeyWaiting()) {
        device.Sleep(50);
    }
    if (lineBreak != 0) {
        if (consoleState.attached) {
            ConsolePrintf("\r\n");
        } else {
            WriteStreamText("\n");
        }
        device.FlushStream();
    }
    return device.ReadKey();
}

int PromptKeyLine(const char* prompt) {
    return PromptKey(prompt, 1);
}

void PadToLineEnd(char fill) {
    if (fill == '\0') {
        fill = ' ';
    }
    WindowReading reading{};
    int width = 0;
    int column = 0;
    if (ReadWindow(&reading)) {
        width = reading.layout.windowRight - reading.layout.windowLeft + 1;
        column = reading.cursorColumn + 1;
    }
    // When the window cannot be read, column stays 0, giving 79 characters. In an 80-column
    // window, cursor column 1 gives 79, and column 80 or beyond writes nothing.
    int count = width > 0 ? width - column : 79 - column;
    char run[128];
    memset(run, fill, sizeof run);
    ConsoleDevice& device = Device();
    while (count > 0) {
        // Writes go out in pieces of at most 128 bytes: 300 characters are written as 128, 128 and
        // 44.
        size_t chunk = count < static_cast<int>(sizeof run) ? static_cast<size_t>(count) : sizeof run;
        device.WriteStream(run, chunk);
        count -= static_cast<int>(chunk);
    }
    device.FlushStream();
}

int ReadConsoleKey() {
    return Device().ReadKey();
}

void ConsoleStreamPrintf(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    // Nothing is written when formatting fails.
    bool formatted = FormatTextV(text, format, args);
    va_end(args);
    if (formatted) {
        Device().WriteStream(text.data(), text.size());
    }
}

void FlushConsoleStream() {
    Device().FlushStream();
}
