// The command-line words of a search query, as a server that follows the
// CGI convention passes them, and the digit folder a CGI run chooses.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/paths.h"
#include "cgi/search_words.h"
#include "scratch_folder.h"

namespace {

struct WordsCase {
    const char* query;
    std::vector<std::string> words;
};

TEST(SearchWords, SplitAtPlusAndDecodeEachWord) {
    const WordsCase cases[] = {
        {"random", {"random"}},
        {"12/25", {"12/25"}},
        {"12%2F25", {"12/25"}},
        {"2019/12/25+x", {"2019/12/25", "x"}},
        // A '+' splits; an encoded one is part of its word.
        {"a%2Bb+c", {"a+b", "c"}},
        {"a++b", {"a", "", "b"}},
        {"+", {"", ""}},
        {"a+", {"a", ""}},
        {"%20date", {" date"}},
        // '%00' ends its word; the next word is whole.
        {"ab%00cd+ef", {"ab", "ef"}},
        // An encoded '=' keeps the query a search string.
        {"a%3Db", {"a=b"}},
        // A query with an unencoded '=' is no search string.
        {"a=b", {}},
        {"2019/12/25&unit=weeks", {}},
        {"", {}},
    };
    for (const WordsCase& c : cases) {
        EXPECT_EQ(SearchWords(c.query), c.words) << "query '" << c.query << "'";
        EXPECT_EQ(IsSearchString(c.query), !c.words.empty()) << "query '" << c.query << "'";
    }
    EXPECT_TRUE(SearchWords(nullptr).empty());
    EXPECT_FALSE(IsSearchString(nullptr));
}

TEST(SearchWords, AFloodOfPlusSignsIsBounded) {
    std::string query(100000, '+');
    EXPECT_EQ(SearchWords(query.c_str()).size(), static_cast<size_t>(MAX_SEARCH_WORDS));
}

TEST(SearchCommandLine, StartsWithTheProgramAndEndsWithNull) {
    SearchCommandLine line("/srv/cgi-bin/zendal", "12/25+x");
    ASSERT_EQ(line.Argc(), 3);
    EXPECT_STREQ(line.Argv()[0], "/srv/cgi-bin/zendal");
    EXPECT_STREQ(line.Argv()[1], "12/25");
    EXPECT_STREQ(line.Argv()[2], "x");
    EXPECT_EQ(line.Argv()[3], nullptr);

    SearchCommandLine none(nullptr, "a=b");
    ASSERT_EQ(none.Argc(), 1);
    EXPECT_STREQ(none.Argv()[0], "");
    EXPECT_EQ(none.Argv()[1], nullptr);
}

TEST(FindDigitFolder, PrefersTheDigitsBesideTheStartedName) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch.Path() / "digits");
    std::string program = scratch.Name("zendal");
    char folder[PATH_BUFFER_SIZE];
    size_t shownFrom = 99;
    ASSERT_TRUE(FindDigitFolder(program.c_str(), folder, &shownFrom));
    EXPECT_EQ(std::string(folder), scratch.Path().string() + "\\digits\\");
    EXPECT_STREQ(folder + shownFrom, "digits\\");
}

TEST(FindDigitFolder, NamesTheFirstPlaceWhenNoneExists) {
    ScratchFolder scratch;
    std::string program = scratch.Name("zendal");
    char folder[PATH_BUFFER_SIZE];
    size_t shownFrom = 99;
    FindDigitFolder(program.c_str(), folder, &shownFrom);
    // The unit test runner has no digits beside it, nor an installed layout,
    // unless the build folder holds them; either way the name ends in digits.
    EXPECT_STREQ(folder + shownFrom, "digits\\");
    EXPECT_EQ(folder[strlen(folder) - 1], '\\');
}

TEST(FindDigitFolder, ABareNameLooksInTheCurrentFolderFirst) {
    char folder[PATH_BUFFER_SIZE];
    size_t shownFrom = 99;
    FindDigitFolder("zendal", folder, &shownFrom);
    EXPECT_STREQ(folder + shownFrom, "digits\\");
}

TEST(FindDigitFolder, AnOverlongProgramPathStaysInTheBuffer) {
    char folder[PATH_BUFFER_SIZE];
    for (size_t length : {250u, 251u, 252u, 253u, 254u, 255u, 300u}) {
        std::string program = "/" + std::string(length, 'a') + "/zendal";
        memset(folder, 'x', sizeof folder);
        size_t shownFrom = 0;
        FindDigitFolder(program.c_str(), folder, &shownFrom);
        ASSERT_LE(strlen(folder), static_cast<size_t>(MAX_PATH_LENGTH)) << length;
        EXPECT_LE(shownFrom, strlen(folder)) << length;
    }
}

}  // namespace
