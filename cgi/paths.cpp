#include "cgi/paths.h"

#include <cstring>

#include "platform/platform.h"
#include "util/strings.h"
#include "util/text.h"

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char* FolderOf(const char* path, char* out, int size) {
    if (out == nullptr || size < 0) {
        return out;
    }
    memset(out, 0, static_cast<size_t>(size) + 1);
    if (path == nullptr || path[0] == '\0') {
        return out;
    }
    size_t length = strlen(path);
    if (length >= static_cast<size_t>(size)) {
        return out;
    }
    if (strcmp(path, ".") == 0 || strcmp(path, "..") == 0) {
        CopyN(out, path, size);
        return out;
    }
    // LastCharPos counts from 1; 0 means there is none.
    int separatorIndex = LastCharPos(path, '\\') - 1;
    if (separatorIndex < 0) {
        separatorIndex = LastCharPos(path, '/') - 1;
    }
    if (separatorIndex >= 0) {
        // The folder through its separator; the separator goes again below
        // unless it is a root's.
        CopyN(out, path, separatorIndex + 1);
    } else if (CharPos(path, ':') > 0) {
        CopyN(out, path, size);
    }
    size_t folderLength = strlen(out);
    // A drive, a drive root and the root itself keep their separators: without
    // them 'C:\' would turn into the drive's current folder and '\' into ''.
    if (folderLength >= 2 && folderLength <= 3 && out[1] == ':') {
        return out;
    }
    if (folderLength == 1 && IsSeparator(out[0])) {
        return out;
    }
    TrimRightChar(out, '\\');
    TrimRightChar(out, '/');
    return out;
}

char* ProgramFolderOf(const char* path) {
    static char programFolder[PATH_BUFFER_SIZE];
    return FolderOf(path, programFolder, MAX_PATH_LENGTH);
}

char* AppendSeparator(char* path, char separator) {
    if (path == nullptr || path[0] == '\0') {
        return path;
    }
    size_t length = strlen(path);
    if (length == 2 && path[1] == ':') {
        return path;
    }
    if (IsSeparator(path[length - 1])) {
        return path;
    }
    path[length] = separator;
    path[length + 1] = '\0';
    return path;
}

namespace {

constexpr const char* DIGITS_NAME = "digits";
// From the folder of an installed program (<prefix>/lib/cgi-bin) to the
// folder that holds the installed digits (<prefix>/share/zendal).
constexpr const char* INSTALLED_DATA_FROM_PROGRAM = "..\\..\\share\\zendal";

// One place where the digits may be: folder, separator, middle, separator,
// "digits". fits is false when that passes 260 characters; folder then keeps
// as much as fits. shownFrom is where "digits" begins.
struct DigitCandidate {
    char folder[PATH_BUFFER_SIZE] = {};
    size_t shownFrom = 0;
    bool fits = true;
};

void AppendPiece(DigitCandidate& candidate, const char* piece) {
    candidate.fits = AppendFitting(candidate.folder, piece) && candidate.fits;
}

void EndWithSeparator(DigitCandidate& candidate) {
    candidate.fits = EndWithSeparatorFitting(candidate.folder) && candidate.fits;
}

DigitCandidate MakeCandidate(const char* programFolder, const char* middle) {
    DigitCandidate candidate;
    AppendPiece(candidate, programFolder);
    EndWithSeparator(candidate);
    if (middle != nullptr) {
        AppendPiece(candidate, middle);
        EndWithSeparator(candidate);
    }
    candidate.shownFrom = strlen(candidate.folder);
    AppendPiece(candidate, DIGITS_NAME);
    return candidate;
}

// Whether the candidate's folder is there; its name is tested without the
// trailing separator, which a Windows directory search does not take.
bool CandidateExists(const DigitCandidate& candidate) {
    return candidate.fits && FileExists(candidate.folder);
}

void TakeCandidate(const DigitCandidate& candidate, char* out, size_t* shownFrom, bool* fits) {
    DigitCandidate ended = candidate;
    EndWithSeparator(ended);
    CopyN(out, ended.folder, MAX_PATH_LENGTH);
    if (shownFrom != nullptr) {
        *shownFrom = candidate.shownFrom;
    }
    *fits = ended.fits;
}

}  // namespace

bool AppendFitting(char* folder, const char* text) {
    size_t used = strlen(folder);
    if (used + strlen(text) > static_cast<size_t>(MAX_PATH_LENGTH)) {
        return false;
    }
    AppendN(folder, text, MAX_PATH_LENGTH - static_cast<int>(used));
    return true;
}

bool EndWithSeparatorFitting(char* folder) {
    size_t used = strlen(folder);
    if (used == 0 || IsSeparator(folder[used - 1]) || (used == 2 && folder[1] == ':')) {
        return true;
    }
    return AppendFitting(folder, "\\");
}

bool FindDigitFolder(const char* startedAs, char* out, size_t* shownFrom) {
    if (out == nullptr) {
        return false;
    }
    bool fits = false;
    DigitCandidate besideStartName = MakeCandidate(ProgramFolderOf(startedAs), nullptr);
    if (CandidateExists(besideStartName)) {
        TakeCandidate(besideStartName, out, shownFrom, &fits);
        return fits;
    }
    char programPath[PATH_BUFFER_SIZE] = {};
    if (ReadProgramPath(programPath, sizeof programPath)) {
        char programFolder[PATH_BUFFER_SIZE] = {};
        FolderOf(programPath, programFolder, MAX_PATH_LENGTH);
        // The program file is usually where it was started from: that
        // folder was looked at already.
        const DigitCandidate besideProgram = MakeCandidate(programFolder, nullptr);
        const bool sameFolder = besideStartName.fits && strcmp(besideProgram.folder, besideStartName.folder) == 0;
        if (!sameFolder && CandidateExists(besideProgram)) {
            TakeCandidate(besideProgram, out, shownFrom, &fits);
            return fits;
        }
        const DigitCandidate installed = MakeCandidate(programFolder, INSTALLED_DATA_FROM_PROGRAM);
        if (CandidateExists(installed)) {
            TakeCandidate(installed, out, shownFrom, &fits);
            return fits;
        }
    }
    TakeCandidate(besideStartName, out, shownFrom, &fits);
    return fits;
}

bool FileExists(const char* name) {
    return EntryExists(name);
}

bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int HexPairValue(const char* text, int* digitsUsed) {
    if (digitsUsed != nullptr) {
        *digitsUsed = 0;
    }
    if (text == nullptr || !IsHexDigit(text[0])) {
        return 0;
    }
    int value = HexDigitValue(text[0]);
    if (!IsHexDigit(text[1])) {
        if (digitsUsed != nullptr) {
            *digitsUsed = 1;
        }
        return value;
    }
    if (digitsUsed != nullptr) {
        *digitsUsed = 2;
    }
    return value * 16 + HexDigitValue(text[1]);
}

char* UrlDecode(char* text, bool replaceControls, char replacement) {
    if (text == nullptr) {
        return nullptr;
    }
    // The writer never overtakes the reader: every step reads at least as many
    // bytes as it writes, so the text can be decoded over itself.
    size_t length = strlen(text);
    size_t in = 0;
    size_t out = 0;
    while (in < length) {
        char c = text[in];
        if (c == '+') {
            text[out++] = ' ';
            ++in;
        } else if (c == '%') {
            if (length - in >= 3) {
                int value = HexPairValue(text + in + 1, nullptr);
                text[out++] = (replaceControls && value < 32) ? replacement : static_cast<char>(value);
                in += 3;
            } else {
                ++in;
            }
        } else {
            text[out++] = c;
            ++in;
        }
    }
    text[out] = '\0';
    return text;
}

// Whether a piece of a style path is made of dots and spaces only ('.', '..',
// '. .', '.. '). Windows drops trailing dots and spaces from a name, so such
// a piece could be read as the current or the parent folder; no folder name
// that the web can ask for is made of them.
static bool IsDotLikePiece(const char* start, const char* end) {
    for (const char* p = start; p < end; ++p) {
        if (*p != '.' && *p != ' ') {
            return false;
        }
    }
    return end > start;
}

char* SanitiseStylePath(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    UrlDecode(text, true, ' ');
    // A ':' could make the style a drive ('C:') or name a data stream; no
    // Windows folder name holds one, so it goes the way of the control bytes.
    ReplaceChar(text, ':', ' ');
    ReplaceChar(text, '/', '\\');
    ReplaceText(text, "..\\", "\\", true);
    ReplaceText(text, ".\\", "\\", true);

    // Drop the dot-like pieces and join the others, empty ones included, with
    // single backslashes. Only pieces are dropped, so the text never grows and
    // can be rebuilt over itself.
    char* out = text;
    const char* piece = text;
    bool first = true;
    for (;;) {
        const char* end = strchr(piece, '\\');
        if (end == nullptr) {
            end = piece + strlen(piece);
        }
        bool last = *end == '\0';
        if (!IsDotLikePiece(piece, end)) {
            if (!first) {
                *out++ = '\\';
            }
            size_t length = static_cast<size_t>(end - piece);
            memmove(out, piece, length);
            out += length;
            first = false;
        }
        if (last) {
            break;
        }
        piece = end + 1;
    }
    *out = '\0';
    return text;
}
