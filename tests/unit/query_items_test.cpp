// The query string store: one request's items and options.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cgi/query_items.h"

namespace {

// Collects the held items by asking for positions 1 through QueryItemCount in turn. Positions are
// 1-based, as QueryItemAt takes them. The result lets a test compare the whole store with one
// expected vector.
std::vector<std::string> HeldItems(const QueryItems& store) {
    std::vector<std::string> held;
    for (int i = 1; i <= QueryItemCount(store); ++i) {
        held.emplace_back(QueryItemAt(store, i));
    }
    return held;
}

// Builds count items joined by '&', each the given text followed by its 1-based index. For
// example, Joined(3, "i") gives "i1&i2&i3", so each item names its own position.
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

// Items are kept byte for byte, with no decoding of '+' or '%xx'. An empty item before or between
// ampersands is held, but nothing follows a final '&'. An item longer than 256 bytes is cut to 256
// only when an '&' comes after it.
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
        QueryItems store;
        // LoadQueryItems returns how many items it stored, so the count is checked apart from the
        // items themselves.
        EXPECT_EQ(LoadQueryItems(store, c.query.c_str()), static_cast<int>(c.items.size())) << c.query;
        EXPECT_EQ(HeldItems(store), c.items) << c.query;
    }
}

// Items past the 255th are dropped. A trailing '&' adds no empty item, so Joined(254) + "&" still
// holds 254 items ending in "i254".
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
        QueryItems store;
        EXPECT_EQ(LoadQueryItems(store, c.query.c_str()), c.count);
        // The last held item sits at position count, and the next position already gives null.
        EXPECT_STREQ(QueryItemAt(store, c.count), c.lastHeld);
        EXPECT_EQ(QueryItemAt(store, c.count + 1), nullptr);
    }
}

// Position 256, one past the item limit, gives null here just as 3 does, since only two items are
// held.
TEST(QueryItems, PositionsOutsideTheItemsGiveNull) {
    QueryItems store;
    ASSERT_EQ(LoadQueryItems(store, "a&b"), 2);
    for (int position : {-1000, -1, 0, 3, 256, 100000}) {
        EXPECT_EQ(QueryItemAt(store, position), nullptr) << position;
    }
    EXPECT_STREQ(QueryItemAt(store, 1), "a");
    EXPECT_STREQ(QueryItemAt(store, 2), "b");
}

// An item with '=' is an option whose name is the text before its first '='. It matches when that
// name is a prefix of the asked name, with A-Z folded to a-z. So "un" matches "unit", but "units"
// and "unix" do not. An empty name, as in "=red", matches any asked name, even "". The first
// matching item wins, and its value is everything after the first '='.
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
        QueryItems store;
        LoadQueryItems(store, c.query);
        const char* value = QueryOption(store, c.name);
        // A null expected value means no item may match.
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << c.query << " / " << c.name;
        } else {
            // ASSERT stops the case here, so EXPECT_STREQ never compares a null pointer.
            ASSERT_NE(value, nullptr) << c.query << " / " << c.name;
            EXPECT_STREQ(value, c.value) << c.query << " / " << c.name;
        }
    }
    QueryItems store;
    LoadQueryItems(store, "unit=weeks");
    // A null asked name matches nothing, even though "unit" would match any name beginning "unit".
    EXPECT_EQ(QueryOption(store, nullptr), nullptr);
}

TEST(QueryItems, OptionValuesPointIntoTheStoredItems) {
    QueryItems store;
    LoadQueryItems(store, "date&style=red");
    // The value is not copied. It points 6 bytes into the second item, just past "style=".
    EXPECT_EQ(QueryOption(store, "style"), QueryItemAt(store, 2) + 6);
}

TEST(QueryItems, AbsentOrEmptyQueryGivesNothingWhateverIsAsked) {
    // A null pointer and an empty string both count as no query at all.
    for (const char* query : {static_cast<const char*>(nullptr), ""}) {
        QueryItems store;
        EXPECT_EQ(LoadQueryItems(store, query), 0);
        // Asking three times shows that lookups on an empty store leave it empty.
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(QueryItemAt(store, 1), nullptr);
            EXPECT_EQ(QueryOption(store, "unit"), nullptr);
            EXPECT_EQ(QueryOption(store, ""), nullptr);
            EXPECT_EQ(QueryItemCount(store), 0);
        }
    }
}

TEST(QueryItems, AStoreNeverLoadedHoldsNothing) {
    QueryItems store;
    EXPECT_EQ(QueryItemCount(store), 0);
    EXPECT_EQ(QueryItemAt(store, 1), nullptr);
    EXPECT_EQ(QueryOption(store, "unit"), nullptr);
}

TEST(QueryItems, HeldItemsStayUntilTheNextLoadOfTheSameStore) {
    QueryItems first;
    ASSERT_EQ(LoadQueryItems(first, "a=1&b"), 2);
    // Another request's store does not touch this one.
    QueryItems second;
    ASSERT_EQ(LoadQueryItems(second, "c=3"), 1);
    EXPECT_STREQ(QueryItemAt(first, 1), "a=1");
    EXPECT_STREQ(QueryOption(first, "a"), "1");
    EXPECT_EQ(QueryOption(first, "c"), nullptr);

    // Loading the same store again replaces its items rather than adding to them.
    EXPECT_EQ(LoadQueryItems(first, "c=3"), 1);
    EXPECT_EQ(HeldItems(first), std::vector<std::string>{"c=3"});

    // A load that finds nothing empties the store.
    EXPECT_EQ(LoadQueryItems(first, ""), 0);
    EXPECT_EQ(QueryItemCount(first), 0);
    EXPECT_EQ(QueryItemAt(first, 1), nullptr);
}

TEST(QueryItems, AMovedStoreTakesTheItems) {
    QueryItems first;
    LoadQueryItems(first, "a&b=2");
    QueryItems second(std::move(first));
    // The moved-from store is left holding no items.
    EXPECT_EQ(QueryItemCount(first), 0);
    EXPECT_EQ(HeldItems(second), (std::vector<std::string>{"a", "b=2"}));
    QueryItems third;
    LoadQueryItems(third, "x&y&z");
    // Move assignment discards third's own three items and takes second's two.
    third = std::move(second);
    EXPECT_EQ(HeldItems(third), (std::vector<std::string>{"a", "b=2"}));
}

TEST(QueryItems, ReloadingManyTimesKeepsOnlyTheLatestItems) {
    // Under the leak checker this shows that replaced items are released.
    const std::string wide = Joined(255, std::string(300, 'w'));
    QueryItems store;
    for (int round = 0; round < 20; ++round) {
        // Every item except the last is followed by '&', so each is cut to 256 bytes. The 255th
        // item keeps all 303 of its bytes.
        ASSERT_EQ(LoadQueryItems(store, wide.c_str()), 255);
    }
    EXPECT_EQ(std::string(QueryItemAt(store, 1)), std::string(256, 'w'));
    EXPECT_EQ(std::string(QueryItemAt(store, 255)), std::string(300, 'w') + "255");
}

TEST(QueryItems, AVeryLongQueryIsSplitWithoutLoss) {
    // The value is 1 << 20 = 1,048,576 bytes. It is the last item, so it is not cut.
    std::string query = "2019/12/25&style=" + std::string(1 << 20, 's');
    QueryItems store;
    ASSERT_EQ(LoadQueryItems(store, query.c_str()), 2);
    EXPECT_EQ(strlen(QueryOption(store, "style")), static_cast<size_t>(1 << 20));
}

}  // namespace
