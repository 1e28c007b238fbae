// The query string store: the '&'-separated items of one request's query
// string, held as they arrive (no decoding, no trimming, no change of case).
// At most 255 items; an item followed by '&' keeps at most its first 256
// characters, the last item is kept whole. Each request owns its store, so
// two requests in one process never see each other's items. Texts handed out
// belong to the store and stay valid until its next load or its end.
#ifndef ZENDAL_CGI_QUERY_ITEMS_H
#define ZENDAL_CGI_QUERY_ITEMS_H

#include <cstddef>

constexpr int MAX_QUERY_ITEMS = 255;
constexpr int MAX_QUERY_ITEM_LENGTH = 256;

class QueryItems {
public:
    QueryItems() = default;
    // Releases the items held.
    ~QueryItems();
    QueryItems(const QueryItems&) = delete;
    QueryItems& operator=(const QueryItems&) = delete;
    // Takes the other store's items; the other store is left empty.
    QueryItems(QueryItems&& other) noexcept;
    QueryItems& operator=(QueryItems&& other) noexcept;

private:
    friend int LoadQueryItems(QueryItems& store, const char* query);
    friend int QueryItemCount(const QueryItems& store);
    friend const char* QueryItemAt(const QueryItems& store, int position);
    friend const char* QueryOption(const QueryItems& store, const char* name);
    void Empty();
    bool Store(const char* start, size_t length);

    // Every slot is null or an owned heap copy; slots at count and above are
    // always null.
    char* items[MAX_QUERY_ITEMS] = {};
    int count = 0;
};

// Replaces the store's items by the items of query; the texts handed out
// before are released. Returns the number of items (0 for a null or empty
// query, and the store is then empty). Empty items between two '&' count; a
// trailing '&' adds none: 'a&&b' -> 'a', '', 'b'. When memory runs out the
// load keeps the items stored so far.
int LoadQueryItems(QueryItems& store, const char* query);

// The number of items held (0 before any load).
int QueryItemCount(const QueryItems& store);

// The item at a 1-based position, or null outside 1..QueryItemCount().
const char* QueryItemAt(const QueryItems& store, int position);

// The value of the first item 'name=value' whose name is a case-insensitive
// prefix of the asked name ('un=x' answers "unit"; '=x' answers every name),
// as a pointer into the stored item; null when none passes or name is null.
// 'x=1=2' gives '1=2' for "x"; 'unit=' gives "" for "unit".
const char* QueryOption(const QueryItems& store, const char* name);

#endif
