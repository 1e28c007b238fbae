// The query store and the option lookup on any QUERY_STRING.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi/query_items.h"

// setenv keeps every value it was ever given; one entry rewritten in place
// keeps the fuzzer's memory flat.
static void SetQueryString(const std::string& query) {
    static std::vector<char> entry;
    static const std::string name = "QUERY_STRING=";
    size_t needed = name.size() + query.size() + 1;
    if (entry.size() < needed) {
        entry.assign(needed * 2, '\0');
        memcpy(entry.data(), name.data(), name.size());
        putenv(entry.data());
    }
    memcpy(entry.data() + name.size(), query.c_str(), query.size() + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the option name to ask for; the rest is the query.
    static const char* const names[] = {"unit", "style", "", "u", "=", "unitx", "STYLE"};
    const char* name = size > 0 ? names[data[0] % (sizeof names / sizeof names[0])] : "unit";
    std::string query(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    query = query.c_str();  // an environment value ends at its first NUL
    SetQueryString(query);

    int count = LoadQueryItems();
    if (count != QueryItemCount() || count < 0 || count > MAX_QUERY_ITEMS) {
        abort();
    }
    size_t total = 0;
    for (int i = 0; i <= count + 1; ++i) {
        const char* item = QueryItemAt(i);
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
    const char* value = QueryOption(name);
    if (value != nullptr) {
        (void)strlen(value);
    }
    (void)QueryOption("style");
    return 0;
}
