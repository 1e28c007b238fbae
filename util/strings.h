// String utilities over NUL-terminated byte strings.
//
// Positions are 1-based; 0 means "not found". Functions that change a text in
// place return the same pointer, and the caller provides the room: copying or
// appending n characters needs n + 1 bytes. Heap strings and string arrays
// made here belong to the caller: a string is released with free(), an array
// with FreeStringArray().
#ifndef ZENDAL_UTIL_STRINGS_H
#define ZENDAL_UTIL_STRINGS_H

// Allocates length + 1 bytes (length 0 counts as 1), fills the first length
// bytes with fill, terminates, stores the block in *target and returns it.
// Null on allocation failure. *target must be null on entry: a non-null one is
// a programming error (it would leak the block held), caught by an assert in
// debug builds; otherwise the call gives null and leaves *target alone.
//   char* s = nullptr; makestr(&s, 3, 'x');  // s == "xxx"
char* makestr(char** target, unsigned length, char fill);

// Appends source to the heap string *text (a null *text gets a new block),
// limited to its first n characters when 0 < n < strlen(source). The block may
// move. Returns *text, or null when memory runs out (the old block is kept in
// *text). A null source changes nothing and returns *text.
//   char* s = nullptr; AppendAlloc(&s, "abc", 2); AppendAlloc(&s, "xyz", 0);  // "abxyz"
char* AppendAlloc(char** text, const char* source, int n);

// Allocates a table of count slots into *array; each slot is null, or, when
// length > 0, a string of length NULs. count <= 0 allocates nothing and
// returns *array unchanged. Returns the table, or null when an allocation
// fails (what was made stays in *array for FreeStringArray).
char** AllocStringArray(char*** array, int count, int length);

// Releases the first count strings of *array (null slots are passed over),
// then the table, and sets *array to null. A null table does nothing.
void FreeStringArray(char*** array, int count);

// Splits text into the maximal runs of characters not in delimiters. Runs of
// delimiters, also at either end, give no empty tokens. When there is at least
// one token, *array receives a new table of exactly that many owned copies and
// the count is returned; release it with FreeStringArray(array, count).
// Returns 0, leaving *array untouched, for a null or empty text, a text of
// delimiters only, or when memory runs out.
//   SplitTokens("/12//25/", &parts, "/")  // 2: "12", "25"
int SplitTokens(const char* text, char*** array, const char* delimiters);

// Copies source up to its end or n characters, whichever comes first, and
// terminates. n <= 0 makes destination empty. A null destination returns
// null; a null source leaves destination untouched and returns it.
char* CopyN(char* destination, const char* source, int n);

// Appends at most n characters of source to destination and terminates. A
// null destination or source, or n <= 0, changes nothing. Returns destination.
char* AppendN(char* destination, const char* source, int n);

// First position of c in text; 0 for a null or empty text and for c == NUL.
int CharPos(const char* text, char c);

// First position whose signed byte value equals code (bytes 128-255 compare
// as -128 to -1); 0 for a null text; 1 for code 0 with any non-null text.
int CharCodePos(const char* text, int code);

// Last position of c in text; 0 for a null text or no match; for c == NUL,
// the length + 1.
int LastCharPos(const char* text, char c);

// The number of decimal digits of value; 0 for 0 and for negative values.
int CountDigits(int value);

#endif
