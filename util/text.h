// Searching for whole texts, trimming and in-place replacement, over
// NUL-terminated byte strings. Positions are 1-based, 0 for none; letters are
// folded only for ASCII a-z / A-Z. In-place functions return the same pointer.
#ifndef ZENDAL_UTIL_TEXT_H
#define ZENDAL_UTIL_TEXT_H

// First position of sought in text, bytes compared exactly; 0 when either is
// null or empty.  FindText("abcabc", "ca") == 3
int FindText(const char* text, const char* sought);

// First position of sought in text with ASCII letters folded; 0 for a null
// or empty text or a sought text longer than text; 1 for a null or empty
// sought with a non-empty text.  FindTextNoCase("Config.INI", "ini") == 8
int FindTextNoCase(const char* text, const char* sought);

// Whether the two texts are equal with ASCII letters folded; null equals
// only null.  EqualsNoCase("Random", "random") is true
bool EqualsNoCase(const char* a, const char* b);

// Removes leading characters found in set. A null or empty text or set
// changes nothing.
char* TrimLeftSet(char* text, const char* set);

// Removes trailing characters found in set. A null or empty text or set
// changes nothing.
char* TrimRightSet(char* text, const char* set);

// Removes set characters from both ends. A null text or set returns null and
// does nothing; an empty set changes nothing.
char* TrimSet(char* text, const char* set);

// Removes the leading run of c. A null text or c == NUL changes nothing.
char* TrimLeftChar(char* text, char c);

// Removes the trailing run of c; a null text returns null.
char* TrimRightChar(char* text, char c);

// Every from becomes to. A null text changes nothing.
char* ReplaceChar(char* text, char from, char to);

// Replaces every non-overlapping occurrence of sought, left to right, with
// replacement; what was produced is never searched again. Nothing changes
// when any argument is null or empty, when replacement is longer than sought
// (the result must fit where the text was), or when memory runs out.
//   ReplaceText("....\\", "..\\", "\\", false)  -> "..\\"
char* ReplaceText(char* text, const char* sought, const char* replacement, bool ignoreCase);

#endif
