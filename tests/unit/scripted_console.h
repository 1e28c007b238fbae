// A console device for tests: a screen that records what is drawn on it and
// a user who types a scripted sequence of keys, one key press each time the
// program waits for a key. Installed with UseConsoleDevice.
#ifndef ZENDAL_TESTS_UNIT_SCRIPTED_CONSOLE_H
#define ZENDAL_TESTS_UNIT_SCRIPTED_CONSOLE_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/console_device.h"

// Key presses as the Windows console delivers them.
namespace keys {
const std::vector<int> ESC = {27};
const std::vector<int> HOME = {224, 71};
const std::vector<int> UP = {224, 72};
const std::vector<int> PGUP = {224, 73};
const std::vector<int> LEFT = {224, 75};
const std::vector<int> RIGHT = {224, 77};
const std::vector<int> END = {224, 79};
const std::vector<int> DOWN = {224, 80};
const std::vector<int> PGDN = {224, 81};
const std::vector<int> INSERT = {224, 82};
const std::vector<int> DEL = {224, 83};
const std::vector<int> KEYPAD_HOME = {0, 71};  // Home on the keypad, Num Lock off
const std::vector<int> LETTER_X = {'x'};
const std::vector<int> ENTER = {13};
}  // namespace keys

// The screen as it was when the user pressed a key.
struct ScreenShot {
    std::vector<std::string> rows;                // trailing blanks removed
    std::vector<std::vector<uint16_t>> attributes;
    int cursorColumn;                              // 0-based
    int cursorRow;
};

class ScriptedConsole : public ConsoleDevice {
public:
    ScriptedConsole(int width, int height);
    ~ScriptedConsole() override;

    // Installs this console for every console operation (and restores the
    // one before when destroyed).
    void Install();

    // The user presses this key the next time the program waits; with
    // resizeRows > 0 the window is first made that many rows high.
    void Press(const std::vector<int>& codes, int resizeRows = 0);
    // The key is already waiting, typed before the program asked.
    void TypeAhead(const std::vector<int>& codes);

    // Makes the screen unreadable, as standard output redirected to a file:
    // sizes, cursor, colours and moves are refused; writes still go out.
    bool redirected = false;
    // Makes raw writes fail with lastError.
    bool failWrites = false;
    unsigned long lastError = 5;
    bool hasErrorText = true;
    ConsoleHandle handle = 7;  // what StandardOutputHandle gives

    // The current screen.
    std::vector<std::string> Rows() const;
    uint16_t AttributeAt(int column, int row) const;
    int cursorColumn = 0;
    int cursorRow = 0;
    uint16_t attribute = 0x07;
    // Puts text on the screen as if something else had written it.
    void Scribble(const char* text);

    // Records.
    std::vector<ScreenShot> shots;  // one per key press, before the key is read
    std::string output;             // every byte sent, as a device would get it
    std::vector<size_t> rawWrites;  // length of each raw write
    bool ranOutOfKeys = false;      // the program waited after the last scripted key
    std::string title;
    int iconClears = 0;
    std::vector<unsigned> sleeps;
    std::vector<std::string> errors;  // "caption|text"
    int allocations = 0;

    ConsoleHandle StandardOutputHandle() override;
    void AllocateConsole() override;
    bool ReadLayout(ConsoleHandle handle, ConsoleLayout* layout) override;
    bool ReadCursor(ConsoleHandle handle, int* column, int* row) override;
    bool SetAttribute(ConsoleHandle handle, uint16_t attribute) override;
    void FillScreen(ConsoleHandle handle, char fill, uint32_t cells, uint16_t attribute) override;
    void SetCursor(ConsoleHandle handle, int column, int row) override;
    bool WriteRaw(ConsoleHandle handle, const char* bytes, size_t length) override;
    unsigned long LastErrorCode() override;
    bool DescribeError(unsigned long code, char* text, size_t size) override;
    void ShowError(const char* text, const char* caption) override;
    void SetTitle(const char* title) override;
    void ClearWindowIcons(const char* title) override;
    bool KeyWaiting() override;
    int ReadKey() override;
    void Sleep(unsigned milliseconds) override;
    void WriteStream(const char* text, size_t length) override;
    void FlushStream() override;

private:
    struct ScriptedPress {
        std::vector<int> codes;
        int resizeRows;
    };
    void Deliver();
    void Put(char c);
    void NewLine();
    void Resize(int rows);

    int width_;
    int height_;
    std::vector<std::string> cells_;
    std::vector<std::vector<uint16_t>> cellAttributes_;
    std::deque<ScriptedPress> script_;
    std::deque<int> waiting_;
    ConsoleDevice* previous_ = nullptr;
    bool installed_ = false;
    bool polling_ = false;  // the last look for a key found none
};

#endif
