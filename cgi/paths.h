// Path operations for the program folder, the digit folder and the style
// folder. Paths are Windows paths (backslash or slash separate folders, "C:"
// is a drive) of at most 260 characters in buffers of PATH_BUFFER_SIZE bytes.
#ifndef ZENDAL_CGI_PATHS_H
#define ZENDAL_CGI_PATHS_H

constexpr int MAX_PATH_LENGTH = 260;
constexpr int PATH_BUFFER_SIZE = MAX_PATH_LENGTH + 1;

// The folder part of path into out (size + 1 bytes, zero-filled first):
// 'C:\web\prog.exe' -> 'C:\web', 'C:\prog.exe' -> 'C:\', 'prog.exe' -> ''.
// A null or empty path, or one of size characters or more, gives ''.
char* FolderOf(const char* path, char* out, int size);

// FolderOf(path, buffer, 260) into one process-wide buffer that the next call
// overwrites: copy the result at once.
char* ProgramFolderOf(const char* path);

// Appends separator unless path is null, empty, a bare drive ('C:') or
// already ends in a backslash or slash. The caller's buffer needs the room.
char* AppendSeparator(char* path, char separator);

// Whether the file system has an entry matching name (folders count).
bool FileExists(const char* name);

// Decodes a style text in place and cleans it into a relative folder path
// that never leaves the folder it is appended to. Never makes text longer.
//   'red/dark' -> 'red\dark', '../x' -> '\x', '%2E%2E' -> ''
char* SanitiseStylePath(char* text);

// Decodes '+' and '%xx' in place; with replaceControls, decoded bytes below
// 32 become replacement. Never makes text longer.
char* UrlDecode(char* text, bool replaceControls, char replacement);

bool IsHexDigit(char c);

// 0-15 for a hexadecimal digit, -1 for anything else.
int HexDigitValue(char c);

// The value of the one or two hexadecimal digits at the start of text; the
// number of digits used goes to *digitsUsed when it is given.
int HexPairValue(const char* text, int* digitsUsed);

#endif
