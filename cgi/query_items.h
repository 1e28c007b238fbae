// The query string store: the '&'-separated items of QUERY_STRING, held as
// they arrive (no decoding, no trimming, no change of case). At most 255
// items; an item followed by '&' keeps at most its first 256 characters, the
// last item is kept whole. Texts handed out belong to the store and stay
// valid until the next load.
#ifndef ZENDAL_CGI_QUERY_ITEMS_H
#define ZENDAL_CGI_QUERY_ITEMS_H

constexpr int MAX_QUERY_ITEMS = 255;
constexpr int MAX_QUERY_ITEM_LENGTH = 256;

// Reads QUERY_STRING and replaces the store's items by its items; the texts
// handed out before are released. Returns the number of items (0 when the
// variable is absent or empty, and the store is then empty). Empty items
// between two '&' count; a trailing '&' adds none: 'a&&b' -> 'a', '', 'b'.
// When memory runs out the load keeps the items stored so far.
int LoadQueryItems();

// The number of items held (0 before any load). Never loads.
int QueryItemCount();

// The item at a 1-based position, or null outside 1..QueryItemCount().
// Loads first while no load has found an item.
const char* QueryItemAt(int position);

// The value of the first item 'name=value' whose name is a case-insensitive
// prefix of the asked name ('un=x' answers "unit"; '=x' answers every name),
// as a pointer into the stored item; null when none passes or name is null.
// 'x=1=2' gives '1=2' for "x"; 'unit=' gives "" for "unit". Loads first while
// no load has found an item.
const char* QueryOption(const char* name);

#endif
