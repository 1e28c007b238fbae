// Windows console back end: the real console calls. Keys come from the
// console through the C runtime (_kbhit, _getch); when standard input is a
// file or a pipe instead of a console, its bytes are the keys and its end
// reads as Esc.
#include "console/console_device.h"

#include <windows.h>
#include <conio.h>

#include <climits>
#include <cstdio>

#include "console/stream_keys.h"

namespace {

// A ConsoleHandle holds a Windows HANDLE value, as StandardOutputHandle shows, so every system
// call here casts it back with this helper.
HANDLE AsHandle(ConsoleHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// ReadLayout and ReadCursor both use this. The system call returns nonzero on success, so a false
// return means *info was not filled and must not be read.
bool ReadBufferInfo(ConsoleHandle handle, CONSOLE_SCREEN_BUFFER_INFO* info) {
    return GetConsoleScreenBufferInfo(AsHandle(handle), info) != 0;
}

// StreamKeys uses this as its byte reader when standard input is not the console. With wait false,
// only a pipe is peeked before the read; every other kind of input goes straight to ReadFile.
int ReadStandardInputByte(bool wait) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // With no standard input at all the stream counts as ended, so StreamKeys answers Esc for
    // every later key.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return STREAM_ENDED;
    }
    if (!wait && GetFileType(input) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        // A peek with no buffer only fills available and consumes nothing, so any byte it counts
        // is still there for the ReadFile below.
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
            return STREAM_ENDED;  // the writer has gone
        }
        if (available == 0) {
            return STREAM_NOTHING_YET;
        }
    }
    unsigned char byte = 0;
    DWORD got = 0;
    // A read that succeeds with zero bytes is how the end shows, so got != 1 counts as ended just
    // as a failed call does. For example, a 3-byte file gives its 3 bytes, then STREAM_ENDED.
    if (!ReadFile(input, &byte, 1, &got, nullptr) || got != 1) {
        return STREAM_ENDED;
    }
    return byte;
}

class WindowsConsole : public ConsoleDevice {
public:
    ConsoleHandle StandardOutputHandle() override {
        return reinterpret_cast<ConsoleHandle>(GetStdHandle(STD_OUTPUT_HANDLE));
    }

    void AllocateConsole() override {
        AllocConsole();
    }

    bool ReadLayout(ConsoleHandle handle, ConsoleLayout* layout) override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!ReadBufferInfo(handle, &info)) {
            return false;
        }
        // Copies the buffer size, the corners of the visible window and the current text
        // attribute; when the read fails, *layout is left untouched.
        layout->bufferWidth = info.dwSize.X;
        layout->bufferHeight = info.dwSize.Y;
        layout->windowLeft = info.srWindow.Left;
        layout->windowTop = info.srWindow.Top;
        layout->windowRight = info.srWindow.Right;
        layout->windowBottom = info.srWindow.Bottom;
        layout->attribute = info.wAttributes;
        return true;
    }

    bool ReadCursor(ConsoleHandle handle, int* column, int* row) override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!ReadBufferInfo(handle, &info)) {
            return false;
        }
        *column = info.dwCursorPosition.X;
        *row = info.dwCursorPosition.Y;
        return true;
    }

    bool SetAttribute(ConsoleHandle handle, uint16_t attribute) override {
        return SetConsoleTextAttribute(AsHandle(handle), attribute) != 0;
    }

    void FillScreen(ConsoleHandle handle, char fill, uint32_t cells, uint16_t attribute) override {
        COORD origin = {0, 0};
        DWORD written = 0;
        // The cells are filled from the top-left corner and run on across rows, so cells 2000 on
        // an 80-wide buffer covers 25 rows. The character pass and the attribute pass are separate
        // calls.
        FillConsoleOutputCharacterA(AsHandle(handle), fill, cells, origin, &written);
        FillConsoleOutputAttribute(AsHandle(handle), attribute, cells, origin, &written);
    }

    void SetCursor(ConsoleHandle handle, int column, int row) override {
        COORD place;
        // COORD holds SHORT, so a column or row above SHRT_MAX is clamped instead of wrapping; for
        // example, 40000 becomes 32767.
        place.X = static_cast<SHORT>(column < SHRT_MAX ? column : SHRT_MAX);
        place.Y = static_cast<SHORT>(row < SHRT_MAX ? row : SHRT_MAX);
        SetConsoleCursorPosition(AsHandle(handle), place);
    }

    bool WriteRaw(ConsoleHandle handle, const char* bytes, size_t length) override {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so a longer length is cut to MAXDWORD. The return value
        // reflects only whether the call succeeded.
        DWORD size = length < MAXDWORD ? static_cast<DWORD>(length) : MAXDWORD;
        return WriteFile(AsHandle(handle), bytes, size, &written, nullptr) != 0;
    }

    unsigned long LastErrorCode() override {
        return GetLastError();
    }

    bool DescribeError(unsigned long code, char* text, size_t size) override {
        char* message = nullptr;
        DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
        // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
        // into message. That is why the address of the pointer is passed, and why LocalFree
        // releases the text below.
        DWORD length = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      reinterpret_cast<LPSTR>(&message), 0, nullptr);
        // snprintf cuts a long message to size - 1 bytes and terminates it; a size of 0 gives
        // false because nothing could be written.
        bool described = length > 0 && message != nullptr && size > 0;
        if (described) {
            snprintf(text, size, "%s", message);
        }
        if (message != nullptr) {
            LocalFree(message);
        }
        return described;
    }

    void ShowError(const char* text, const char* caption) override {
        MessageBoxA(nullptr, text, caption, MB_ICONINFORMATION | MB_OK);
    }

    void SetTitle(const char* title) override {
        SetConsoleTitleA(title);
    }

    void ClearWindowIcons(const char* title) override {
        // The window is found by its class and its exact title, so the caller must pass the title
        // the window has at that moment, as set through SetTitle. When nothing matches, the icons
        // are left alone.
        HWND window = FindWindowA("ConsoleWindowClass", title);
        if (window != nullptr) {
            SendMessageA(window, WM_SETICON, ICON_SMALL, 0);
            SendMessageA(window, WM_SETICON, ICON_BIG, 0);
        }
    }

    bool KeyWaiting() override {
        // Console input uses the C runtime's keyboard check. Any other input goes through
        // streamKeys_, where an ended input counts as a waiting key.
        return InputIsConsole() ? _kbhit() != 0 : StreamKeyWaiting(&streamKeys_);
    }

    int ReadKey() override {
        return InputIsConsole() ? _getch() : StreamReadKey(&streamKeys_);
    }

    // Bytes from a file or a pipe are not typed ahead by anyone: they are
    // what the caller means the program to read, so they are kept.
    void DropTypedAhead() override {
        // Only console input is drained, by the base class; stream input keeps every byte.
        if (InputIsConsole()) {
            ConsoleDevice::DropTypedAhead();
        }
    }

private:
    // Whether standard input is the console's keyboard; decided once.
    bool InputIsConsole() {
        // The kind of input is asked once and cached, so a later change of standard input's handle
        // is not seen.
        if (inputKind_ == 0) {
            HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
            DWORD mode = 0;
            // GetConsoleMode succeeds only on a console handle, which tells the keyboard apart
            // from a redirected file or pipe.
            bool console = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0;
            inputKind_ = console ? 1 : 2;
        }
        return inputKind_ == 1;
    }

    int inputKind_ = 0;  // 0 not known yet, 1 console, 2 file or pipe
    // It starts with nothing read ahead, and KeyWaiting and ReadKey touch it only when inputKind_
    // is 2.
    StreamKeys streamKeys_ = MakeStreamKeys(ReadStandardInputByte);
};

}  // namespace

ConsoleDevice& SystemConsoleDevice() {
    // A function-local static is built on the first call and shared for the life of the process,
    // so the cached input kind and the stream state persist between calls.
    static WindowsConsole console;
    return console;
}
