// Turns the bytes a terminal sends for a key press into the codes a Windows
// console gives for it: the navigation keys as 224 and their own code
// (Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81,
// Insert 82, Delete 83), F1-F10 as 0 and 59-68, F11 and F12 as 224 and 133
// and 134, Shift+Tab as 0 and 15, Backspace (DEL) as 8, a lone Esc as 27 and
// every other byte as itself.
#ifndef ZENDAL_CONSOLE_POSIX_TERMINAL_KEYS_H
#define ZENDAL_CONSOLE_POSIX_TERMINAL_KEYS_H

// How long the rest of an escape sequence may take to arrive after its Esc
// before the Esc counts as a key of its own.
constexpr int ESCAPE_SEQUENCE_WAIT_MS = 50;

// The bytes a terminal sent.
class TerminalByteSource {
public:
    virtual ~TerminalByteSource() = default;
    // The next byte (0-255), or -1 when none arrives within timeoutMs or the
    // input has ended.
    virtual int NextByte(int timeoutMs) = 0;
    // Returns a byte to the front of the input.
    virtual void PutBack(unsigned char byte) = 0;
};

// Decodes the key that starts with firstByte, reading the rest of an escape
// sequence from source. Writes the codes to deliver, in order, to codes and
// returns how many (at most 2). Gives 0 for a sequence that stands for no key
// the program knows (modifier-only reports, keypad application codes...):
// such a sequence is dropped whole. Modifiers on a navigation key are ignored
// (Ctrl+Home reads as Home).
int DecodeTerminalKey(int firstByte, TerminalByteSource& source, int codes[2]);

#endif
