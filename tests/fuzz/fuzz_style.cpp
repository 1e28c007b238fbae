// UrlDecode, the style cleaning and the composed picture name: whatever the
// style option holds, the name fits its buffer and stays in the digit folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/request.h"
#include "app/strips.h"
#include "cgi/paths.h"
#include "util/strings.h"

namespace {

bool OnlyDotsAndSpaces(const std::string& piece) {
    return !piece.empty() && piece.find_first_not_of(". ") == std::string::npos;
}

// No piece of the style part may name the parent (or, read the way Windows
// drops trailing dots and spaces, turn into it), and nothing may name a drive
// or a data stream.
void CheckStaysInside(const std::string& stylePart) {
    if (stylePart.find(':') != std::string::npos || stylePart.find('/') != std::string::npos) {
        abort();
    }
    std::string piece;
    for (char c : stylePart + "\\") {
        if (c == '\\') {
            if (OnlyDotsAndSpaces(piece)) {
                abort();
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string style(reinterpret_cast<const char*>(data), size);
    style = style.c_str();  // a query value ends at its first NUL

    // UrlDecode alone, on a buffer of exactly the text's size.
    char* exact = static_cast<char*>(malloc(style.size() + 1));
    memcpy(exact, style.c_str(), style.size() + 1);
    UrlDecode(exact, size % 2 == 0, ' ');
    if (strlen(exact) > style.size()) {
        abort();
    }
    free(exact);

    static const char* const folders[] = {"C:\\web\\cgi-bin\\digits\\", "digits\\", "/srv/cgi-bin/digits\\"};
    Request request;
    CopyN(request.digitFolder, folders[size % 3], MAX_PATH_LENGTH);
    ChooseStyleFolder(request, style.c_str());
    if (strlen(request.styleFolder) > static_cast<size_t>(MAX_PATH_LENGTH)) {
        abort();
    }
    for (char c : std::string("0123456789.")) {
        char name[PATH_BUFFER_SIZE];
        memset(name, 'X', sizeof name);
        bool fits = BuildPictureName(request, c, c == '.', name);
        size_t length = strnlen(name, sizeof name);
        if (length == sizeof name) {
            abort();  // not terminated inside its buffer
        }
        if (!fits) {
            continue;
        }
        size_t prefix = strlen(request.digitFolder);
        if (strncmp(name, request.digitFolder, prefix) != 0) {
            abort();
        }
        CheckStaysInside(std::string(name + prefix));
    }
    return 0;
}
