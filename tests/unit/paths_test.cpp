// The path operations: folder of a path, trailing separator, existence test,
// URL decoding and the cleaning of a style text.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/paths.h"
#include "scratch_folder.h"

namespace {

struct TextCase {
    std::string given;
    std::string expected;
};

// The table fixes how FolderOf cuts a path: at the last backslash if there is one, otherwise at
// the last slash. A root separator stays, as in "C:\\prog.exe" giving "C:\\". Repeated separators
// before the name go, as in "dir\\\\prog.exe" giving "dir". A bare name gives an empty folder.
// "C:", "." and ".." stand unchanged.
TEST(FolderOf, GivesTheFolderPartOfAWindowsPath) {
    const TextCase cases[] = {
        {"C:\\web\\cgi-bin\\prog.exe", "C:\\web\\cgi-bin"},
        {"C:\\prog.exe", "C:\\"},
        {"prog.exe", ""},
        {"\\prog.exe", "\\"},
        {"/prog.exe", "/"},
        {"a/b\\prog.exe", "a/b"},
        {"\\\\server\\share\\prog.exe", "\\\\server\\share"},
        {"C:", "C:"},
        {"C:prog.exe", "C:prog.exe"},
        {".", "."},
        {"..", ".."},
        {"..\\prog.exe", ".."},
        {"dir\\\\prog.exe", "dir"},
        {"d/e/", "d/e"},
        {"C:/prog.exe", "C:/"},
        {"/usr/lib/cgi-bin/zendal", "/usr/lib/cgi-bin"},
        // The last backslash wins over any slash after it.
        {"a\\b/prog.exe", "a"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        char out[PATH_BUFFER_SIZE];
        // Filling out with 'Z' first means any byte FolderOf fails to write, including the
        // terminator, shows up in the compared string.
        memset(out, 'Z', sizeof out);
        // The result is expected to be out itself, so callers can chain the call.
        EXPECT_EQ(FolderOf(c.given.c_str(), out, MAX_PATH_LENGTH), out);
        EXPECT_EQ(std::string(out), c.expected) << c.given;
    }
    // A null path still writes an empty string into out and returns out.
    char out[4] = "abc";
    EXPECT_EQ(FolderOf(nullptr, out, 3), out);
    EXPECT_STREQ(out, "");
}

// Each size runs over a path of 17 characters. Sizes up to 17 must give an empty folder. Sizes
// from 18 up give the folder. Every size must leave the 16 guard bytes after out's size + 1 bytes
// alone.
TEST(FolderOf, StaysInsideItsBuffer) {
    // out holds size + 1 bytes; the guard bytes after them must stay.
    const std::string path = "C:\\a\\b\\c\\prog.exe";
    for (int size = 0; size <= 40; ++size) {
        // Room for size characters plus a terminator, then 16 guard bytes, all preset to 'G'.
        std::vector<char> out(static_cast<size_t>(size) + 1 + 16, 'G');
        FolderOf(path.c_str(), out.data(), size);
        for (size_t i = static_cast<size_t>(size) + 1; i < out.size(); ++i) {
            ASSERT_EQ(out[i], 'G') << "size " << size;
        }
        // Paths of size characters or more give an empty folder.
        EXPECT_EQ(std::string(out.data()), static_cast<int>(path.size()) < size ? "C:\\a\\b\\c" : "") << size;
    }
    // A negative size writes nothing into out but still returns it.
    char untouched[2] = {'Q', 'Q'};
    EXPECT_EQ(FolderOf("a\\b", untouched, -1), untouched);
    EXPECT_EQ(untouched[0], 'Q');
    // A null buffer is returned as null.
    EXPECT_EQ(FolderOf("a\\b", nullptr, 10), nullptr);
}

TEST(ProgramFolderOf, HandlesPathsUpTo259Characters) {
    // 3 + 246 + 1 + 9 characters make 259, the longest path still handled. One more character, at
    // 260, gives an empty folder.
    std::string handled = "C:\\" + std::string(246, 'f') + "\\zendal.ex";
    ASSERT_EQ(handled.size(), 259u);
    EXPECT_EQ(std::string(ProgramFolderOf(handled.c_str())), "C:\\" + std::string(246, 'f'));
    std::string tooLong = handled + "e";
    ASSERT_EQ(tooLong.size(), 260u);
    EXPECT_STREQ(ProgramFolderOf(tooLong.c_str()), "");
    // Far over the limit, even a path of only separators gives an empty folder.
    EXPECT_STREQ(ProgramFolderOf(std::string(5000, '\\').c_str()), "");
    EXPECT_STREQ(ProgramFolderOf(nullptr), "");
    // One process-wide buffer, overwritten by each call.
    char* first = ProgramFolderOf("a\\b\\c");
    EXPECT_EQ(ProgramFolderOf("x\\y"), first);
    EXPECT_STREQ(first, "x");
}

// A separator is added unless the text is empty, already ends in either '/' or '\\', or is a
// two-character drive such as "x:". So "ab:" and "C:x" still get one.
TEST(AppendSeparator, EndsAFolderWithOneSeparator) {
    const struct {
        std::string given;
        char separator;
        std::string expected;
    } cases[] = {
        {"C:", '\\', "C:"},
        {"C:\\", '\\', "C:\\"},
        {"red", '\\', "red\\"},
        {"a/", '\\', "a/"},
        {"", '\\', ""},
        {"C:\\web", '\\', "C:\\web\\"},
        {"/usr/lib", '/', "/usr/lib/"},
        {"\\", '\\', "\\"},
        {"C:x", '\\', "C:x\\"},
        {"x:", '\\', "x:"},
        {"ab:", '\\', "ab:\\"},
    };
    for (const auto& c : cases) {
        // The zero-filled buffer terminates the copied text and leaves room for the added
        // separator.
        char buffer[PATH_BUFFER_SIZE] = {};
        memcpy(buffer, c.given.c_str(), c.given.size());
        EXPECT_EQ(AppendSeparator(buffer, c.separator), buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << c.given;
    }
    EXPECT_EQ(AppendSeparator(nullptr, '\\'), nullptr);
}

// Backslashes work as separators, and a folder may end in a slash. '?' and '*' are not matched as
// patterns. A name that differs only in case is expected not to be found.
TEST(FileExists, TestsTheExactEntryWithBackslashesAsSeparators) {
    ScratchFolder scratch;
    // A folder and a file are both made, so both kinds of entry are tested.
    scratch.MakeFolder("digits/red");
    scratch.Write("digits/0.bmp", "BM");
    const std::string root = scratch.Path().string();
    const struct {
        std::string name;
        bool exists;
    } cases[] = {
        {root + "/digits/0.bmp", true},
        {root + "\\digits\\0.bmp", true},
        {root + "/digits\\red", true},
        {root + "/digits/red/", true},
        {root + "/digits/1.bmp", false},
        {root + "/digits/?.bmp", false},
        {root + "/digits/*", false},
        {root + "/digits/0.BMP", false},
        {root + "/missing/0.bmp", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.name.c_str()), c.exists) << c.name;
    }
    EXPECT_FALSE(FileExists(nullptr));
}

// HexPairValue reads at most two leading hex digits and reports how many it used. "41x" gives 65
// from two, "fG" gives 15 from one. A first character that is not a hex digit, such as a space or
// '-', gives 0 with none used.
TEST(HexDigits, ReadOneOrTwoDigits) {
    const struct {
        const char* text;
        int value;
        int used;
    } cases[] = {
        {"g1", 0, 0}, {"7", 7, 1}, {"ff", 255, 2}, {"FF", 255, 2}, {"0a", 10, 2}, {"a0", 160, 2},
        {"4z", 4, 1}, {"41x", 65, 2}, {"", 0, 0}, {" 1", 0, 0}, {"-1", 0, 0}, {"fG", 15, 1},
    };
    for (const auto& c : cases) {
        // Presetting used to -7 shows any call that fails to set it.
        int used = -7;
        EXPECT_EQ(HexPairValue(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
        // The count pointer may be null, and the value is the same.
        EXPECT_EQ(HexPairValue(c.text, nullptr), c.value) << c.text;
    }
    int used = -7;
    // Null text gives 0 and sets the count to 0.
    EXPECT_EQ(HexPairValue(nullptr, &used), 0);
    EXPECT_EQ(used, 0);

    // Every char value is checked against <cctype>. Negative codes are never hex digits, and
    // isxdigit is only called for codes of 0 or more.
    for (int code = -128; code < 128; ++code) {
        char c = static_cast<char>(code);
        bool hex = code >= 0 && std::isxdigit(code) != 0;
        EXPECT_EQ(IsHexDigit(c), hex) << code;
        int expected = !hex ? -1 : std::isdigit(code) ? code - '0' : std::tolower(code) - 'a' + 10;
        EXPECT_EQ(HexDigitValue(c), expected) << code;
    }
}

// Cases show how UrlDecode handles bad escapes. '%' with two non-hex characters becomes one
// replacement byte and consumes them, so "%%41" gives '_' then "1". A '%' cut short at the end is
// dropped and keeps any digit, so "%4" gives "4". With replaceControls, decoded bytes below 0x20
// are replaced. Without it, %00 ends the string.
TEST(UrlDecode, DecodesInPlaceNeverGrowing) {
    const struct {
        std::string given;
        bool replaceControls;
        std::string expected;
    } cases[] = {
        {"a+b", false, "a b"},
        {"Red%20Blue", false, "Red Blue"},
        {"%41%42", true, "AB"},
        {"%4", true, "4"},
        {"a%2", true, "a2"},
        {"%", true, ""},
        {"%%41", true, "_1"},
        {"%zzx", true, "_x"},
        {"%4zx", true, "_x"},
        {"%1Fx", true, "_x"},
        {"%20x", true, " x"},
        {"%7Fx", true, "\x7Fx"},
        {"%ff", true, "\xFF"},
        {"%80", false, "\x80"},
        {"%1F", false, "\x1F"},
        {"%00x", false, ""},
        {"a%00x", true, "a_x"},
        {"a\tb", true, "a\tb"},  // only decoded bytes are replaced
        {"%2B", true, "+"},      // a decoded '+' is not decoded again
        {"%252E", true, "%2E"},  // one pass only
        {"100%", true, "100"},
        {"%%%", true, "_"},
    };
    for (const auto& c : cases) {
        // The exact-size vector with one terminator holds the text. Any growth would write past
        // its end.
        std::vector<char> buffer(c.given.begin(), c.given.end());
        buffer.push_back('\0');
        EXPECT_EQ(UrlDecode(buffer.data(), c.replaceControls, '_'), buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.given;
    }
    EXPECT_EQ(UrlDecode(nullptr, true, ' '), nullptr);
}

// The text is decoded with spaces replacing controls and bad escapes. '/' becomes '\\', ':'
// becomes a space, and pieces made only of dots or spaces are dropped. Trailing dots of a piece go
// too: "a..\\b" gives "a\\b", and "x/./y" keeps both separators around the emptied piece.
TEST(SanitiseStylePath, DecodesAndCleansAStyleText) {
    const TextCase cases[] = {
        {"red", "red"},
        {"red/dark", "red\\dark"},
        {"Red%20Blue", "Red Blue"},
        {"a+b", "a b"},
        {"%41%42", "AB"},
        {"%00x", " x"},
        {"%1Fx", " x"},
        {"%zzx", " x"},
        {"%4zx", " x"},
        {"%7Fx", "\x7Fx"},
        {"%4", "4"},
        {"a%2", "a2"},
        {"%", ""},
        {"../x", "\\x"},
        {"./x", "\\x"},
        {"%2e%2e%2fx", "\\x"},
        {"..", ""},
        {".", ""},
        {"...", ""},
        {"%2E%2E", ""},
        {"....\\", ""},
        {".....\\", ""},
        {"red\\..", "red"},
        {"a..\\b", "a\\b"},
        {"x/./y", "x\\\\y"},
        {"", ""},
        {"red.dark", "red.dark"},
        {"red\\.x", "red\\.x"},
        {"%5C%5Cserver%5Cshare", "\\\\server\\share"},
        {"/etc/passwd", "\\etc\\passwd"},
        {"..%5C..%5Cwindows", "\\\\windows"},
        {"....//....//x", "\\\\x"},
        // Pieces of dots and spaces go as well as pieces of dots.
        {".. /x", "x"},
        {"%2E%2E%20/x", "x"},
        {". ./x", "x"},
        {" ../x", "x"},
        {"%20", ""},
        {"red/ ", "red"},
        // A ':' could name a drive or a stream: it becomes a space.
        {"C:", "C "},
        {"C:%5Cwindows", "C \\windows"},
        {"..:", ""},
        {"red:blue", "red blue"},
        {"%3A", ""},
    };
    for (const TextCase& c : cases) {
        char buffer[PATH_BUFFER_SIZE] = {};
        // The given text must leave room for its terminator in the zero-filled buffer.
        ASSERT_LT(c.given.size(), sizeof buffer);
        memcpy(buffer, c.given.c_str(), c.given.size());
        EXPECT_EQ(SanitiseStylePath(buffer), buffer);
        EXPECT_EQ(std::string(buffer), c.expected) << c.given;
    }
    // A null text is returned as null.
    EXPECT_EQ(SanitiseStylePath(nullptr), nullptr);
}

}  // namespace
