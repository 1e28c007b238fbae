/*
 * Turns a search query into command-line words: IsSearchString decides whether the query is one,
 * SearchWords splits it at '+' and decodes each piece, and SearchCommandLine puts the program path
 * first, then those words, with char pointers into its own strings and a final null.
 */
#include "cgi/search_words.h"

#include <cstring>

#include "cgi/paths.h"

bool IsSearchString(const char* query) {
    return query != nullptr && query[0] != '\0' && strchr(query, '=') == nullptr;
}

std::vector<std::string> SearchWords(const char* query) {
    std::vector<std::string> words;
    if (!IsSearchString(query)) {
        return words;
    }
    const char* piece = query;
    for (;;) {
        const char* plus = strchr(piece, '+');
        size_t length = plus != nullptr ? static_cast<size_t>(plus - piece) : strlen(piece);
        // Decoded over its own buffer, then cut to the decoded length: '%41b' becomes 'Ab', length
        // 2.
        std::string word(piece, length);
        // No '+' is left in a piece, so UrlDecode only turns '%xx' back.
        word.resize(strlen(UrlDecode(&word[0], false, 0)));
        words.push_back(std::move(word));
        if (plus == nullptr || words.size() >= static_cast<size_t>(MAX_SEARCH_WORDS)) {
            break;
        }
        piece = plus + 1;
    }
    return words;
}

SearchCommandLine::SearchCommandLine(const char* programPath, const char* query) {
    words_.emplace_back(programPath != nullptr ? programPath : "");
    std::vector<std::string> words = SearchWords(query);
    words_.insert(words_.end(), words.begin(), words.end());
    // Pointers are taken only once words_ is complete, since a later insertion could move the
    // strings.
    for (std::string& word : words_) {
        pointers_.push_back(&word[0]);
    }
    pointers_.push_back(nullptr);
}
