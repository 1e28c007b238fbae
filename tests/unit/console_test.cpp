// The console operations over a scripted console, and the system's console
// when standard output is not a terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/platform.h"
#include "scripted_console.h"

namespace {

// With a redirected console, the queries fall back to an 80 by 24 window with the cursor at 0,0,
// whatever size the scripted console was given. The window-info read then returns 0, and the
// colour call reports failure.
TEST(Console, UnreadableScreenGivesTheRedirectedDefaults) {
    ScriptedConsole console(100, 40);
    console.redirected = true;
    console.Install();
    EXPECT_EQ(ConsoleWindowWidth(), 80);
    EXPECT_EQ(ConsoleWindowHeight(), 24);
    EXPECT_EQ(CursorColumn(), 0);
    EXPECT_EQ(CursorRow(), 0);
    ConsoleWindowInfo info;
    // The 0xAB pattern marks every byte, so the check below can tell that a failed read wrote
    // nothing into the structure.
    memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(ReadConsoleWindowInfo(&info), 0);
    EXPECT_EQ(info.width, 0xAB);  // untouched
    EXPECT_FALSE(SetConsoleColour(0x4F));
    // Padding follows the fallback width, not the scripted 100 columns: 80 − 0 − 1 gives 79
    // spaces.
    PadToLineEnd(' ');
    EXPECT_EQ(console.output, std::string(79, ' '));
}

// The first window-info read is what attaches the console: the state is unattached before it and
// attached after it, with exactly one console allocation.
TEST(Console, WindowInfoOfAReadableScreen) {
    ScriptedConsole console(80, 25);
    console.Install();
    // The cursor is placed at 0-based column 4, row 2; the info and the cursor queries report 5
    // and 3, so they count from one.
    console.cursorColumn = 4;
    console.cursorRow = 2;
    // A colour set before the console is attached still shows in the attribute read back.
    SetConsoleColour(0x1E);
    ConsoleWindowInfo info{};
    EXPECT_FALSE(CurrentConsoleState().attached);
    EXPECT_EQ(ReadConsoleWindowInfo(&info), 1);
    EXPECT_TRUE(CurrentConsoleState().attached);
    EXPECT_EQ(console.allocations, 1);
    EXPECT_EQ(info.windowLeft, 0);
    EXPECT_EQ(info.windowTop, 0);
    // Right and bottom are inclusive cell indices: 80 columns end at 79 and 25 rows at 24.
    EXPECT_EQ(info.windowRight, 79);
    EXPECT_EQ(info.windowBottom, 24);
    EXPECT_EQ(info.attribute, 0x1E);
    EXPECT_EQ(info.normalAttribute, 0);
    EXPECT_EQ(info.mode, 255);
    EXPECT_EQ(info.height, 25);
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.cursorColumn, 5);
    EXPECT_EQ(info.cursorRow, 3);
    // A null destination yields 0 without disturbing the cursor queries that follow.
    EXPECT_EQ(ReadConsoleWindowInfo(nullptr), 0);
    EXPECT_EQ(CursorColumn(), 5);
    EXPECT_EQ(CursorRow(), 3);
}

// With no valid output handle, acquiring gives CONSOLE_NO_HANDLE and leaves the state unattached.
TEST(Console, AcquireConsoleWithoutOutputHandle) {
    ScriptedConsole console(80, 25);
    console.handle = CONSOLE_INVALID_HANDLE;
    console.Install();
    EXPECT_EQ(AcquireConsole(), CONSOLE_NO_HANDLE);
    EXPECT_FALSE(CurrentConsoleState().attached);
    // Without an output handle the cursor stays and no title is set.
    console.cursorColumn = 7;
    // Since MoveCursor counts from one, (1,1) would put the cursor at column 0; staying at 7 shows
    // that nothing moved.
    MoveCursor(1, 1);
    EXPECT_EQ(console.cursorColumn, 7);
    SetConsoleTitleAndIcon();
    EXPECT_EQ(console.title, "");
    EXPECT_EQ(console.iconClears, 0);
}

TEST(Console, SetConsoleTitleAndIcon) {
    ScriptedConsole console(80, 25);
    console.Install();
    // Setting the title also clears the icon once and sleeps once, for 20.
    SetConsoleTitleAndIcon();
    EXPECT_EQ(console.title, "Zendal");
    EXPECT_EQ(console.iconClears, 1);
    EXPECT_EQ(console.sleeps, std::vector<unsigned>{20});
}

// MoveCursor takes 1-based coordinates and clamps them: 0 and negative values land at 0, (10,3)
// goes to (9,2), and (80,25) reaches the last cell (79,24).
TEST(Console, MoveCursorCountsFromOne) {
    struct Case {
        int column, row, expectColumn, expectRow;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {-5, -5, 0, 0}, {10, 3, 9, 2}, {80, 25, 79, 24}};
    for (const Case& test : cases) {
        ScriptedConsole console(80, 25);
        console.Install();
        console.cursorColumn = 40;
        console.cursorRow = 12;
        MoveCursor(test.column, test.row);
        EXPECT_EQ(console.cursorColumn, test.expectColumn) << test.column << "," << test.row;
        EXPECT_EQ(console.cursorRow, test.expectRow) << test.column << "," << test.row;
    }
}

// PadToLineEnd writes the fill from the cursor up to the last column but not into it. That is
// width − column − 1 characters, e.g. 80 − 10 − 1 = 69, and none when the cursor already stands in
// column 79.
TEST(Console, PadToLineEndStopsOneColumnShortOfTheEdge) {
    struct Case {
        int width;
        int startColumn;  // 0-based
        char fill;
        size_t written;
        char expect;
    };
    // A NUL fill becomes a space, and a 300-column window gives 299 characters, a count larger
    // than an 8-bit value holds.
    const Case cases[] = {
        {80, 0, ' ', 79, ' '},  {80, 79, ' ', 0, ' '},   {80, 10, '-', 69, '-'},
        {80, 0, '\0', 79, ' '}, {300, 0, '.', 299, '.'},  // wider than 8 bits can count
    };
    for (const Case& test : cases) {
        ScriptedConsole console(test.width, 5);
        console.Install();
        console.cursorColumn = test.startColumn;
        PadToLineEnd(test.fill);
        EXPECT_EQ(console.output, std::string(test.written, test.expect)) << test.width << "/" << test.startColumn;
        // Stopping one column short keeps the cursor on row 0 instead of wrapping it to the next
        // row.
        EXPECT_EQ(console.cursorRow, 0);
    }
}

// A clear with an attribute colours every cell and homes the cursor. It then sets the current
// attribute back to 0x07, so later text no longer uses the clear's attribute.
TEST(Console, ClearWithAnAttributeColoursTheWholeBufferThenGoesBackToGrey) {
    ScriptedConsole console(80, 25);
    console.Install();
    console.Scribble("text\r\nmore");
    ClearConsoleScreen(' ', 0x1F);
    // Rows filled with spaces read back as empty.
    for (const std::string& row : console.Rows()) {
        EXPECT_EQ(row, "");
    }
    EXPECT_EQ(console.AttributeAt(0, 0), 0x1F);
    EXPECT_EQ(console.AttributeAt(79, 24), 0x1F);
    EXPECT_EQ(console.cursorColumn, 0);
    EXPECT_EQ(console.cursorRow, 0);
    EXPECT_EQ(console.attribute, 0x07);
    console.Scribble("x");
    EXPECT_EQ(console.AttributeAt(0, 0), 0x07);
}

TEST(Console, ClearWithoutAnAttributeKeepsTheCurrentOne) {
    ScriptedConsole console(80, 25);
    console.Install();
    SetConsoleColour(0x2A);
    // An attribute of -1 keeps the current one for both the cells and later text, and the fill
    // reaches the last row and column.
    ClearConsoleScreen('#', -1);
    EXPECT_EQ(console.Rows()[24], std::string(80, '#'));
    EXPECT_EQ(console.AttributeAt(5, 5), 0x2A);
    EXPECT_EQ(console.attribute, 0x2A);
}

TEST(Console, ResetConsoleColourIsAlwaysGreyOnBlack) {
    ScriptedConsole console(80, 25);
    console.Install();
    // ResetConsoleColour sets CONSOLE_NORMAL regardless of the colour set before it; both calls
    // report success on a readable screen.
    EXPECT_TRUE(SetConsoleColour(0x4F));
    EXPECT_EQ(console.attribute, 0x4F);
    EXPECT_TRUE(ResetConsoleColour());
    EXPECT_EQ(console.attribute, CONSOLE_NORMAL);
}

// A null text returns false and writes nothing, but it still attaches the console. An empty text
// is one raw write of zero bytes and returns true, and other text is written unchanged.
TEST(Console, SafeWriteFile) {
    ScriptedConsole console(80, 25);
    console.Install();
    EXPECT_FALSE(SafeWriteFile(nullptr));
    EXPECT_TRUE(console.rawWrites.empty());
    EXPECT_TRUE(CurrentConsoleState().attached);  // acquired on first use
    EXPECT_TRUE(SafeWriteFile(""));
    EXPECT_EQ(console.rawWrites, std::vector<size_t>{0});
    EXPECT_TRUE(SafeWriteFile("a\nb"));
    EXPECT_EQ(console.output, "a\nb");  // no line-end translation
}

// A failed write is reported once through the error list. The caption names the call and step, the
// last error code follows, and the part after '|' is the system's description or, when there is
// none, a fixed sentence with the code.
TEST(Console, AFailedWriteIsReportedWithTheSystemsText) {
    struct Case {
        bool hasText;
        const char* expect;
    };
    const Case cases[] = {
        {true, "SafeWriteFile:Error:2:GetLastError:5|Error text 5."},
        {false, "SafeWriteFile:Error:2:GetLastError:5|The system has no description of error 5."},
    };
    for (const Case& test : cases) {
        ScriptedConsole console(80, 25);
        console.failWrites = true;
        console.hasErrorText = test.hasText;
        console.Install();
        EXPECT_FALSE(SafeWriteFile("text"));
        EXPECT_EQ(console.errors, std::vector<std::string>{test.expect});
    }
}

TEST(Console, ReportLastErrorCutsALongCaption) {
    ScriptedConsole console(80, 25);
    console.Install();
    std::string context(400, 'c');
    // The caption before '|' is cut to 256 characters; a null context leaves only the last-error
    // part.
    ReportLastError(context.c_str());
    ReportLastError(nullptr);
    ASSERT_EQ(console.errors.size(), 2u);
    EXPECT_EQ(console.errors[0], std::string(256, 'c') + "|Error text 5.");
    EXPECT_EQ(console.errors[1], ":GetLastError:5|Error text 5.");
}

// ConsolePrintf formats into a bounded buffer: 12000 characters come out as 10204 in one raw
// write. Each call returns 0, and a null format writes nothing.
TEST(Console, ConsolePrintfKeepsAtMost10204Characters) {
    ScriptedConsole console(80, 25);
    console.Install();
    std::string longText(12000, 'z');
    EXPECT_EQ(ConsolePrintf("%s", longText.c_str()), 0);
    EXPECT_EQ(console.output, std::string(10204, 'z'));
    EXPECT_EQ(ConsolePrintf(nullptr), 0);
    EXPECT_EQ(console.rawWrites.size(), 1u);
    EXPECT_EQ(ConsolePrintf("%d-%s", 42, "x"), 0);
    EXPECT_EQ(console.output.substr(10204), "42-x");
}

// Keys typed before the prompt, including a two-code key, are dropped, so the key returned is the
// one pressed while the prompt waits. One screenshot is taken at that wait.
TEST(Console, PromptKeyDropsKeysTypedBeforeIt) {
    ScriptedConsole console(80, 25);
    console.Install();
    console.TypeAhead({'a'});
    console.TypeAhead(keys::PGDN);
    console.Press({'k'});
    EXPECT_EQ(PromptKeyLine("Go?"), 'k');
    EXPECT_EQ(console.shots.size(), 1u);
    EXPECT_EQ(console.shots[0].rows[0], "Go?");
    // The prompt went to standard output (not yet attached), then a line break.
    EXPECT_EQ(console.output, "Go?\r\n");
    EXPECT_TRUE(console.rawWrites.empty());
}

TEST(Console, PromptKeyWritesThroughTheConsoleOnceAttached) {
    ScriptedConsole console(80, 25);
    console.Install();
    // Once the console is attached, the prompt and the line break are two raw writes of 3 and 2
    // bytes.
    AcquireConsole();
    console.Press(keys::HOME);
    // keys::HOME arrives as two codes: the prompt returns the first, and the second stays queued
    // for ReadConsoleKey.
    EXPECT_EQ(PromptKeyLine("Go?"), 224);
    EXPECT_EQ(ReadConsoleKey(), 71);
    EXPECT_EQ(console.output, "Go?\r\n");
    EXPECT_EQ(console.rawWrites, (std::vector<size_t>{3, 2}));
}

TEST(Console, PromptKeyWithoutPromptStillWaitsAndBreaksTheLine) {
    // A null or empty prompt still waits for a key, writes the line break and sleeps once, for 50.
    for (const char* prompt : {static_cast<const char*>(nullptr), ""}) {
        ScriptedConsole console(80, 25);
        console.Install();
        console.Press({'y'});
        EXPECT_EQ(PromptKey(prompt, 1), 'y');
        EXPECT_EQ(console.shots.size(), 1u);
        EXPECT_EQ(console.output, "\r\n");
        EXPECT_EQ(console.sleeps, std::vector<unsigned>{50});
    }
    ScriptedConsole console(80, 25);
    console.Install();
    console.Press({'n'});
    // With 0 as the second argument, no line break follows the key.
    EXPECT_EQ(PromptKey("Q", 0), 'n');
    EXPECT_EQ(console.output, "Q");
}

// Standard output of the test runner is a pipe or a file, not a terminal:
// the system's console then answers as for a redirected handle.
TEST(SystemConsole, RedirectedStandardOutputReadsAsUnreadable) {
    // The redirected answers hold only when standard output is a pipe or a file, so the test is
    // skipped on a terminal.
    if (StdoutIsTerminal()) {
        GTEST_SKIP() << "standard output is a terminal";
    }
    // This is called both before and after the checks, so the test starts and ends with the same
    // device selection.
    UseConsoleDevice(nullptr);
    EXPECT_EQ(ConsoleWindowWidth(), 80);
    EXPECT_EQ(ConsoleWindowHeight(), 24);
    EXPECT_EQ(CursorColumn(), 0);
    EXPECT_EQ(CursorRow(), 0);
    ConsoleWindowInfo info{};
    EXPECT_EQ(ReadConsoleWindowInfo(&info), 0);
    EXPECT_FALSE(SetConsoleColour(0x4F));
    EXPECT_FALSE(ResetConsoleColour());
    UseConsoleDevice(nullptr);
}

}  // namespace
