// The INI reader, over real files in a scratch folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/ini.h"
#include "scratch_folder.h"

namespace {

// Joins lines with the given line end after each of them.
std::string Lines(std::initializer_list<std::string> lines, const std::string& end) {
    // Every line, the last included, gets the end appended, so each file ends with a line end; an
    // empty list gives an empty text.
    std::string text;
    for (const std::string& line : lines) {
        text += line + end;
    }
    return text;
}

// One file shape with its expected results: the string IniReadValue returns (null for none), what
// IniReadBool returns, and the flag it stores.
struct IniCase {
    std::initializer_list<std::string> lines;
    const char* value;  // null: no value
    // found is 1 only for a non-empty value: "CGIHelp=" gives an empty string from IniReadValue
    // but 0 here.
    int found;
    // The flag is 1 for yes, true or 1 in any case, even with a leading space, quotes or a
    // trailing tab around them; "01", "Yes!" and "maybe" give 0.
    int boolean;
};

// Section Config, key CGIHelp.
const IniCase kConfigCases[] = {
    {{"[Config]", "CGIHelp=yes"}, "yes", 1, 1},
    {{"[config]", "cgihelp=TRUE"}, "TRUE", 1, 1},
    {{"[ Config ]  ; main", "CGIHelp=1"}, "1", 1, 1},
    {{"[Config]", "   CGIHelp=no"}, "no", 1, 0},
    {{"[Config]", "CGIHelp = yes"}, nullptr, 0, 0},
    {{"[Config]", "CGIHelp=yes ; on"}, "yes", 1, 1},
    {{"[Config]", "CGIHelp= \"yes\""}, " \"yes\"", 1, 1},
    {{"[Config]", "CGIHelp=maybe"}, "maybe", 1, 0},
    {{"[Config]", "CGIHelp="}, "", 0, 0},
    {{"CGIHelp=yes", "[Config]"}, nullptr, 0, 0},
    {{"[Config]", "[Other]", "CGIHelp=yes"}, nullptr, 0, 0},
    {{"[Other]", "CGIHelp=no", "[Config]", "CGIHelp=yes"}, "yes", 1, 1},
    {{"[Config]", "x=1", "[Config]", "CGIHelp=yes"}, nullptr, 0, 0},
    {{"[]", "CGIHelp=yes"}, nullptr, 0, 0},
    {{" [Config]", "CGIHelp=yes"}, nullptr, 0, 0},
    // Further shapes of lines and values.
    {{"[Config]", "\tCGIHelp=yes"}, nullptr, 0, 0},
    {{"[Config]", "CGIHelp=yes   "}, "yes", 1, 1},
    {{"[Config]", "CGIHelp=yes\t"}, "yes\t", 1, 1},
    {{"[Config]", "CGIHelp=\t yes \t; comment"}, "yes", 1, 1},
    {{"[Config]", "CGIHelp=;yes"}, "", 0, 0},
    {{"[Config]", "CGIHelp= ; "}, "", 0, 0},
    {{"[Config]", "CGIHelp=\"no\";"}, "\"no\"", 1, 0},
    {{"[Config]", "CGIHelp=a=b"}, "a=b", 1, 0},
    {{"[Config]", "CGIHelp=1 "}, "1", 1, 1},
    {{"[Config]", "CGIHelp=01"}, "01", 1, 0},
    {{"[Config]", "CGIHelp=Yes!"}, "Yes!", 1, 0},
    {{"[Config]", "CGIHelpX=yes", "CGIHel=yes", "CGIHelp=true"}, "true", 1, 1},
    {{"[Config]", ";CGIHelp=yes"}, nullptr, 0, 0},
    {{"[Config]", "CGIHelp"}, nullptr, 0, 0},
    {{"[Config]", "", "   ", "CGIHelp=yes"}, "yes", 1, 1},
    {{"[Config]", "CGIHelp=yes", "CGIHelp=no"}, "yes", 1, 1},
    {{"[Config", "CGIHelp=yes"}, nullptr, 0, 0},
    {{"[Config]]", "CGIHelp=yes"}, "yes", 1, 1},
    {{"[\tConfig\t]", "CGIHelp=yes"}, "yes", 1, 1},
    {{"[Configs]", "CGIHelp=yes"}, nullptr, 0, 0},
    {{"[Config] trailing words", "CGIHelp=yes"}, "yes", 1, 1},
    {{"[Config]", " [Other]", "CGIHelp=yes"}, "yes", 1, 1},
    {{}, nullptr, 0, 0},
};

// Each case runs with LF and with CRLF line ends and must give the same results. The cases show
// the rules: names match in any case, and a section header must start in column 0 but may pad its
// name with spaces or tabs and carry text after ']'. A key may follow spaces only (a tab or ';'
// hides it) and must be followed directly by '='. The first match wins, and the search ends at the
// next header, even one repeating the section name.
TEST(IniReader, ReadsTheCgiHelpSwitchWithEitherLineEnd) {
    ScratchFolder scratch;
    for (const std::string end : {"\n", "\r\n"}) {
        for (const IniCase& c : kConfigCases) {
            // In values, a ';' and everything after it are dropped, together with the whitespace
            // on both sides of what remains. Without a ';', only trailing spaces are trimmed, so a
            // leading space and a trailing tab stay.
            const std::string text = Lines(c.lines, end);
            const std::string path = scratch.Write("zendal.ini", text);
            const char* value = IniReadValue(path.c_str(), "Config", "CGIHelp");
            if (c.value == nullptr) {
                EXPECT_EQ(value, nullptr) << testing::PrintToString(text);
            } else {
                ASSERT_NE(value, nullptr) << testing::PrintToString(text);
                EXPECT_STREQ(value, c.value) << testing::PrintToString(text);
            }
            // boolean starts at -1, so the check shows that IniReadBool stores 0 even when nothing
            // is found.
            int boolean = -1;
            EXPECT_EQ(IniReadBool(path.c_str(), "Config", "CGIHelp", &boolean), c.found)
                << testing::PrintToString(text);
            EXPECT_EQ(boolean, c.boolean) << testing::PrintToString(text);
        }
    }
}

// The last line is read even without a line end.
TEST(IniReader, LastLineNeedsNoLineEnd) {
    ScratchFolder scratch;
    const std::string path = scratch.Write("zendal.ini", "[Config]\r\nCGIHelp=yes");
    EXPECT_STREQ(IniReadValue(path.c_str(), "Config", "CGIHelp"), "yes");
}

TEST(IniReader, StrayLineEndsAreStripped) {
    ScratchFolder scratch;
    const struct {
        std::string text;
        const char* value;
    } cases[] = {
        {"[Config]\r\r\nCGIHelp=yes\r\r\n", "yes"},
        {"[Config]  \r\nCGIHelp=yes  \r\n", "yes"},
        // Spaces are trimmed before the line end and once after it, not
        // between CRs.
        {"[Config] \r \r\nCGIHelp=yes \r \r\n", "yes \r"},
        {"\r\n\r\n[Config]\r\n\r\nCGIHelp=yes\r\n", "yes"},
        {"[Config]\rCGIHelp=yes\r", nullptr},  // a lone CR ends no line
        // LF CR leaves the CR at the start of the next line, which then
        // matches no key.
        {"[Config]\n\rCGIHelp=yes\n\r", nullptr},
    };
    // A null expectation means the key must not be found at all.
    for (const auto& c : cases) {
        const std::string path = scratch.Write("zendal.ini", c.text);
        const char* value = IniReadValue(path.c_str(), "Config", "CGIHelp");
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << testing::PrintToString(c.text);
        } else {
            ASSERT_NE(value, nullptr) << testing::PrintToString(c.text);
            EXPECT_STREQ(value, c.value) << testing::PrintToString(c.text);
        }
    }
}

// Lines are read 255 bytes at a time, and each piece is parsed as a line of its own. 255 x's put
// the key at the start of the second piece, while 254 leave one x in front of it, so it matches
// nothing. Long blank or junk lines before the section do no harm.
TEST(IniReader, LongLinesAreReadIn255BytePieces) {
    ScratchFolder scratch;
    const struct {
        std::string text;
        const char* value;
    } cases[] = {
        // The piece after the first 255 bytes counts as a line of its own.
        {"[Config]\n" + std::string(255, 'x') + "CGIHelp=yes\n", "yes"},
        {"[Config]\n" + std::string(254, 'x') + "CGIHelp=yes\n", nullptr},
        {"[Config]\n" + std::string(600, ' ') + "\nCGIHelp=yes\n", "yes"},
        {std::string(1000, 'y') + "\n[Config]\nCGIHelp=true\n", "true"},
    };
    for (const auto& c : cases) {
        const std::string path = scratch.Write("zendal.ini", c.text);
        const char* value = IniReadValue(path.c_str(), "Config", "CGIHelp");
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.value);
        }
    }
    // A value longer than a piece keeps what fits in the piece: 255 bytes
    // less "CGIHelp=".
    const std::string path = scratch.Write("zendal.ini", "[Config]\nCGIHelp=" + std::string(1000, 'v') + "\n");
    const char* value = IniReadValue(path.c_str(), "Config", "CGIHelp");
    ASSERT_NE(value, nullptr);
    // The value keeps 255 − 8 = 247 bytes, the rest of the first piece after the 8 characters of
    // "CGIHelp=".
    EXPECT_EQ(std::string(value), std::string(255 - 8, 'v'));
}

// A NUL byte ends the value, so "y" comes back rather than "yes".
TEST(IniReader, BytesOfAnyValueAreReadSafely) {
    ScratchFolder scratch;
    std::string text = "[Config]\nCGIHelp=y";
    text += '\0';
    text += "es\n";
    std::string path = scratch.Write("zendal.ini", text);
    EXPECT_STREQ(IniReadValue(path.c_str(), "Config", "CGIHelp"), "y");

    std::string noise;
    // Because 131 is odd, (i·131 + 7) mod 256 runs through every byte value in each block of 256,
    // so NUL, CR and LF all appear among the noise.
    for (int i = 0; i < 5000; ++i) {
        noise += static_cast<char>((i * 131 + 7) % 256);
    }
    // Noise before the header does not stop the search for the section.
    path = scratch.Write("zendal.ini", noise + "\n[Config]\nCGIHelp=1\n");
    EXPECT_STREQ(IniReadValue(path.c_str(), "Config", "CGIHelp"), "1");
    path = scratch.Write("zendal.ini", "[Config]\n" + noise);
    // Noise after the header only has to be read without failing; the result is not checked.
    IniReadValue(path.c_str(), "Config", "CGIHelp");
}

// Any section and key go through the same lookup. Names match in any case, a trailing comment is
// cut along with the spaces before it, and an empty value comes back as an empty string rather
// than null. Leading spaces are kept, and keys are found only within their own section.
TEST(IniReader, OtherSectionsAndKeysAreFoundTheSameWay) {
    ScratchFolder scratch;
    const std::string path = scratch.Write(
        "other.ini", Lines({"[Config]", "CGIHelp=no", "[Paths]", "Digits=C:\\web\\digits ; beside the program",
                            "Empty=", "Spaced=  two words  "},
                           "\r\n"));
    EXPECT_STREQ(IniReadValue(path.c_str(), "paths", "DIGITS"), "C:\\web\\digits");
    EXPECT_STREQ(IniReadValue(path.c_str(), "Paths", "Empty"), "");
    EXPECT_STREQ(IniReadValue(path.c_str(), "Paths", "Spaced"), "  two words");
    EXPECT_EQ(IniReadValue(path.c_str(), "Paths", "CGIHelp"), nullptr);
    EXPECT_EQ(IniReadValue(path.c_str(), "Config", "Digits"), nullptr);
}

// A null or empty file name, section or key, and a missing file, all give null.
TEST(IniReader, MissingOrEmptyArgumentsGiveNothing) {
    ScratchFolder scratch;
    const std::string path = scratch.Write("zendal.ini", "[Config]\nCGIHelp=yes\n");
    const char* p = path.c_str();
    EXPECT_EQ(IniReadValue(nullptr, "Config", "CGIHelp"), nullptr);
    EXPECT_EQ(IniReadValue("", "Config", "CGIHelp"), nullptr);
    EXPECT_EQ(IniReadValue(p, nullptr, "CGIHelp"), nullptr);
    EXPECT_EQ(IniReadValue(p, "", "CGIHelp"), nullptr);
    EXPECT_EQ(IniReadValue(p, "Config", nullptr), nullptr);
    EXPECT_EQ(IniReadValue(p, "Config", ""), nullptr);
    EXPECT_EQ(IniReadValue(scratch.Name("absent.ini").c_str(), "Config", "CGIHelp"), nullptr);

    int boolean = -1;
    // IniReadBool stores 0 when it fails. It accepts a null destination and still returns whether
    // a value was found.
    EXPECT_EQ(IniReadBool(nullptr, "Config", "CGIHelp", &boolean), 0);
    EXPECT_EQ(boolean, 0);
    boolean = -1;
    EXPECT_EQ(IniReadBool("", "Config", "CGIHelp", &boolean), 0);
    EXPECT_EQ(boolean, 0);
    EXPECT_EQ(IniReadBool(p, "Config", "CGIHelp", nullptr), 1);
}

// A name with backslash separators still reaches conf/zendal.ini on this system.
TEST(IniReader, BackslashNamesReachTheFile) {
    ScratchFolder scratch;
    scratch.MakeFolder("conf");
    scratch.Write("conf/zendal.ini", "[Config]\nCGIHelp=no\n");
    const std::string name = scratch.Path().string() + "\\conf\\zendal.ini";
    int boolean = -1;
    EXPECT_EQ(IniReadBool(name.c_str(), "Config", "CGIHelp", &boolean), 1);
    EXPECT_EQ(boolean, 0);
}

TEST(IniReader, EntriesThatAreNoRegularFileGiveNoValueAtOnce) {
    // A folder can never be read, and a device may never end: both give no
    // value without waiting for the file to become free.
    ScratchFolder scratch;
    // A folder named like the file, even one holding a valid file, must give nothing.
    scratch.MakeFolder("zendal.ini");
    scratch.Write("zendal.ini/inner", "[Config]\nCGIHelp=yes\n");
    int boolean = -1;
    EXPECT_EQ(IniReadValue(scratch.Name("zendal.ini").c_str(), "Config", "CGIHelp"), nullptr);
    EXPECT_EQ(IniReadBool(scratch.Name("zendal.ini").c_str(), "Config", "CGIHelp", &boolean), 0);
    EXPECT_EQ(boolean, 0);

    for (const char* device : {"/dev/zero", "/dev/null"}) {
        if (!std::filesystem::exists(device)) {
            continue;
        }
        // device + 5 skips "/dev/", giving names such as device-zero.ini.
        const std::string link = scratch.Name(std::string("device-") + (device + 5) + ".ini");
        std::filesystem::create_symlink(device, link);
        EXPECT_EQ(IniReadValue(link.c_str(), "Config", "CGIHelp"), nullptr) << device;
    }

    // A named pipe would block the open until some writer came.
    const std::string pipe = scratch.Name("pipe.ini");
    // The pipe is made through the shell, and its check runs only if mkfifo succeeded.
    if (std::system(("mkfifo '" + pipe + "' 2>/dev/null").c_str()) == 0) {
        EXPECT_EQ(IniReadValue(pipe.c_str(), "Config", "CGIHelp"), nullptr);
    }

    // A link to a regular file is read as that file.
    const std::string real = scratch.Write("real.ini", "[Config]\nCGIHelp=true\n");
    std::filesystem::create_symlink(real, scratch.Name("linked.ini"));
    EXPECT_STREQ(IniReadValue(scratch.Name("linked.ini").c_str(), "Config", "CGIHelp"), "true");
}

// IniReadValue returns a pointer into one shared buffer, and the next lookup clears it. An earlier
// result therefore reads as empty afterwards and must be copied before another call.
TEST(IniReader, EachLookupClearsTheSharedResult) {
    ScratchFolder scratch;
    const std::string path = scratch.Write("zendal.ini", "[Config]\nCGIHelp=yes\n");
    const char* first = IniReadValue(path.c_str(), "Config", "CGIHelp");
    ASSERT_STREQ(first, "yes");
    EXPECT_EQ(IniReadValue(path.c_str(), "Config", "Other"), nullptr);
    EXPECT_STREQ(first, "");
}

}  // namespace
