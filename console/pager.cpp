// The pager: display passes over the lines, page stops with their keys, and
// the end footer.
#include "console/pager.h"

#include "console/console.h"
#include "console/keys.h"
#include "platform/platform.h"

namespace {

constexpr const char* PAGE_PROMPT = "-- More (PgUp, PgDn, Home, End, Esc quits) --";
constexpr const char* END_FOOTER = "-- End - ESC to Close --";
constexpr uint16_t FOOTER_ATTRIBUTE = 0x70;  // black on grey
constexpr int TITLE_TEXT_BITS = 0x0F;        // bright white text

constexpr int CODE_HOME = 71;
constexpr int CODE_UP = 72;
constexpr int CODE_PGUP = 73;
constexpr int CODE_END = 79;
constexpr int CODE_DOWN = 80;
constexpr int CODE_PGDN = 81;

// Lines per page: two rows stay free for the prompt and the line break after
// it. A window of two rows or fewer still shows one line per page.
int PageLength(uint16_t height, int count) {
    int length = static_cast<int>(height) - 2;
    if (count < length) {
        length = count;
    }
    return length > 0 ? length : 1;
}

// The first line of the last page: the line after the last full page.
int LastPageStart(int count, int pageLength) {
    return count - count % pageLength;
}

void PrintLine(const char* const* lines, int index, int titleAttribute, uint16_t highlightTitle) {
    const char* text = lines[index] != nullptr ? lines[index] : "";
    if (index == 0 && highlightTitle != 0) {
        SetConsoleColour(static_cast<uint16_t>(titleAttribute | TITLE_TEXT_BITS));
        ConsoleStreamPrintf("%-79s", text);
        ResetConsoleColour();
        ConsoleStreamPrintf("\n");
    } else {
        ConsoleStreamPrintf("%s\r\n", text);
    }
    FlushConsoleStream();
}

// Leaves the cursor's line blank: the prompt or footer on it is wiped.
void WipeLine() {
    ConsoleStreamPrintf("\r");
    PadToLineEnd(' ');
}

}  // namespace

int ShowPager(const char* const* lines, int count, int titleAttribute, uint16_t paged, uint16_t highlightTitle) {
    if (lines == nullptr || lines[0] == nullptr) {
        return 0;
    }
    uint16_t height = ConsoleWindowHeight();
    int key = 0;
    int start = 0;
    int pageLength = PageLength(height, count);
    ResetConsoleColour();
    ClearConsoleScreen(' ', -1);
    for (;;) {
        for (int i = start; i < count; ++i) {
            pageLength = PageLength(height, count);
            PrintLine(lines, i, titleAttribute, highlightTitle);
            // Stops fall where i + 1 is a multiple of the page length,
            // counted from line 0.
            if (paged == 0 || i == 0 || (i + 1) % pageLength != 0) {
                continue;
            }
            FlushConsoleStream();
            key = PromptKeyLine(PAGE_PROMPT);
            // Back to the prompt's line, which is wiped, and to its start.
            MoveCursor(CursorColumn(), CursorRow() - 1);
            PadToLineEnd(' ');
            MoveCursor(1, CursorRow());
            if (key == KEY_ESC) {
                WipeLine();
                return KEY_ESC;
            }
            if (key == KEY_EXTENDED) {
                int code = ReadConsoleKey();
                switch (code) {
                case CODE_HOME:
                    ClearConsoleScreen(' ', -1);
                    i = -1;
                    break;
                case CODE_UP:
                case CODE_PGUP:
                    // The page before the one just shown; from the first
                    // page, the first page again.
                    ClearConsoleScreen(' ', -1);
                    i -= 2 * pageLength;
                    if (i < -1) {
                        i = -1;
                    }
                    break;
                case CODE_END:
                    ClearConsoleScreen(' ', -1);
                    i = LastPageStart(count, pageLength) - 1;
                    break;
                case CODE_DOWN:
                case CODE_PGDN:
                    ClearConsoleScreen(' ', -1);
                    break;
                default:
                    break;  // the text goes on where the prompt stood
                }
            }
            // A resized window changes the page length from the next line on.
            height = ConsoleWindowHeight();
        }
        FlushConsoleStream();
        if (paged == 0) {
            return key;
        }

        SetConsoleColour(FOOTER_ATTRIBUTE);
        ConsoleStreamPrintf("%s", END_FOOTER);
        ResetConsoleColour();
        PadToLineEnd(' ');
        FlushConsoleStream();
        // Keys typed while the text was shown count here.
        key = ReadConsoleKey();
        if (key == KEY_ESC) {
            WipeLine();
            return KEY_ESC;
        }
        if (key == KEY_EXTENDED) {
            int code = ReadConsoleKey();
            if (code == CODE_UP || code == CODE_PGUP) {
                start = LastPageStart(count, pageLength) - pageLength;
                if (start < 0) {
                    start = 0;
                }
            } else if (code == CODE_HOME) {
                start = 0;
            }
        }
        ResetConsoleColour();
        ClearConsoleScreen(' ', -1);
    }
}

void ShowHelpAndExit(const char* const* lines, int count, int titleAttribute, uint16_t paged) {
    ShowPager(lines, count, titleAttribute, paged, 1);
    SetConsoleTitleAndIcon();
    EndProcess(0);
}
