/*
 * Finds, compares, trims and rewrites NUL-terminated strings in place, giving matches as 1-based
 * positions. The case-blind search and comparison share FoldAscii, which maps a-z onto A-Z, so
 * both sides meet in upper case. Left trims close the gap with memmove; right trims only move the
 * terminator. ReplaceText picks the exact or case-blind search, builds its result in a heap
 * scratch block, then copies it back over text.
 */
#include "util/text.h"

#include <cstdlib>
#include <cstring>

static char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int FindText(const char* text, const char* sought) {
    if (text == nullptr || sought == nullptr || text[0] == '\0' || sought[0] == '\0') {
        return 0;
    }
    const char* found = strstr(text, sought);
    return found != nullptr ? static_cast<int>(found - text) + 1 : 0;
}

int FindTextNoCase(const char* text, const char* sought) {
    if (text == nullptr || text[0] == '\0') {
        return 0;
    }
    if (sought == nullptr || sought[0] == '\0') {
        return 1;
    }
    size_t n = strlen(text);
    size_t m = strlen(sought);
    if (m > n) {
        return 0;
    }
    // Tries each start where m characters still fit: for n = 10 and m = 3 the last start tried is
    // 7.
    for (size_t start = 0; start + m <= n; ++start) {
        size_t i = 0;
        while (i < m && FoldAscii(text[start + i]) == FoldAscii(sought[i])) {
            ++i;
        }
        if (i == m) {
            return static_cast<int>(start) + 1;
        }
    }
    return 0;
}

bool EqualsNoCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    // The loop stops at the first terminator, and the final test fails when only one text has
    // ended, so "ab" and "abc" differ.
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) {
            return false;
        }
    }
    return *a == *b;
}

char* TrimLeftSet(char* text, const char* set) {
    if (text == nullptr || set == nullptr || text[0] == '\0' || set[0] == '\0') {
        return text;
    }
    size_t skip = strspn(text, set);
    if (skip > 0) {
        // The + 1 carries the terminator along, and memmove is needed because the source and
        // target overlap.
        memmove(text, text + skip, strlen(text + skip) + 1);
    }
    return text;
}

char* TrimRightSet(char* text, const char* set) {
    if (text == nullptr || set == nullptr || text[0] == '\0' || set[0] == '\0') {
        return text;
    }
    size_t length = strlen(text);
    // text[length - 1] is never NUL here, so strchr cannot match the set's own terminator.
    while (length > 0 && strchr(set, text[length - 1]) != nullptr) {
        --length;
    }
    text[length] = '\0';
    return text;
}

char* TrimSet(char* text, const char* set) {
    if (text == nullptr || set == nullptr) {
        return nullptr;
    }
    // Trimming the right end first leaves the left trim a shorter move; the
    // result is the same as trimming a copy and writing it back.
    TrimRightSet(text, set);
    return TrimLeftSet(text, set);
}

char* TrimLeftChar(char* text, char c) {
    // Without the NUL check, the loop below would run past the terminator.
    if (text == nullptr || c == '\0') {
        return text;
    }
    size_t skip = 0;
    while (text[skip] == c) {
        ++skip;
    }
    if (skip > 0) {
        memmove(text, text + skip, strlen(text + skip) + 1);
    }
    return text;
}

char* TrimRightChar(char* text, char c) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == c) {
        --length;
    }
    text[length] = '\0';
    return text;
}

char* ReplaceChar(char* text, char from, char to) {
    if (text == nullptr || from == '\0') {
        return text;
    }
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == from) {
            *p = to;
        }
    }
    return text;
}

char* ReplaceText(char* text, const char* sought, const char* replacement, bool ignoreCase) {
    if (text == nullptr || sought == nullptr || replacement == nullptr || text[0] == '\0' || sought[0] == '\0' ||
        replacement[0] == '\0') {
        return text;
    }
    size_t soughtLength = strlen(sought);
    size_t replacementLength = strlen(replacement);
    // A replacement no longer than sought keeps the output no longer than the input, so the
    // textLength + 1 scratch block and the copy back both fit.
    if (replacementLength > soughtLength) {
        return text;
    }
    auto find = ignoreCase ? FindTextNoCase : FindText;
    // Returns before allocating when there is nothing to replace.
    if (find(text, sought) == 0) {
        return text;
    }
    size_t textLength = strlen(text);
    char* work = static_cast<char*>(malloc(textLength + 1));
    if (work == nullptr) {
        return text;
    }
    size_t out = 0;
    const char* rest = text;
    int position;
    // Positions are relative to rest, which moves past each match, so produced text and
    // overlapping matches are never searched: "aaaa" with "aa" -> "b" gives "bb".
    while (rest[0] != '\0' && (position = find(rest, sought)) > 0) {
        size_t before = static_cast<size_t>(position - 1);
        memcpy(work + out, rest, before);
        out += before;
        memcpy(work + out, replacement, replacementLength);
        out += replacementLength;
        rest += before + soughtLength;
    }
    size_t tail = strlen(rest);
    memcpy(work + out, rest, tail);
    out += tail;
    work[out] = '\0';
    memcpy(text, work, out + 1);
    free(work);
    return text;
}
