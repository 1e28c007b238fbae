// Whatever a request puts into the style option, the picture names built from
// the cleaned style folder stay inside the digit folder.
//
// A style text is cleaned as the entry does it: cut to fit the 261-byte
// style buffer with room for the separator, SanitiseStylePath, then
// AppendSeparator with a backslash. The picture name is digitFolder +
// styleFolder + "0.bmp". It must keep these properties:
//   - the style folder is empty or ends in a backslash, holds no slash and no
//     ':' (which could name a drive or a data stream on Windows), and is no
//     longer than the text given;
//   - no piece of the style part is made only of dots and spaces;
//   - resolving the name as POSIX does (backslashes read as slashes) and as
//     Windows path normalisers do (either separator; trailing dots and spaces
//     of a piece dropped all at once, or one trailing dot at a time) never
//     climbs above the digit folder.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/paths.h"
#include "util/strings.h"

namespace {

const char* const kDigitFolders[] = {
    "C:\\web\\cgi-bin\\digits\\",
    "digits\\",
    "/usr/lib/cgi-bin/digits\\",
};

std::vector<std::string> SplitAt(const std::string& text, const char* separators) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (strchr(separators, c) != nullptr) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

bool OnlyDotsAndSpaces(const std::string& piece) {
    return !piece.empty() && piece.find_first_not_of(". ") == std::string::npos;
}

// The ways a normaliser may read one piece of a path.
std::vector<std::string> Readings(const std::string& piece, bool windows) {
    std::vector<std::string> readings = {piece};
    if (windows) {
        size_t keep = piece.find_last_not_of(". ");
        readings.push_back(keep == std::string::npos ? "" : piece.substr(0, keep + 1));
        std::string oneDot = piece;
        if (!oneDot.empty() && oneDot.back() == '.') {
            oneDot.pop_back();
        }
        readings.push_back(oneDot);
        size_t noSpaces = piece.find_last_not_of(' ');
        readings.push_back(noSpaces == std::string::npos ? "" : piece.substr(0, noSpaces + 1));
    }
    return readings;
}

// What one piece does to the depth: -1 when any reading makes it the parent,
// 0 when one makes it the folder itself, +1 for a sub-folder.
int Step(const std::string& piece, bool windows) {
    bool same = false;
    for (const std::string& reading : Readings(piece, windows)) {
        if (reading == "..") {
            return -1;
        }
        same = same || reading.empty() || reading == ".";
    }
    return same ? 0 : 1;
}

// How many folders above its start a relative name climbs at its highest;
// 0 when it never leaves.
int Climb(const std::string& relative, bool windows) {
    std::string name = relative;
    if (!windows) {
        for (char& c : name) {
            if (c == '\\') {
                c = '/';
            }
        }
    }
    int depth = 0;
    int lowest = 0;
    for (const std::string& piece : SplitAt(name, windows ? "\\/" : "/")) {
        depth += Step(piece, windows);
        lowest = depth < lowest ? depth : lowest;
    }
    return -lowest;
}

// Empty when the style text passes, else what went wrong.
std::string CheckStyle(const std::string& styleText) {
    // The cleaning alone, on a heap copy of exactly the text's size, so that
    // a write past its end shows under the address checker.
    const std::string cut = styleText.substr(0, MAX_PATH_LENGTH - 1);
    char* exact = static_cast<char*>(malloc(cut.size() + 1));
    memcpy(exact, cut.c_str(), cut.size() + 1);
    SanitiseStylePath(exact);
    const std::string cleaned = exact;
    free(exact);

    char styleFolder[PATH_BUFFER_SIZE] = {};
    CopyN(styleFolder, styleText.c_str(), MAX_PATH_LENGTH - 1);
    SanitiseStylePath(styleFolder);
    if (cleaned != styleFolder) {
        return "cleaning depends on the buffer";
    }
    AppendSeparator(styleFolder, '\\');
    const std::string style = styleFolder;

    if (style.size() > cut.size() + 1 || style.size() > static_cast<size_t>(MAX_PATH_LENGTH)) {
        return "style folder grew: '" + style + "'";
    }
    if (!style.empty() && style.back() != '\\') {
        return "style folder does not end in a backslash: '" + style + "'";
    }
    if (style.find_first_of(":/") != std::string::npos) {
        return "style folder holds ':' or '/': '" + style + "'";
    }
    for (const std::string& piece : SplitAt(style, "\\")) {
        if (OnlyDotsAndSpaces(piece)) {
            return "dot piece '" + piece + "' in '" + style + "'";
        }
    }
    for (const char* digitFolder : kDigitFolders) {
        const std::string name = std::string(digitFolder) + style + "0.bmp";
        if (name.compare(0, strlen(digitFolder), digitFolder) != 0) {
            return "digit folder changed";
        }
        const std::string relative = name.substr(strlen(digitFolder));
        for (bool windows : {false, true}) {
            if (Climb(relative, windows) > 0) {
                return std::string("leaves the digit folder (") + (windows ? "Windows" : "POSIX") + "): '" + name + "'";
            }
        }
    }
    return "";
}

TEST(StylePathProperty, CheckerCatchesNamesThatLeave) {
    // The checker itself must see an escape when there is one.
    EXPECT_GT(Climb("..\\0.bmp", true), 0);
    EXPECT_GT(Climb("../0.bmp", false), 0);
    EXPECT_GT(Climb("a\\..\\..\\0.bmp", false), 0);
    EXPECT_GT(Climb(".. \\0.bmp", true), 0);
    EXPECT_GT(Climb("...\\0.bmp", true), 0);
    EXPECT_EQ(Climb("a\\..\\0.bmp", true), 0);
    EXPECT_EQ(Climb("\\\\x\\.\\0.bmp", true), 0);
    EXPECT_EQ(Climb("..x\\0.bmp", true), 0);
}

TEST(StylePathProperty, KnownAttacksStayInside) {
    const std::string attacks[] = {
        "..", "../..", "..\\..\\..\\windows", "%2e%2e", "%2E%2E%2F%2E%2E%2F", "%2e%2e%5c", ".%2e/", "%2e./",
        "....//....//", "..././", ".../", "...\\", ". ./", ".. /", "%2e%2e%20/", "%20..%20/", "..%00/", "..%09/",
        "..%0a/", "..+/", "+..", "..%2", "..%", "%252e%252e%252f", "%%32%65%%32%65/", "..%c0%af", "..%ef%bc%8f",
        "C:", "C:\\", "C:/windows", "c%3a", "C%3A%5C", "\\\\server\\share", "%5C%5C?%5CC:", "//server/share",
        "/etc/passwd", "%2Fetc%2Fpasswd", "red:stream", ".:", "..:", ":..", "red/../../x", "red\\..\\..",
        std::string(300, '.'), std::string(300, '.') + "/", std::string(258, '.') + "/x",
        std::string(257, 'a') + "/..", std::string(259, 'a') + "..", "a/" + std::string(258, '.'),
    };
    for (const std::string& attack : attacks) {
        EXPECT_EQ(CheckStyle(attack), "") << "style " << testing::PrintToString(attack);
    }
}

// A style text from pieces chosen to build dots, separators and their
// encodings in every combination, with some bytes of any value.
std::string RandomStyle(std::mt19937& random) {
    static const char* const kTokens[] = {
        ".", "..", "...", "/", "\\", "%2e", "%2E", "%2f", "%2F", "%5c", "%5C", "%3a", "%3A", ":", " ", "+",
        "%20", "%00", "%09", "%", "%%", "%2", "%25", "a", "C", "red", "../", "..\\", "./", ".\\", "%2e%2e%2f",
        "\t", "%c0%ae", "%e2%80%a4",
    };
    constexpr int kTokenCount = sizeof kTokens / sizeof kTokens[0];
    std::uniform_int_distribution<int> pieces(0, 40);
    std::uniform_int_distribution<int> choice(0, kTokenCount + 2);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> run(1, 300);
    std::string text;
    for (int n = pieces(random); n > 0; --n) {
        int pick = choice(random);
        if (pick < kTokenCount) {
            text += kTokens[pick];
        } else if (pick == kTokenCount) {
            text += static_cast<char>(byte(random));
        } else if (pick == kTokenCount + 1) {
            text += std::string(static_cast<size_t>(run(random)), '.');
        } else {
            text += "%" + std::string(1, "0123456789abcdefABCDEFxz%"[byte(random) % 25]) +
                    std::string(1, "0123456789abcdefABCDEFxz%"[byte(random) % 25]);
        }
    }
    return text;
}

TEST(StylePathProperty, NoStyleTextLeavesTheDigitFolder) {
    std::mt19937 random(20190722);
    for (int i = 0; i < 40000; ++i) {
        const std::string style = RandomStyle(random);
        const std::string failure = CheckStyle(style);
        ASSERT_EQ(failure, "") << "case " << i << ", style " << testing::PrintToString(style);
    }
}

TEST(StylePathProperty, RandomBytesLeaveNoDotPieces) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 400);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> likely(0, 3);
    for (int i = 0; i < 20000; ++i) {
        std::string style;
        for (int n = length(random); n > 0; --n) {
            // Half the bytes from the ones that matter, half from anywhere.
            style += likely(random) < 2 ? "./\\%2eE5cC: "[byte(random) % 12] : static_cast<char>(byte(random));
        }
        const std::string failure = CheckStyle(style);
        ASSERT_EQ(failure, "") << "case " << i << ", style " << testing::PrintToString(style);
    }
}

}  // namespace
