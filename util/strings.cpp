/*
 * Implements string helpers for heap blocks and fixed buffers. Heap results come from malloc,
 * calloc or realloc and are released with free; FreeStringArray frees each entry and then the
 * table. SplitTokens builds its table through AllocStringArray and releases it through
 * FreeStringArray on failure, and AppendN copies through CopyN. Positions are one-based, with 0
 * for not found.
 */
#include "util/strings.h"

#include <cassert>
#include <cstdlib>
#include <cstring>


char* makestr(char** target, unsigned length, char fill) {
    if (target == nullptr) {
        return nullptr;
    }
    // A target that already holds a block is refused even when asserts are compiled out, so that
    // block is not lost.
    assert(*target == nullptr && "makestr needs an empty target");
    if (*target != nullptr) {
        return nullptr;
    }
    // A zero length still yields one fill character and a terminator.
    if (length == 0) {
        length = 1;
    }
    char* block = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (block == nullptr) {
        return nullptr;
    }
    memset(block, fill, length);
    block[length] = '\0';
    *target = block;
    return block;
}

char* AppendAlloc(char** text, const char* source, int n) {
    if (text == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        return *text;
    }
    size_t add = strlen(source);
    // An n of 0 or less means no limit; a positive n below the source length caps the copy.
    if (n > 0 && static_cast<size_t>(n) < add) {
        add = static_cast<size_t>(n);
    }
    size_t old = *text != nullptr ? strlen(*text) : 0;
    // realloc of a null text behaves as malloc, so the first call starts the string.
    char* grown = static_cast<char*>(realloc(*text, old + add + 1));
    if (grown == nullptr) {
        // On failure *text keeps its old block.
        return nullptr;
    }
    memcpy(grown + old, source, add);
    grown[old + add] = '\0';
    *text = grown;
    return grown;
}

char** AllocStringArray(char*** array, int count, int length) {
    if (array == nullptr) {
        return nullptr;
    }
    if (count <= 0) {
        return *array;
    }
    char** table = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    *array = table;
    if (table == nullptr) {
        return nullptr;
    }
    if (length > 0) {
        for (int i = 0; i < count; ++i) {
            // On a failed entry the partly filled table stays in *array; calloc left the remaining
            // entries null, so FreeStringArray can release it.
            if (makestr(&table[i], static_cast<unsigned>(length), '\0') == nullptr) {
                return nullptr;
            }
        }
    }
    return table;
}

void FreeStringArray(char*** array, int count) {
    if (array == nullptr || *array == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        free((*array)[i]);
    }
    free(*array);
    *array = nullptr;
}

int SplitTokens(const char* text, char*** array, const char* delimiters) {
    if (text == nullptr || text[0] == '\0' || array == nullptr) {
        return 0;
    }
    if (delimiters == nullptr) {
        delimiters = "";
    }
    // First pass counts, second pass copies: the caller's text stays as it is.
    int count = 0;
    for (const char* p = text; *p != '\0';) {
        // Skip a run of delimiters; a token starts only where a non-delimiter remains.
        p += strspn(p, delimiters);
        if (*p == '\0') {
            break;
        }
        ++count;
        p += strcspn(p, delimiters);
    }
    if (count == 0) {
        return 0;
    }
    char** table = nullptr;
    // Length 0 gives null entries, which the second pass fills with exact-size copies.
    if (AllocStringArray(&table, count, 0) == nullptr) {
        FreeStringArray(&table, count);
        return 0;
    }
    int index = 0;
    // index < count keeps the writes inside the table, whose size the first pass decided.
    for (const char* p = text; *p != '\0' && index < count;) {
        p += strspn(p, delimiters);
        if (*p == '\0') {
            break;
        }
        size_t run = strcspn(p, delimiters);
        table[index] = static_cast<char*>(malloc(run + 1));
        if (table[index] == nullptr) {
            FreeStringArray(&table, count);
            return 0;
        }
        memcpy(table[index], p, run);
        table[index][run] = '\0';
        ++index;
        p += run;
    }
    *array = table;
    return count;
}

char* CopyN(char* destination, const char* source, int n) {
    if (destination == nullptr) {
        return nullptr;
    }
    if (source == nullptr) {
        return destination;
    }
    int i = 0;
    for (; i < n && source[i] != '\0'; ++i) {
        destination[i] = source[i];
    }
    // Always terminates after the last copied character, so the destination needs min(n, source
    // length) + 1 bytes.
    destination[i] = '\0';
    return destination;
}

char* AppendN(char* destination, const char* source, int n) {
    if (destination == nullptr || source == nullptr || n <= 0) {
        return destination;
    }
    CopyN(destination + strlen(destination), source, n);
    return destination;
}

int CharPos(const char* text, char c) {
    // strchr would find the terminator for '\0', so that case is answered 0 here.
    if (text == nullptr || c == '\0') {
        return 0;
    }
    const char* found = strchr(text, c);
    return found != nullptr ? static_cast<int>(found - text) + 1 : 0;
}

int CharCodePos(const char* text, int code) {
    if (text == nullptr) {
        return 0;
    }
    if (code == 0) {
        return 1;
    }
    for (int i = 0; text[i] != '\0'; ++i) {
        // The signed cast makes bytes above 127 compare as negative codes; for example, byte 0xE9
        // matches -23.
        if (static_cast<signed char>(text[i]) == code) {
            return i + 1;
        }
    }
    return 0;
}

int LastCharPos(const char* text, char c) {
    if (text == nullptr) {
        return 0;
    }
    // For '\0', strrchr finds the terminator, so the answer is the length + 1.
    const char* found = strrchr(text, c);
    return found != nullptr ? static_cast<int>(found - text) + 1 : 0;
}

int CountDigits(int value) {
    int digits = 0;
    // Zero and negative values skip the loop and give 0 digits.
    while (value > 0) {
        value /= 10;
        ++digits;
    }
    return digits;
}
