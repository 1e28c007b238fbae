// The query string store, fed through a real QUERY_STRING.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/query_items.h"

namespace {

// Sets QUERY_STRING (or removes it for a null text) for one test and removes
// it afterwards, leaving the store empty for the next test.
class QueryStringScope {
public:
    explicit QueryStringScope(const char* query) { Set(query); }
    ~QueryStringScope() {
        unsetenv("QUERY_STRING");
        LoadQueryItems();
    }
    static void Set(const char* query) {
        if (query == nullptr) {
            unsetenv("QUERY_STRING");
        } else {
            setenv("QUERY_STRING", query, 1);
        }
    }
};

std::vector<std::string> HeldItems() {
    std::vector<std::string> held;
    for (int i = 1; i <= QueryItemCount(); ++i) {
        held.emplace_back(QueryItemAt(i));
    }
    return held;
}

std::string Joined(int count, const std::string& item) {
    std::string query;
    for (int i = 0; i < count; ++i) {
        query += (i == 0 ? "" : "&") + item + std::to_string(i + 1);
    }
    return query;
}

struct SplitCase {
    std::string query;
    std::vector<std::string> items;
};

TEST(QueryItems, SplitsAtAmpersandsAsTheyArrive) {
    const std::string long300(300, 'x');
    const std::string long256(256, 'x');
    const SplitCase cases[] = {
        {"a&&b", {"a", "", "b"}},
        {"a&", {"a"}},
        {"&a", {"", "a"}},
        {"&", {""}},
        {"&&", {"", ""}},
        {"date&unit=weeks", {"date", "unit=weeks"}},
        {"a+b%20c", {"a+b%20c"}},
        {"Style=RED&x=%41", {"Style=RED", "x=%41"}},
        {" 2019/12/25 ", {" 2019/12/25 "}},
        // Only an item followed by '&' is cut; the last one is kept whole.
        {long300 + "&b", {long256, "b"}},
        {"a&" + long300, {"a", long300}},
        {long300 + "&", {long256}},
        {std::string(256, 'y') + "&z", {std::string(256, 'y'), "z"}},
    };
    for (const SplitCase& c : cases) {
        QueryStringScope scope(c.query.c_str());
        EXPECT_EQ(LoadQueryItems(), static_cast<int>(c.items.size())) << c.query;
        EXPECT_EQ(HeldItems(), c.items) << c.query;
    }
}

TEST(QueryItems, HoldsAtMost255Items) {
    struct {
        std::string query;
        int count;
        const char* lastHeld;
    } cases[] = {
        {Joined(300, "i"), 255, "i255"},
        {Joined(255, "i"), 255, "i255"},
        {Joined(255, "i") + "&", 255, "i255"},
        {Joined(254, "i") + "&", 254, "i254"},
        {Joined(256, "i"), 255, "i255"},
    };
    for (const auto& c : cases) {
        QueryStringScope scope(c.query.c_str());
        EXPECT_EQ(LoadQueryItems(), c.count);
        EXPECT_STREQ(QueryItemAt(c.count), c.lastHeld);
        EXPECT_EQ(QueryItemAt(c.count + 1), nullptr);
    }
}

TEST(QueryItems, PositionsOutsideTheItemsGiveNull) {
    QueryStringScope scope("a&b");
    ASSERT_EQ(LoadQueryItems(), 2);
    for (int position : {-1000, -1, 0, 3, 256, 100000}) {
        EXPECT_EQ(QueryItemAt(position), nullptr) << position;
    }
    EXPECT_STREQ(QueryItemAt(1), "a");
    EXPECT_STREQ(QueryItemAt(2), "b");
}

TEST(QueryItems, OptionsMatchWhenTheItemNameIsAPrefixOfTheAskedName) {
    struct {
        const char* query;
        const char* name;
        const char* value;  // null: no option
    } cases[] = {
        {"2019/12/25&unit=weeks", "unit", "weeks"},
        {"x&UNIT=Weeks", "unit", "Weeks"},
        {"x&un=weeks", "unit", "weeks"},
        {"x&u=weeks", "UNIT", "weeks"},
        {"x&units=weeks", "unit", nullptr},
        {"x&unix=weeks", "unit", nullptr},
        {"a=1&a=2", "a", "1"},
        {"x=1=2", "x", "1=2"},
        {"unit=", "unit", ""},
        {"=red", "style", "red"},
        {"=red", "unit", "red"},
        {"=red", "", "red"},
        {"a=1", "", nullptr},
        {"style%3Dred", "style", nullptr},
        {"style", "style", nullptr},
        {"date&style=a%2Fb", "style", "a%2Fb"},
        {"date&unit=weeks&style=red", "style", "red"},
        {"style=red&style=blue", "STYLE", "red"},
        // Only A-Z are folded: bytes 0x20 apart elsewhere stay different.
        {"st\xC9le=x", "st\xE9le", nullptr},
        {"st_le=x", "st\x7Fle", nullptr},
        {"a b=x", "a b", "x"},
    };
    for (const auto& c : cases) {
        QueryStringScope scope(c.query);
        LoadQueryItems();
        const char* value = QueryOption(c.name);
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << c.query << " / " << c.name;
        } else {
            ASSERT_NE(value, nullptr) << c.query << " / " << c.name;
            EXPECT_STREQ(value, c.value) << c.query << " / " << c.name;
        }
    }
    QueryStringScope scope("unit=weeks");
    EXPECT_EQ(QueryOption(nullptr), nullptr);
}

TEST(QueryItems, OptionValuesPointIntoTheStoredItems) {
    QueryStringScope scope("date&style=red");
    LoadQueryItems();
    EXPECT_EQ(QueryOption("style"), QueryItemAt(2) + 6);
}

TEST(QueryItems, AbsentOrEmptyQueryGivesNothingWhateverIsAsked) {
    for (const char* query : {static_cast<const char*>(nullptr), ""}) {
        QueryStringScope scope(query);
        EXPECT_EQ(LoadQueryItems(), 0);
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(QueryItemAt(1), nullptr);
            EXPECT_EQ(QueryOption("unit"), nullptr);
            EXPECT_EQ(QueryOption(""), nullptr);
            EXPECT_EQ(QueryItemCount(), 0);
        }
    }
}

TEST(QueryItems, GettersLoadWhileNoLoadHasFoundAnItem) {
    QueryStringScope scope(nullptr);
    EXPECT_EQ(LoadQueryItems(), 0);
    EXPECT_EQ(QueryItemCount(), 0);
    QueryStringScope::Set("x=1&y");
    EXPECT_EQ(QueryItemCount(), 0);  // counting does not load
    EXPECT_STREQ(QueryOption("x"), "1");
    EXPECT_EQ(QueryItemCount(), 2);

    QueryStringScope::Set(nullptr);
    EXPECT_EQ(LoadQueryItems(), 0);
    QueryStringScope::Set("first");
    EXPECT_STREQ(QueryItemAt(1), "first");
}

TEST(QueryItems, HeldItemsStayUntilTheNextExplicitLoad) {
    QueryStringScope scope("a=1&b");
    ASSERT_EQ(LoadQueryItems(), 2);
    QueryStringScope::Set("c=3");
    EXPECT_STREQ(QueryItemAt(1), "a=1");
    EXPECT_STREQ(QueryOption("a"), "1");
    EXPECT_EQ(QueryOption("c"), nullptr);

    EXPECT_EQ(LoadQueryItems(), 1);
    EXPECT_EQ(HeldItems(), std::vector<std::string>{"c=3"});

    // A load that finds nothing empties the store.
    QueryStringScope::Set("");
    EXPECT_EQ(LoadQueryItems(), 0);
    EXPECT_EQ(QueryItemCount(), 0);
    EXPECT_EQ(QueryItemAt(1), nullptr);
}

TEST(QueryItems, ReloadingManyTimesKeepsOnlyTheLatestItems) {
    // Under the leak checker this shows that replaced items are released.
    const std::string wide = Joined(255, std::string(300, 'w'));
    QueryStringScope scope(wide.c_str());
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(LoadQueryItems(), 255);
    }
    EXPECT_EQ(std::string(QueryItemAt(1)), std::string(256, 'w'));
    EXPECT_EQ(std::string(QueryItemAt(255)), std::string(300, 'w') + "255");
}

TEST(QueryItems, AVeryLongQueryIsSplitWithoutLoss) {
    std::string query = "2019/12/25&style=" + std::string(1 << 20, 's');
    QueryStringScope scope(query.c_str());
    ASSERT_EQ(LoadQueryItems(), 2);
    EXPECT_EQ(strlen(QueryOption("style")), static_cast<size_t>(1 << 20));
}

}  // namespace
