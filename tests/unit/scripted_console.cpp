/*
 * Simulates a console: text lands in grids of characters and attributes through Put, which wraps
 * at the right edge and scrolls at the bottom. Both write paths also append every byte to the
 * output record. Keys come from a waiting queue. When ReadKey finds the queue empty, or Sleep
 * follows a KeyWaiting that found nothing, Deliver snapshots the screen and queues the next
 * scripted press, resizing first if the press asks for it. Once the script is used up, each
 * delivery queues Esc (27). Install must be called for the console to receive calls, and the
 * destructor restores the earlier device only if Install ran.
 */
#include "scripted_console.h"

#include <cstring>

// Every cell starts blank with attribute 0x07, the same starting value as the public attribute
// field.
ScriptedConsole::ScriptedConsole(int width, int height)
    : width_(width),
      height_(height),
      cells_(static_cast<size_t>(height), std::string(static_cast<size_t>(width), ' ')),
      cellAttributes_(static_cast<size_t>(height), std::vector<uint16_t>(static_cast<size_t>(width), 0x07)) {}

ScriptedConsole::~ScriptedConsole() {
    // Without an earlier Install, destruction leaves the current device alone.
    if (installed_) {
        UseConsoleDevice(previous_);
    }
}

void ScriptedConsole::Install() {
    // UseConsoleDevice returns the device it replaces, and the destructor puts that device back.
    previous_ = UseConsoleDevice(this);
    installed_ = true;
}

void ScriptedConsole::Press(const std::vector<int>& codes, int resizeRows) {
    script_.push_back(ScriptedPress{codes, resizeRows});
}

void ScriptedConsole::TypeAhead(const std::vector<int>& codes) {
    // Type-ahead codes are read without going through Deliver, so no screen shot is recorded for
    // them.
    waiting_.insert(waiting_.end(), codes.begin(), codes.end());
}

std::vector<std::string> ScriptedConsole::Rows() const {
    std::vector<std::string> rows;
    for (const std::string& row : cells_) {
        // Trailing blanks are trimmed: "ab  " becomes "ab", and an all-blank row becomes "".
        size_t end = row.find_last_not_of(' ');
        rows.push_back(end == std::string::npos ? std::string() : row.substr(0, end + 1));
    }
    return rows;
}

uint16_t ScriptedConsole::AttributeAt(int column, int row) const {
    // at() throws std::out_of_range for a column or row outside the grid.
    return cellAttributes_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

void ScriptedConsole::Scribble(const char* text) {
    // The text wraps and scrolls like program output, but it adds nothing to output or rawWrites.
    for (const char* c = text; *c != '\0'; ++c) {
        Put(*c);
    }
}

// The user acts: the screen as it stands is recorded, the window may change
// size, and the next scripted key arrives. With the script used up the user
// presses Esc, so that a program that waits too often still ends.
void ScriptedConsole::Deliver() {
    // The shot is taken before the key is queued, so it shows the screen the user saw when
    // pressing.
    ScreenShot shot{Rows(), cellAttributes_, cursorColumn, cursorRow};
    shots.push_back(shot);
    if (script_.empty()) {
        ranOutOfKeys = true;
        waiting_.push_back(27);
        return;
    }
    ScriptedPress press = script_.front();
    script_.pop_front();
    // The resize comes before the codes are queued, so the program sees the new height when it
    // reads the key.
    if (press.resizeRows > 0) {
        Resize(press.resizeRows);
    }
    waiting_.insert(waiting_.end(), press.codes.begin(), press.codes.end());
}

void ScriptedConsole::NewLine() {
    cursorColumn = 0;
    // Moving past the last row scrolls. The top row drops, and a blank row in the current
    // attribute is appended. With height 25, the cursor goes from row 24 to 25 and then back to
    // 24.
    if (++cursorRow < height_) {
        return;
    }
    cells_.erase(cells_.begin());
    cellAttributes_.erase(cellAttributes_.begin());
    cells_.push_back(std::string(static_cast<size_t>(width_), ' '));
    cellAttributes_.push_back(std::vector<uint16_t>(static_cast<size_t>(width_), attribute));
    cursorRow = height_ - 1;
}

// A console's line feed starts the next line at its first column; a
// character in the last column moves the cursor on to the next line.
void ScriptedConsole::Put(char c) {
    if (c == '\r') {
        cursorColumn = 0;
        return;
    }
    if (c == '\n') {
        NewLine();
        return;
    }
    // Each character takes the attribute in force when it is written.
    cells_[static_cast<size_t>(cursorRow)][static_cast<size_t>(cursorColumn)] = c;
    cellAttributes_[static_cast<size_t>(cursorRow)][static_cast<size_t>(cursorColumn)] = attribute;
    // With width 80, writing at column 79 moves the cursor to column 0 of the next row at once.
    if (++cursorColumn == width_) {
        NewLine();
    }
}

// Rows are taken from the top when the window shrinks below the cursor, as
// the screen keeps the cursor's line in view.
void ScriptedConsole::Resize(int rows) {
    // With the cursor at row 30 and rows 25, six top rows are removed and the cursor ends at row
    // 24.
    while (cursorRow >= rows) {
        cells_.erase(cells_.begin());
        cellAttributes_.erase(cellAttributes_.begin());
        --cursorRow;
    }
    // Growing pads the bottom with blank 0x07 rows. Shrinking with the cursor above the new height
    // cuts rows from the bottom.
    cells_.resize(static_cast<size_t>(rows), std::string(static_cast<size_t>(width_), ' '));
    cellAttributes_.resize(static_cast<size_t>(rows), std::vector<uint16_t>(static_cast<size_t>(width_), 0x07));
    height_ = rows;
}

ConsoleHandle ScriptedConsole::StandardOutputHandle() {
    return handle;
}

void ScriptedConsole::AllocateConsole() {
    ++allocations;
}

bool ScriptedConsole::ReadLayout(ConsoleHandle, ConsoleLayout* layout) {
    if (redirected) {
        return false;
    }
    layout->bufferWidth = width_;
    layout->bufferHeight = height_;
    layout->windowLeft = 0;
    layout->windowTop = 0;
    // The window always covers the whole buffer, with nothing scrolled out of view.
    layout->windowRight = width_ - 1;
    layout->windowBottom = height_ - 1;
    layout->attribute = attribute;
    return true;
}

bool ScriptedConsole::ReadCursor(ConsoleHandle, int* column, int* row) {
    if (redirected) {
        return false;
    }
    *column = cursorColumn;
    *row = cursorRow;
    return true;
}

bool ScriptedConsole::SetAttribute(ConsoleHandle, uint16_t value) {
    if (redirected) {
        return false;
    }
    attribute = value;
    return true;
}

void ScriptedConsole::FillScreen(ConsoleHandle, char fill, uint32_t cells, uint16_t value) {
    if (redirected) {
        return;
    }
    // Filling runs row by row from the top left and stops after cells cells or at the screen's
    // end. On width 80, a fill of 100 cells covers row 0 and 20 cells of row 1. The cursor does
    // not move.
    uint32_t done = 0;
    for (int row = 0; row < height_ && done < cells; ++row) {
        for (int column = 0; column < width_ && done < cells; ++column, ++done) {
            cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = fill;
            cellAttributes_[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
        }
    }
}

void ScriptedConsole::SetCursor(ConsoleHandle, int column, int row) {
    if (redirected) {
        return;
    }
    // Values at or past an edge are clamped, so column 100 on width 80 becomes 79.
    cursorColumn = column < width_ ? column : width_ - 1;
    cursorRow = row < height_ ? row : height_ - 1;
}

bool ScriptedConsole::WriteRaw(ConsoleHandle, const char* bytes, size_t length) {
    if (failWrites) {
        return false;
    }
    // Raw bytes go into output unchanged, so a '\n' here stays one byte, unlike in WriteStream.
    rawWrites.push_back(length);
    output.append(bytes, length);
    for (size_t i = 0; i < length; ++i) {
        Put(bytes[i]);
    }
    return true;
}

unsigned long ScriptedConsole::LastErrorCode() {
    return lastError;
}

bool ScriptedConsole::DescribeError(unsigned long code, char* text, size_t size) {
    if (!hasErrorText) {
        return false;
    }
    // snprintf truncates to size; code 5 gives "Error text 5.".
    snprintf(text, size, "Error text %lu.", code);
    return true;
}

void ScriptedConsole::ShowError(const char* text, const char* caption) {
    errors.push_back(std::string(caption) + "|" + text);
}

void ScriptedConsole::SetTitle(const char* value) {
    title = value;
}

void ScriptedConsole::ClearWindowIcons(const char*) {
    ++iconClears;
}

bool ScriptedConsole::KeyWaiting() {
    // polling_ records that this look found nothing, which lets the next Sleep deliver a press.
    polling_ = waiting_.empty();
    return !polling_;
}

int ScriptedConsole::ReadKey() {
    // Reading with nothing queued stands for the user pressing a key. Deliver always queues at
    // least one code, so front() has a key to return.
    if (waiting_.empty()) {
        Deliver();
    }
    int code = waiting_.front();
    waiting_.pop_front();
    return code;
}

// A program that sleeps after finding no key gives the user time to press one.
void ScriptedConsole::Sleep(unsigned milliseconds) {
    sleeps.push_back(milliseconds);
    // polling_ is cleared here, so a second Sleep without another empty look delivers nothing
    // more.
    if (polling_ && waiting_.empty()) {
        polling_ = false;
        Deliver();
    }
}

// Standard output in text mode: a line feed goes out as CR LF.
void ScriptedConsole::WriteStream(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') {
            // Only output gets CR LF. Put sees a bare '\n', and NewLine already returns the cursor
            // to column 0.
            output += "\r\n";
        } else {
            output += text[i];
        }
        Put(text[i]);
    }
}

// WriteStream puts each byte on the screen as it arrives, so a flush has nothing left to do.
void ScriptedConsole::FlushStream() {}
