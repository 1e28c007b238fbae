// The query store and the option lookup on any query string.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi/query_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the option name to ask for; the rest is the query.
    static const char* const names[] = {"unit", "style", "", "u", "=", "unitx", "STYLE"};
    const char* name = size > 0 ? names[data[0] % (sizeof names / sizeof names[0])] : "unit";
    std::string query(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    query = query.c_str();  // an environment value ends at its first NUL

    QueryItems store;
    int count = LoadQueryItems(store, query.c_str());
    if (count != QueryItemCount(store) || count < 0 || count > MAX_QUERY_ITEMS) {
        abort();
    }
    size_t total = 0;
    for (int i = 0; i <= count + 1; ++i) {
        const char* item = QueryItemAt(store, i);
        if ((i >= 1 && i <= count) != (item != nullptr)) {
            abort();
        }
        if (item != nullptr) {
            size_t length = strlen(item);
            if (i < count && length > static_cast<size_t>(MAX_QUERY_ITEM_LENGTH)) {
                abort();
            }
            total += length;
        }
    }
    if (total > query.size()) {
        abort();
    }
    const char* value = QueryOption(store, name);
    if (value != nullptr) {
        (void)strlen(value);
    }
    (void)QueryOption(store, "style");
    return 0;
}
