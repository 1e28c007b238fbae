// The pager against a scripted console: page stops, keys at a stop and at the
// end footer, colours, resizing, and what is written when standard output is
// not a console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/help_text.h"
#include "console/console.h"
#include "console/pager.h"
#include "platform/platform.h"
#include "scripted_console.h"

namespace {

// Look compares whole rows against these exact texts to find the prompt and the footer.
const char* const PROMPT = "-- More (PgUp, PgDn, Home, End, Esc quits) --";
const char* const FOOTER = "-- End - ESC to Close --";

// Lines "L00" to "L41": easy to find on the screen.
class NumberedLines {
public:
    // The pointers are taken only after every text is stored, since growing texts_ moves its
    // strings and would leave earlier pointers dangling.
    explicit NumberedLines(int count) {
        for (int i = 0; i < count; ++i) {
            char text[16];
            snprintf(text, sizeof text, "L%02d", i);
            texts_.push_back(text);
        }
        for (const std::string& text : texts_) {
            pointers_.push_back(text.c_str());
        }
    }
    // The array holds count pointers with no null entry after them.
    const char* const* get() const { return pointers_.data(); }
    int count() const { return static_cast<int>(pointers_.size()); }

private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

// What a screen shows: the numbered lines in row order, the row of the first
// one, and the row of the prompt or the footer (-1 when absent).
struct Seen {
    std::vector<int> lines;
    int firstRow = -1;
    int promptRow = -1;
    int footerRow = -1;
};

Seen Look(const std::vector<std::string>& rows) {
    Seen seen;
    for (size_t row = 0; row < rows.size(); ++row) {
        const std::string& text = rows[row];
        int number = 0;
        if (text.size() == 3 && text[0] == 'L' && sscanf(text.c_str() + 1, "%d", &number) == 1) {
            if (seen.lines.empty()) {
                seen.firstRow = static_cast<int>(row);
            }
            seen.lines.push_back(number);
        } else if (text.rfind("   L00", 0) == 0) {  // the title bar
            if (seen.lines.empty()) {
                seen.firstRow = static_cast<int>(row);
            }
            seen.lines.push_back(0);
        } else if (text == PROMPT) {
            seen.promptRow = static_cast<int>(row);
        } else if (text == FOOTER) {
            seen.footerRow = static_cast<int>(row);
        }
    }
    return seen;
}

// Both ends are included: Range(9, 19) holds 11 lines.
std::vector<int> Range(int first, int last) {
    std::vector<int> lines;
    for (int i = first; i <= last; ++i) {
        lines.push_back(i);
    }
    return lines;
}

// One screen expected at a key press: lines first..last from firstRow on,
// and the prompt or footer on the row below them.
struct Expect {
    // A first below 0 means that no lines are expected, and firstRow then gives the row of the
    // prompt or footer.
    int first;
    int last;
    int firstRow;
    bool footer;
};

void CheckShot(const ScreenShot& shot, const Expect& expect, const std::string& where) {
    Seen seen = Look(shot.rows);
    if (expect.first < 0) {
        EXPECT_TRUE(seen.lines.empty()) << where;
    } else {
        EXPECT_EQ(seen.lines, Range(expect.first, expect.last)) << where;
        EXPECT_EQ(seen.firstRow, expect.firstRow) << where;
    }
    int below = expect.first < 0 ? expect.firstRow : expect.firstRow + expect.last - expect.first + 1;
    if (expect.footer) {
        EXPECT_EQ(seen.footerRow, below) << where;
        EXPECT_EQ(seen.promptRow, -1) << where;
    } else {
        EXPECT_EQ(seen.promptRow, below) << where;
        EXPECT_EQ(seen.footerRow, -1) << where;
    }
}

// A title that the screen reader above recognises as line 0.
class TitledLines : public NumberedLines {
public:
    explicit TitledLines(int count) : NumberedLines(count) {
        title_ = "   L00 title";
        pointers_ = std::vector<const char*>(get(), get() + count);
        pointers_[0] = title_.c_str();
    }
    const char* const* lines() const { return pointers_.data(); }

private:
    std::string title_;
    std::vector<const char*> pointers_;
};

struct PressStep {
    std::vector<int> key;
    // The window height taken on at this press; 0 keeps the current one.
    int resizeRows;
};

struct PagingCase {
    const char* name;
    int height;
    std::vector<PressStep> presses;
    std::vector<Expect> screens;  // one per key press
};

// The footer alone on row 0, with no lines above it.
const Expect FOOTER_ALONE = {-1, -1, 0, true};

const PagingCase PAGING_CASES[] = {
    {"25 rows: first page, PgDn to the footer, PgUp there starts again at line 0", 25,
     {{keys::PGDN, 0}, {keys::PGUP, 0}, {keys::ESC, 0}},
     {{0, 22, 0, false}, {23, 41, 0, true}, {0, 22, 0, false}}},
    {"12 rows: stops after lines 9, 19, 29, 39; PgUp at the footer starts again at line 30", 12,
     {{keys::PGDN, 0}, {keys::PGDN, 0}, {keys::PGDN, 0}, {keys::PGDN, 0}, {keys::PGUP, 0}, {keys::ESC, 0}},
     {{0, 9, 0, false}, {10, 19, 0, false}, {20, 29, 0, false}, {30, 39, 0, false}, {40, 41, 0, true},
      {30, 39, 0, false}}},
    {"50 rows: the text fits, a stop follows the last line, PgDn brings the footer alone", 50,
     {{keys::PGDN, 0}, {keys::ESC, 0}},
     {{0, 41, 0, false}, FOOTER_ALONE}},
    {"50 rows: End at the stop shows the footer alone", 50,
     {{keys::END, 0}, {keys::ESC, 0}},
     {{0, 41, 0, false}, FOOTER_ALONE}},
    {"50 rows: another key brings the footer where the prompt stood", 50,
     {{keys::LETTER_X, 0}, {keys::ESC, 0}},
     {{0, 41, 0, false}, {0, 41, 0, true}}},
    {"50 rows: Home, Up and PgUp at the stop show the text again", 50,
     {{keys::HOME, 0}, {keys::UP, 0}, {keys::PGUP, 0}, {keys::ESC, 0}},
     {{0, 41, 0, false}, {0, 41, 0, false}, {0, 41, 0, false}, {0, 41, 0, false}}},
    {"25 rows made 12 at the first stop: the next stops follow lines 29 and 39", 25,
     {{keys::PGDN, 12}, {keys::PGDN, 0}, {keys::PGDN, 0}, {keys::ESC, 0}},
     {{0, 22, 0, false}, {23, 29, 0, false}, {30, 39, 0, false}, {40, 41, 0, true}}},
    {"12 rows made 25 at the first stop: the next stop follows line 22", 12,
     {{keys::PGDN, 25}, {keys::PGDN, 0}, {keys::ESC, 0}},
     {{0, 9, 0, false}, {10, 22, 0, false}, {23, 41, 0, true}}},
};

// Keys are queued before ShowPager runs, and the console takes one screenshot each time a key is
// read, so the shots line up with the expected screens. ranOutOfKeys stays false only if the pager
// read no more keys than were scripted.
TEST(Pager, PageStopsAndFooterFollowTheWindowHeight) {
    for (const PagingCase& test : PAGING_CASES) {
        SCOPED_TRACE(test.name);
        ScriptedConsole console(80, test.height);
        console.Install();
        for (const PressStep& press : test.presses) {
            console.Press(press.key, press.resizeRows);
        }
        TitledLines text(42);
        // With paging on, ShowPager returns 27 once Esc ends it.
        EXPECT_EQ(ShowPager(text.lines(), 42, 0x40, 1, 1), 27);
        EXPECT_FALSE(console.ranOutOfKeys);
        ASSERT_EQ(console.shots.size(), test.screens.size());
        for (size_t i = 0; i < test.screens.size(); ++i) {
            CheckShot(console.shots[i], test.screens[i], "screen " + std::to_string(i));
        }
    }
}

struct StopKeyCase {
    const char* name;
    std::vector<std::vector<int>> before;  // keys that lead to the stop
    std::vector<int> key;
    Expect next;
};

// 42 lines in a 12-row window: pages of 10 lines.
const StopKeyCase STOP_KEY_CASES[] = {
    {"Home at the first stop: the first page", {}, keys::HOME, {0, 9, 0, false}},
    {"Up at the first stop: the first page again", {}, keys::UP, {0, 9, 0, false}},
    {"PgUp at the first stop: the first page again", {}, keys::PGUP, {0, 9, 0, false}},
    {"Down: the next page on a cleared screen", {}, keys::DOWN, {10, 19, 0, false}},
    {"PgDn: the next page on a cleared screen", {}, keys::PGDN, {10, 19, 0, false}},
    {"End: the last page and the footer", {}, keys::END, {40, 41, 0, true}},
    {"Up at the third stop: the page before", {keys::PGDN, keys::PGDN}, keys::UP, {10, 19, 0, false}},
    {"PgUp at the third stop: the page before", {keys::PGDN, keys::PGDN}, keys::PGUP, {10, 19, 0, false}},
    {"Home at the third stop: the first page", {keys::PGDN, keys::PGDN}, keys::HOME, {0, 9, 0, false}},
    {"Left: the text goes on where the prompt stood", {}, keys::LEFT, {9, 19, 0, false}},
    {"Right: the text goes on", {}, keys::RIGHT, {9, 19, 0, false}},
    {"Insert: the text goes on", {}, keys::INSERT, {9, 19, 0, false}},
    {"Delete: the text goes on", {}, keys::DEL, {9, 19, 0, false}},
    {"a letter: the text goes on", {}, keys::LETTER_X, {9, 19, 0, false}},
    {"Enter: the text goes on", {}, keys::ENTER, {9, 19, 0, false}},
    {"keypad Home (prefix 0): the text goes on, its second code is dropped at the next stop", {},
     keys::KEYPAD_HOME, {9, 19, 0, false}},
};

TEST(Pager, KeysAtAPageStop) {
    for (const StopKeyCase& test : STOP_KEY_CASES) {
        SCOPED_TRACE(test.name);
        ScriptedConsole console(80, 12);
        console.Install();
        for (const std::vector<int>& key : test.before) {
            console.Press(key);
        }
        console.Press(test.key);
        console.Press(keys::ESC);
        TitledLines text(42);
        EXPECT_EQ(ShowPager(text.lines(), 42, 0x40, 1, 1), 27);
        EXPECT_FALSE(console.ranOutOfKeys);
        // The first stop, each key in before, and the tested key each take a shot, so there are
        // before.size() + 2 shots; the last one shows the screen after the tested key.
        ASSERT_EQ(console.shots.size(), test.before.size() + 2);
        CheckShot(console.shots.back(), test.next, "after the key");
    }
}

TEST(Pager, EscAtAPageStopLeavesThePageAndWipesThePrompt) {
    ScriptedConsole console(80, 12);
    console.Install();
    console.Press(keys::ESC);
    NumberedLines text(42);
    EXPECT_EQ(ShowPager(text.get(), 42, 0x40, 1, 0), 27);
    std::vector<std::string> rows = console.Rows();
    Seen seen = Look(rows);
    EXPECT_EQ(seen.lines, Range(0, 9));
    EXPECT_EQ(seen.promptRow, -1);
    EXPECT_EQ(rows[10], "");
    EXPECT_EQ(rows[11], "");
    // The cursor stands in the last column of the wiped line.
    EXPECT_EQ(console.cursorRow, 10);
    EXPECT_EQ(console.cursorColumn, 79);
    EXPECT_EQ(console.attribute, 0x07);
}

struct FooterKeyCase {
    const char* name;
    std::vector<int> key;
    Expect next;
};

// The footer reached with End from the first stop; the pass started at 0.
const FooterKeyCase FOOTER_KEY_CASES[] = {
    {"PgUp: from the start of the page before the last", keys::PGUP, {30, 39, 0, false}},
    {"Up: the same", keys::UP, {30, 39, 0, false}},
    {"Home: from line 0", keys::HOME, {0, 9, 0, false}},
    {"PgDn: again from the last start line, 0", keys::PGDN, {0, 9, 0, false}},
    {"Down: the same", keys::DOWN, {0, 9, 0, false}},
    {"End: the same", keys::END, {0, 9, 0, false}},
    {"Left: the same", keys::LEFT, {0, 9, 0, false}},
    {"a letter: the same", keys::LETTER_X, {0, 9, 0, false}},
    {"keypad Home (prefix 0): the same", keys::KEYPAD_HOME, {0, 9, 0, false}},
};

TEST(Pager, KeysAtTheEndFooter) {
    for (const FooterKeyCase& test : FOOTER_KEY_CASES) {
        SCOPED_TRACE(test.name);
        ScriptedConsole console(80, 12);
        console.Install();
        console.Press(keys::END);
        console.Press(test.key);
        console.Press(keys::ESC);
        TitledLines text(42);
        EXPECT_EQ(ShowPager(text.lines(), 42, 0x40, 1, 1), 27);
        EXPECT_FALSE(console.ranOutOfKeys);
        ASSERT_EQ(console.shots.size(), 3u);
        CheckShot(console.shots[1], {40, 41, 0, true}, "the footer");
        CheckShot(console.shots[2], test.next, "after the key");
    }
}

TEST(Pager, TheFooterRemembersTheStartLineOfThePass) {
    ScriptedConsole console(80, 12);
    console.Install();
    console.Press(keys::END);      // first stop -> footer
    console.Press(keys::PGUP);     // footer -> pass from 30
    console.Press(keys::PGDN);     // stop after 39 -> footer
    console.Press(keys::LETTER_X); // footer -> pass from 30 again
    console.Press(keys::ESC);
    NumberedLines text(42);
    EXPECT_EQ(ShowPager(text.get(), 42, 0x40, 1, 0), 27);
    ASSERT_EQ(console.shots.size(), 5u);
    CheckShot(console.shots[2], {30, 39, 0, false}, "after PgUp at the footer");
    CheckShot(console.shots[3], {40, 41, 0, true}, "the footer again");
    CheckShot(console.shots[4], {30, 39, 0, false}, "after a key at the footer");
}

// Esc at the footer leaves the last page in place and wipes the footer row. It puts the cursor in
// that row's last column, with 0x07 restored.
TEST(Pager, EscAtTheFooterWipesIt) {
    ScriptedConsole console(80, 12);
    console.Install();
    console.Press(keys::END);
    console.Press(keys::ESC);
    NumberedLines text(42);
    EXPECT_EQ(ShowPager(text.get(), 42, 0x40, 1, 0), 27);
    std::vector<std::string> rows = console.Rows();
    EXPECT_EQ(rows[0], "L40");
    EXPECT_EQ(rows[1], "L41");
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(console.cursorRow, 2);
    EXPECT_EQ(console.cursorColumn, 79);
    EXPECT_EQ(console.attribute, 0x07);
}

TEST(Pager, TitleBarAndFooterColours) {
    ScriptedConsole console(80, 25);
    console.Install();
    console.Press(keys::PGDN);
    console.Press(keys::HOME);
    console.Press(keys::ESC);
    ShowPager(HelpText, HELP_TEXT_ROWS, 0x40, 1, 1);
    ASSERT_EQ(console.shots.size(), 3u);
    for (size_t shotIndex : {size_t{0}, size_t{2}}) {
        const ScreenShot& shot = console.shots[shotIndex];
        EXPECT_EQ(shot.rows[0], std::string(HelpText[0])) << shotIndex;
        for (int column = 0; column < 79; ++column) {
            EXPECT_EQ(shot.attributes[0][static_cast<size_t>(column)], 0x4F) << "column " << column;
        }
        EXPECT_EQ(shot.attributes[0][79], 0x07);
        EXPECT_EQ(shot.attributes[1][0], 0x07);
        EXPECT_EQ(shot.rows[22], std::string(HelpText[22]));
        EXPECT_EQ(shot.rows[23], PROMPT);
    }
    const ScreenShot& footer = console.shots[1];
    EXPECT_EQ(footer.rows[0], std::string(HelpText[23]));
    EXPECT_EQ(footer.rows[18], std::string(HelpText[41]));
    EXPECT_EQ(footer.rows[19], FOOTER);
    for (int column = 0; column < 24; ++column) {
        EXPECT_EQ(footer.attributes[19][static_cast<size_t>(column)], 0x70) << "column " << column;
    }
    for (int column = 24; column < 80; ++column) {
        EXPECT_EQ(footer.attributes[19][static_cast<size_t>(column)], 0x07) << "column " << column;
    }
    EXPECT_EQ(footer.attributes[0][0], 0x07);
}

// With paging off, the screen is cleared and all lines are written at once, with no prompt, footer
// or screenshot. The title row gets 0x1F from 0x10.
TEST(Pager, UnpagedTextIsShownAtOnce) {
    ScriptedConsole console(80, 25);
    console.Install();
    console.Scribble("left over");
    NumberedLines text(5);
    EXPECT_EQ(ShowPager(text.get(), 5, 0x10, 0, 1), 0);
    std::vector<std::string> rows = console.Rows();
    EXPECT_EQ(rows[0], "L00");
    EXPECT_EQ(console.AttributeAt(0, 0), 0x1F);
    EXPECT_EQ(rows[4], "L04");
    EXPECT_EQ(rows[5], "");
    EXPECT_TRUE(console.shots.empty());
    EXPECT_EQ(console.output.find(PROMPT), std::string::npos);
    EXPECT_EQ(console.output.find(FOOTER), std::string::npos);
}

// Unpaged text longer than the window scrolls through: every line is written, each ending in
// "\r\r\n".
TEST(Pager, UnpagedTextLongerThanTheWindowIsAllPrinted) {
    ScriptedConsole console(80, 12);
    console.Install();
    NumberedLines text(42);
    EXPECT_EQ(ShowPager(text.get(), 42, 0x40, 0, 0), 0);
    EXPECT_TRUE(console.shots.empty());
    for (int i = 0; i < 42; ++i) {
        char line[16];
        snprintf(line, sizeof line, "L%02d\r\r\n", i);
        EXPECT_NE(console.output.find(line), std::string::npos) << line;
    }
}

// A null array or a null first entry returns 0 at once, writing nothing and leaving the earlier
// screen in place.
TEST(Pager, NothingToShowLeavesTheScreenAlone) {
    ScriptedConsole console(80, 25);
    console.Install();
    console.Scribble("left over");
    const char* const nullFirst[] = {nullptr, "L01"};
    EXPECT_EQ(ShowPager(nullptr, 5, 0x40, 1, 1), 0);
    EXPECT_EQ(ShowPager(nullFirst, 2, 0x40, 1, 1), 0);
    EXPECT_EQ(console.Rows()[0], "left over");
    EXPECT_TRUE(console.output.empty());
    EXPECT_TRUE(console.shots.empty());
}

// A null entry after the first prints as an empty line.
TEST(Pager, ALaterNullEntryIsAnEmptyLine) {
    ScriptedConsole console(80, 25);
    console.Install();
    const char* const lines[] = {"L00", nullptr, "L02"};
    EXPECT_EQ(ShowPager(lines, 3, 0x40, 0, 0), 0);
    std::vector<std::string> rows = console.Rows();
    EXPECT_EQ(rows[0], "L00");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "L02");
}

// Pages of at least one line even where the window leaves no room: a stop
// after every line from line 1 on, then the footer.
TEST(Pager, TinyWindowsAndEmptyTextsStillPageAndEnd) {
    struct Case {
        int height;
        int count;
        size_t stops;
    };
    // Counts of zero or less give no stops and go straight to the footer, one shot in all. Five
    // lines give four stops at each height from 1 to 3.
    const Case cases[] = {{3, 5, 4}, {2, 5, 4}, {1, 5, 4}, {25, 0, 0}, {25, -3, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE("height " + std::to_string(test.height) + ", lines " + std::to_string(test.count));
        ScriptedConsole console(80, test.height);
        console.Install();
        for (size_t i = 0; i < test.stops; ++i) {
            console.Press(keys::LETTER_X);
        }
        console.Press(keys::ESC);
        NumberedLines text(5);
        EXPECT_EQ(ShowPager(text.get(), test.count, 0x40, 1, 0), 27);
        EXPECT_FALSE(console.ranOutOfKeys);
        ASSERT_EQ(console.shots.size(), test.stops + 1);
        for (size_t i = 0; i < test.stops; ++i) {
            EXPECT_NE(Look(console.shots[i].rows).promptRow, -1) << "stop " << i;
        }
        EXPECT_NE(Look(console.shots.back().rows).footerRow, -1);
    }
}

// Standard output redirected to a file: a window of 24 rows, pages of 22
// lines, no colours and no cursor moves; the prompt and its wiping are
// plain text.
TEST(Pager, RedirectedOutputGetsTheFirstPageThePromptAndItsWiping) {
    ScriptedConsole console(80, 24);
    console.redirected = true;
    console.Install();
    console.Press(keys::ESC);
    NumberedLines text(42);
    EXPECT_EQ(ShowPager(text.get(), 42, 0x40, 1, 1), 27);
    // 24 rows give pages of 22 lines, L00 to L21. The title line is padded to 79 characters, later
    // lines end in "\r\r\n", and wiping the prompt becomes 79 spaces, a CR and 79 more spaces.
    std::string expected = "L00" + std::string(76, ' ') + "\r\n";
    for (int i = 1; i <= 21; ++i) {
        char line[16];
        snprintf(line, sizeof line, "L%02d\r\r\n", i);
        expected += line;
    }
    expected += std::string(PROMPT) + "\r\n" + std::string(79, ' ') + "\r" + std::string(79, ' ');
    EXPECT_EQ(console.output, expected);
}

// Carries the exit code out of ShowHelpAndExit as an exception, so the test goes on instead of the
// process ending.
struct ProcessEnded {
    int code;
};

void ThrowProcessEnded(int code) {
    throw ProcessEnded{code};
}

TEST(Pager, ShowHelpAndExitPagesSetsTheTitleAndEndsWithZero) {
    ScriptedConsole console(80, 25);
    console.Install();
    console.Press(keys::ESC);
    // The hook turns the exit into a throw. It is cleared afterwards so it does not outlive this
    // test.
    SetProcessExitHook(ThrowProcessEnded);
    int code = -1;
    try {
        ShowHelpAndExit(HelpText, HELP_TEXT_ROWS, 0x40, 1);
    } catch (const ProcessEnded& ended) {
        code = ended.code;
    }
    SetProcessExitHook(nullptr);
    // ShowHelpAndExit sets the title and icon, pages the help, and exits with 0 after Esc.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(console.title, "Zendal");
    EXPECT_EQ(console.iconClears, 1);
    ASSERT_EQ(console.shots.size(), 1u);
    EXPECT_EQ(console.shots[0].rows[22], std::string(HelpText[22]));
    EXPECT_EQ(console.shots[0].rows[23], PROMPT);
}

// Every help row must exist, hold no line break and fit in 79 characters, one less than an
// 80-column window, so each row stays on one screen line when paged.
TEST(HelpText, FortyTwoRowsWithoutLineBreaks) {
    for (int i = 0; i < HELP_TEXT_ROWS; ++i) {
        ASSERT_NE(HelpText[i], nullptr) << i;
        EXPECT_EQ(strpbrk(HelpText[i], "\r\n"), nullptr) << i;
        EXPECT_LE(strlen(HelpText[i]), 79u) << i;
    }
    EXPECT_EQ(std::string(HelpText[0]).rfind("   Zendal v1.13 ", 0), 0u);
    EXPECT_STREQ(HelpText[6], " subdirectory called \\digits\\ under the current program location");
    std::string example = HelpText[23];
    EXPECT_EQ(example.rfind(" e.g. ", 0), 0u);
    const std::string path = "/cgi-bin/zendal.exe?date";
    // Row 23 must end with this example request path.
    EXPECT_EQ(example.compare(example.size() - path.size(), path.size(), path), 0);
    EXPECT_EQ(std::string(HelpText[41]).rfind("Website:", 0), 0u);
}

}  // namespace
