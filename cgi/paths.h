// Path operations for the program folder, the digit folder and the style
// folder. Paths are Windows paths (backslash or slash separate folders, "C:"
// is a drive) of at most 260 characters in buffers of PATH_BUFFER_SIZE bytes.
#ifndef ZENDAL_CGI_PATHS_H
#define ZENDAL_CGI_PATHS_H

#include <cstddef>

constexpr int MAX_PATH_LENGTH = 260;
constexpr int PATH_BUFFER_SIZE = MAX_PATH_LENGTH + 1;

// The folder part of path into out (size + 1 bytes, zero-filled first):
// 'C:\web\prog.exe' -> 'C:\web', 'C:\prog.exe' -> 'C:\', 'prog.exe' -> ''.
// A null or empty path, or one of size characters or more, gives ''.
// '.' and '..' stay as they are; 'C:prog.exe' (a drive, no separator) is kept
// whole; trailing separators go except from 'C:', 'C:\', '\' and '/'.
// A null out, or a size below 0, changes nothing and returns out.
char* FolderOf(const char* path, char* out, int size);

// FolderOf(path, buffer, 260) into one process-wide buffer that the next call
// overwrites: copy the result at once.
char* ProgramFolderOf(const char* path);

// The digit folder of a CGI run into out (PATH_BUFFER_SIZE bytes), ending in
// a backslash. The first that exists of:
//   1. "digits\" beside the program: in the folder of startedAs (argv[0], as
//      the server started it), then in the folder of the program file itself;
//   2. the installed data folder, "..\..\share\zendal\digits\" from the
//      program file's folder (<prefix>/lib/cgi-bin/zendal finds
//      <prefix>/share/zendal/digits/).
// When none exists, the first candidate, so that answers name it. *shownFrom
// (when given) receives the offset in out where "digits\" begins: an answer
// shows picture names from there on, never the server's folders. Returns
// false when the folder does not fit; out then holds as much as fits and no
// picture may be looked up in it.
bool FindDigitFolder(const char* startedAs, char* out, size_t* shownFrom);

// Appends text to folder (a buffer of PATH_BUFFER_SIZE bytes) when the
// result fits 260 characters; otherwise returns false and leaves folder as
// it was, so that no picture is ever looked up in a cut name.
bool AppendFitting(char* folder, const char* text);

// Ends folder with a backslash as AppendSeparator does (not an empty folder,
// a bare drive or one that ends in a separator already) when it fits 260
// characters; false, folder unchanged, when it does not.
bool EndWithSeparatorFitting(char* folder);

// Appends separator unless path is null, empty, a bare drive ('C:') or
// already ends in a backslash or slash. The caller's buffer needs the room.
char* AppendSeparator(char* path, char separator);

// Whether the file system has an entry matching name (folders count). On
// Windows a directory search, where wildcards match; on POSIX the exact name
// with backslashes read as slashes. Null or empty names give false.
bool FileExists(const char* name);

// Decodes a style text in place (UrlDecode, decoded bytes below 32 and '+'
// becoming spaces) and cleans it into a relative folder path that never
// leaves the folder it is appended to: '/' becomes '\', every ':' becomes a
// space, and pieces made only of dots and spaces are dropped. Empty pieces
// stay, so a leading or doubled backslash may remain. Never makes text
// longer. A null text gives null.
//   'red/dark' -> 'red\dark', '../x' -> '\x', '%2E%2E' -> '', 'C:' -> 'C '
char* SanitiseStylePath(char* text);

// Decodes '+' (a space) and '%xx' in place over the text's length on entry.
// A '%' with two characters after it always takes both: their HexPairValue
// is written ('%4z' -> 4, '%zz' -> 0); with replaceControls a value below 32
// is written as replacement instead. A '%' with fewer than two characters
// after it is dropped. Without replaceControls '%00' ends the text. Never
// makes text longer. A null text gives null.
char* UrlDecode(char* text, bool replaceControls, char replacement);

// True for '0'-'9', 'a'-'f' and 'A'-'F'.
bool IsHexDigit(char c);

// 0-15 for a hexadecimal digit, -1 for anything else.
int HexDigitValue(char c);

// The value of the one or two hexadecimal digits at the start of text; the
// number of digits used goes to *digitsUsed when it is given. No leading
// digit (or a null text) gives 0 with no digits used: 'g1' -> 0 (0 used),
// '7' -> 7 (1 used), 'ff' -> 255 (2 used).
int HexPairValue(const char* text, int* digitsUsed);

#endif
