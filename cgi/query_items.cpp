#include "cgi/query_items.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "util/strings.h"

QueryItems::~QueryItems() {
    Empty();
}

QueryItems::QueryItems(QueryItems&& other) noexcept {
    *this = std::move(other);
}

QueryItems& QueryItems::operator=(QueryItems&& other) noexcept {
    if (this != &other) {
        Empty();
        for (int i = 0; i < other.count; ++i) {
            items[i] = other.items[i];
            other.items[i] = nullptr;
        }
        count = other.count;
        other.count = 0;
    }
    return *this;
}

void QueryItems::Empty() {
    for (int i = 0; i < count; ++i) {
        free(items[i]);
        items[i] = nullptr;
    }
    count = 0;
}

// Stores a copy of the first length bytes at start (no terminator needed
// there). False when memory runs out; nothing is stored then.
bool QueryItems::Store(const char* start, size_t length) {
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
    items[count++] = copy;
    return true;
}

int LoadQueryItems(QueryItems& store, const char* query) {
    store.Empty();
    if (query == nullptr || query[0] == '\0') {
        return 0;
    }
    const char* rest = query;
    const char* ampersand = strchr(rest, '&');
    while (ampersand != nullptr && store.count < MAX_QUERY_ITEMS) {
        size_t length = static_cast<size_t>(ampersand - rest);
        if (length > static_cast<size_t>(MAX_QUERY_ITEM_LENGTH)) {
            length = MAX_QUERY_ITEM_LENGTH;
        }
        if (!store.Store(rest, length)) {
            break;
        }
        rest = ampersand + 1;
        ampersand = strchr(rest, '&');
    }
    if (ampersand == nullptr && store.count < MAX_QUERY_ITEMS && rest[0] != '\0') {
        store.Store(rest, strlen(rest));
    }
    return store.count;
}

int QueryItemCount(const QueryItems& store) {
    return store.count;
}

const char* QueryItemAt(const QueryItems& store, int position) {
    if (position < 1 || position > store.count) {
        return nullptr;
    }
    return store.items[position - 1];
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

const char* QueryOption(const QueryItems& store, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < store.count; ++i) {
        const char* equals = strchr(store.items[i], '=');
        if (equals != nullptr && NamePasses(store.items[i], equals, name)) {
            return equals + 1;
        }
    }
    return nullptr;
}
