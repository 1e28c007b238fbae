/*
 * Tests the C string helpers: bounded copies and appends, one-based character positions, digit
 * counting, heap allocators whose blocks the tests release with free or FreeStringArray, token
 * splitting, case-folded search and comparison, trimming and replacement. Many cases also pass
 * null, empty or zero arguments, because the helpers answer those with fixed values rather than
 * failing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/strings.h"
#include "util/text.h"

TEST(CopyN, CopiesUpToNCharactersAndTerminates) {
    struct Case {
        const char* source;
        int n;
        const char* expected;
    } cases[] = {{"abcdef", 3, "abc"}, {"abcdef", 0, ""}, {"abcdef", 10, "abcdef"}, {"abc", -4, ""}, {"", 5, ""}};
    for (const Case& c : cases) {
        char buffer[16];
        // Filling the buffer with 'Z' first shows that CopyN writes its own terminator instead of
        // relying on a zeroed buffer.
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_STREQ(CopyN(buffer, c.source, c.n), c.expected) << c.source << " n=" << c.n;
    }
}

TEST(CopyN, NullArgumentsLeaveTheDestinationAlone) {
    char buffer[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(CopyN(nullptr, "abc", 3), nullptr);
    EXPECT_EQ(CopyN(buffer, nullptr, 3), buffer);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[3], 'w');
}

TEST(AppendN, AppendsAtMostNCharacters) {
    char buffer[16] = "ab";
    AppendN(buffer, "cdef", 2);
    EXPECT_STREQ(buffer, "abcd");
    // A null source, or an n of 0, leaves the text unchanged.
    AppendN(buffer, nullptr, 2);
    AppendN(buffer, "xyz", 0);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(AppendN(nullptr, "x", 1), nullptr);
}

TEST(CharPositions, AnswerOneBasedPositionsOrZero) {
    EXPECT_EQ(CharPos("abcabc", 'c'), 3);
    EXPECT_EQ(CharPos("abc", 'x'), 0);
    EXPECT_EQ(CharPos("", 'a'), 0);
    EXPECT_EQ(CharPos(nullptr, 'a'), 0);
    // CharPos refuses '\0' and answers 0, while LastCharPos below finds the terminator and answers
    // the length + 1.
    EXPECT_EQ(CharPos("abc", '\0'), 0);

    EXPECT_EQ(LastCharPos("abcabc", 'c'), 6);
    EXPECT_EQ(LastCharPos("abc", 'x'), 0);
    EXPECT_EQ(LastCharPos("abc", '\0'), 4);
    EXPECT_EQ(LastCharPos(nullptr, 'a'), 0);

    EXPECT_EQ(CharCodePos("ab\xE9z", -23), 3);  // byte 0xE9 compares as -23
    // The positive value 233 can never equal a byte read as signed char, so no position is found.
    EXPECT_EQ(CharCodePos("ab\xE9z", 0xE9), 0);
    // Code 0 answers 1 without looking at the text, even when the text is empty.
    EXPECT_EQ(CharCodePos("", 0), 1);
    EXPECT_EQ(CharCodePos("abc", 0), 1);
    EXPECT_EQ(CharCodePos(nullptr, 'a'), 0);
}

TEST(CountDigits, CountsDecimalDigitsOfPositiveValues) {
    struct Case {
        int value;
        int digits;
    } cases[] = {{9, 1}, {10, 2}, {99999, 5}, {100000, 6}, {0, 0}, {-5, 0}, {2147483647, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(CountDigits(c.value), c.digits) << c.value;
    }
}

TEST(Makestr, AllocatesFilledTerminatedBlocks) {
    char* text = nullptr;
    // makestr needs a null *target. It allocates length + 1 bytes, fills them with the given
    // character and terminates them.
    ASSERT_NE(makestr(&text, 3, 'x'), nullptr);
    EXPECT_STREQ(text, "xxx");
    free(text);

    char* empty = nullptr;
    ASSERT_NE(makestr(&empty, 0, 'y'), nullptr);
    EXPECT_STREQ(empty, "y");  // length 0 counts as 1
    free(empty);
}

TEST(AppendAlloc, GrowsAHeapString) {
    char* text = nullptr;
    // Starting from null, n = 2 keeps "ab". An n of 0 means no limit, so all of "xyz" is appended
    // next.
    EXPECT_STREQ(AppendAlloc(&text, "abc", 2), "ab");
    EXPECT_STREQ(AppendAlloc(&text, "xyz", 0), "abxyz");
    // A null or empty source leaves the text as it is.
    EXPECT_STREQ(AppendAlloc(&text, nullptr, 0), "abxyz");
    EXPECT_STREQ(AppendAlloc(&text, "", 0), "abxyz");
    free(text);
}

TEST(StringArrays, AllocateAndRelease) {
    char** array = nullptr;
    ASSERT_NE(AllocStringArray(&array, 3, 4), nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(array[i], nullptr);
        EXPECT_STREQ(array[i], "");
    }
    FreeStringArray(&array, 3);
    EXPECT_EQ(array, nullptr);

    // Length 0 gives a zeroed table of null entries, with no strings allocated.
    ASSERT_NE(AllocStringArray(&array, 2, 0), nullptr);
    EXPECT_EQ(array[0], nullptr);
    FreeStringArray(&array, 2);

    // A count of 0 returns the target untouched, which is null here after the earlier
    // FreeStringArray.
    EXPECT_EQ(AllocStringArray(&array, 0, 4), nullptr);
    FreeStringArray(&array, 0);  // a null table is left alone
}

// Copies the tokens into a vector and frees the table, so each case below fits in one expression.
static std::vector<std::string> Split(const char* text, const char* delimiters) {
    char** tokens = nullptr;
    int count = SplitTokens(text, &tokens, delimiters);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        result.emplace_back(tokens[i]);
    }
    FreeStringArray(&tokens, count);
    return result;
}

TEST(SplitTokens, YieldsMaximalRunsWithoutEmptyTokens) {
    using Tokens = std::vector<std::string>;
    const char* dateDelimiters = " /-&\\";
    EXPECT_EQ(Split("mm/dd", dateDelimiters), (Tokens{"mm", "dd"}));
    // Runs of delimiters, and delimiters at either end, yield no empty tokens.
    EXPECT_EQ(Split("/12//25/", dateDelimiters), (Tokens{"12", "25"}));
    EXPECT_EQ(Split("2019\\12 25", dateDelimiters), (Tokens{"2019", "12", "25"}));
    EXPECT_EQ(Split("20191225", dateDelimiters), (Tokens{"20191225"}));
    EXPECT_EQ(Split(" ", dateDelimiters), Tokens{});
    EXPECT_EQ(Split("", dateDelimiters), Tokens{});
    EXPECT_EQ(Split(nullptr, dateDelimiters), Tokens{});
}

TEST(SplitTokens, LeavesTheTableUntouchedWhenThereAreNoTokens) {
    char* marker = nullptr;
    // A non-null table pointer shows that SplitTokens writes *array only once it has found a
    // token.
    char** tokens = &marker;
    EXPECT_EQ(SplitTokens("///", &tokens, "/"), 0);
    EXPECT_EQ(tokens, &marker);
}

TEST(FindText, ExactAndFoldedSearches) {
    EXPECT_EQ(FindText("abcabc", "ca"), 3);
    // An empty needle is found nowhere by FindText, but at position 1 by FindTextNoCase.
    EXPECT_EQ(FindText("abc", ""), 0);
    EXPECT_EQ(FindText(nullptr, "a"), 0);
    EXPECT_EQ(FindText("abc", "C"), 0);
    EXPECT_EQ(FindTextNoCase("abc", ""), 1);
    EXPECT_EQ(FindTextNoCase("abc", nullptr), 1);
    EXPECT_EQ(FindTextNoCase("", "a"), 0);
    // Positions are one-based: "INI" starts at the eighth character of "Config.INI".
    EXPECT_EQ(FindTextNoCase("Config.INI", "ini"), 8);
    EXPECT_EQ(FindTextNoCase("ab", "abc"), 0);
    EXPECT_EQ(FindTextNoCase("x\xC4y", "\xE4"), 0);  // only ASCII letters fold
}

TEST(EqualsNoCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(EqualsNoCase("Random", "rANDOM"));
    EXPECT_FALSE(EqualsNoCase("random", "randoms"));
    EXPECT_FALSE(EqualsNoCase("random", nullptr));
    EXPECT_TRUE(EqualsNoCase(nullptr, nullptr));
    // '[' and '{' differ by 32, as upper and lower case letters do, but only letters fold, so the
    // two stay unequal.
    EXPECT_FALSE(EqualsNoCase("[", "{"));
}

struct TrimCase {
    const char* name;
    // Any of the set-trimming functions, which take the text and the set of characters to strip.
    char* (*trim)(char*, const char*);
    const char* text;
    const char* set;
    const char* expected;
};

TEST(Trim, RemovesSetCharactersFromTheEnds) {
    // An empty set strips nothing. A text made only of set characters trims to empty from either
    // side.
    const TrimCase cases[] = {
        {"right CR LF", TrimRightSet, "value \r\n", "\r\n", "value "},
        {"both quotes", TrimSet, "\"yes\";", "; \t\"", "yes"},
        {"all spaces", TrimSet, "   ", " ", ""},
        {"empty set", TrimSet, " a ", "", " a "},
        {"left", TrimLeftSet, "xxabx", "x", "abx"},
        {"left only set chars", TrimLeftSet, "xxx", "x", ""},
        {"right only set chars", TrimRightSet, "xxx", "x", ""},
    };
    for (const TrimCase& c : cases) {
        char buffer[32];
        strcpy(buffer, c.text);
        EXPECT_STREQ(c.trim(buffer, c.set), c.expected) << c.name;
    }
    EXPECT_EQ(TrimSet(nullptr, " "), nullptr);
    char text[] = "ab";
    // A null set makes TrimSet answer null rather than the text.
    EXPECT_EQ(TrimSet(text, nullptr), nullptr);
}

TEST(Trim, SingleCharacterRuns) {
    char left[] = "  x ";
    EXPECT_STREQ(TrimLeftChar(left, ' '), "x ");
    // The literal holds 'a' followed by three backslashes, and all three are trimmed.
    char right[] = "a\\\\\\";
    EXPECT_STREQ(TrimRightChar(right, '\\'), "a");
    EXPECT_EQ(TrimRightChar(nullptr, 'a'), nullptr);
}

// The expected results are one left-to-right pass. "aaaa" with "aa" to "a" gives "aa", not "a",
// and "....\" gives "..\", not "\". An empty sought text, an empty replacement, or a replacement
// longer than the sought text leaves the text unchanged.
TEST(ReplaceText, OnePassOverNonOverlappingOccurrences) {
    struct Case {
        const char* text;
        const char* sought;
        const char* replacement;
        bool ignoreCase;
        const char* expected;
    } cases[] = {
        {"..\\a\\..\\b", "..\\", "\\", true, "\\a\\\\b"},
        {"abc", "b", "xyz", false, "abc"},
        {"aaaa", "aa", "a", false, "aa"},
        {"....\\", "..\\", "\\", false, "..\\"},
        {"xAbyaB", "ab", "-", true, "x-y-"},
        {"xAbyaB", "ab", "-", false, "xAbyaB"},
        {"abc", "", "x", false, "abc"},
        {"abc", "b", "", false, "abc"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        strcpy(buffer, c.text);
        EXPECT_STREQ(ReplaceText(buffer, c.sought, c.replacement, c.ignoreCase), c.expected) << c.text;
    }
}

TEST(ReplaceChar, ReplacesEveryOccurrence) {
    char text[] = "a/b/c";
    EXPECT_STREQ(ReplaceChar(text, '/', '\\'), "a\\b\\c");
}
