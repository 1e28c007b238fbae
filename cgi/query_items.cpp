#include "cgi/query_items.h"

#include <cstdlib>
#include <cstring>

#include "util/strings.h"

// The one store of the run. Every slot is null or an owned heap copy made by
// AppendAlloc; slots at itemCount and above are always null.
static char* items[MAX_QUERY_ITEMS];
static int itemCount = 0;
static bool isLoaded = false;

static void EmptyStore() {
    for (int i = 0; i < itemCount; ++i) {
        free(items[i]);
        items[i] = nullptr;
    }
    itemCount = 0;
}

// Stores a copy of the first length bytes at start (no terminator needed
// there). False when memory runs out; nothing is stored then.
static bool StoreItem(const char* start, size_t length) {
    char* copy = nullptr;
    if (length <= static_cast<size_t>(MAX_QUERY_ITEM_LENGTH)) {
        // A bounded piece goes through a local buffer, so that AppendAlloc
        // never measures the rest of a long query for every item.
        char piece[MAX_QUERY_ITEM_LENGTH + 1];
        memcpy(piece, start, length);
        piece[length] = '\0';
        AppendAlloc(&copy, piece, 0);
    } else {
        // Only the last item is ever longer; it is stored whole.
        AppendAlloc(&copy, start, 0);
    }
    if (copy == nullptr) {
        return false;
    }
    items[itemCount++] = copy;
    return true;
}

int LoadQueryItems() {
    EmptyStore();
    isLoaded = false;
    const char* query = getenv("QUERY_STRING");
    if (query == nullptr || query[0] == '\0') {
        return 0;
    }
    const char* rest = query;
    const char* ampersand = strchr(rest, '&');
    while (ampersand != nullptr && itemCount < MAX_QUERY_ITEMS) {
        size_t length = static_cast<size_t>(ampersand - rest);
        if (length > static_cast<size_t>(MAX_QUERY_ITEM_LENGTH)) {
            length = MAX_QUERY_ITEM_LENGTH;
        }
        if (!StoreItem(rest, length)) {
            break;
        }
        rest = ampersand + 1;
        ampersand = strchr(rest, '&');
    }
    if (ampersand == nullptr && itemCount < MAX_QUERY_ITEMS && rest[0] != '\0') {
        StoreItem(rest, strlen(rest));
    }
    isLoaded = itemCount > 0;
    return itemCount;
}

int QueryItemCount() {
    return itemCount;
}

const char* QueryItemAt(int position) {
    if (!isLoaded) {
        LoadQueryItems();
    }
    if (position < 1 || position > itemCount) {
        return nullptr;
    }
    return items[position - 1];
}

static char FoldAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the item's name (the text before '=') is a prefix of wanted with
// ASCII letters folded. A wanted name that ends first does not pass.
static bool NamePasses(const char* item, const char* equals, const char* wanted) {
    for (const char* p = item; p < equals; ++p, ++wanted) {
        if (*wanted == '\0' || FoldAsciiLetter(*p) != FoldAsciiLetter(*wanted)) {
            return false;
        }
    }
    return true;
}

const char* QueryOption(const char* name) {
    if (!isLoaded) {
        LoadQueryItems();
    }
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < itemCount; ++i) {
        const char* equals = strchr(items[i], '=');
        if (equals != nullptr && NamePasses(items[i], equals, name)) {
            return equals + 1;
        }
    }
    return nullptr;
}
