// Escape sequences of ANSI terminals (xterm, VT220, the Linux console, tmux)
// mapped to Windows console key codes.
#include "console/posix/terminal_keys.h"

#include "console/keys.h"

namespace {

constexpr int KEY_DEL = 127;
constexpr int KEY_BACKSPACE = 8;
constexpr int PREFIX_FUNCTION = 0;

constexpr int CODE_HOME = 71;
constexpr int CODE_UP = 72;
constexpr int CODE_PGUP = 73;
constexpr int CODE_LEFT = 75;
constexpr int CODE_RIGHT = 77;
constexpr int CODE_END = 79;
constexpr int CODE_DOWN = 80;
constexpr int CODE_PGDN = 81;
constexpr int CODE_INSERT = 82;
constexpr int CODE_DELETE = 83;
constexpr int CODE_F1 = 59;  // F1-F10 are 59-68
constexpr int CODE_F11 = 133;
constexpr int CODE_F12 = 134;
constexpr int CODE_SHIFT_TAB = 15;

// Longest parameter text kept from a control sequence; longer ones are read
// to their end and dropped.
constexpr int MAX_PARAMETER_BYTES = 16;

int Pair(int prefix, int code, int codes[2]) {
    codes[0] = prefix;
    codes[1] = code;
    return 2;
}

// Navigation and function keys named by a final letter, after "ESC [" or
// "ESC O".
int LetterKey(int letter, int codes[2]) {
    switch (letter) {
    case 'A': return Pair(KEY_EXTENDED, CODE_UP, codes);
    case 'B': return Pair(KEY_EXTENDED, CODE_DOWN, codes);
    case 'C': return Pair(KEY_EXTENDED, CODE_RIGHT, codes);
    case 'D': return Pair(KEY_EXTENDED, CODE_LEFT, codes);
    case 'H': return Pair(KEY_EXTENDED, CODE_HOME, codes);
    case 'F': return Pair(KEY_EXTENDED, CODE_END, codes);
    default: return 0;
    }
}

// Keys sent as "ESC [ n ~" (VT220 style), by n.
int TildeKey(int number, int codes[2]) {
    switch (number) {
    case 1:
    case 7: return Pair(KEY_EXTENDED, CODE_HOME, codes);
    case 2: return Pair(KEY_EXTENDED, CODE_INSERT, codes);
    case 3: return Pair(KEY_EXTENDED, CODE_DELETE, codes);
    case 4:
    case 8: return Pair(KEY_EXTENDED, CODE_END, codes);
    case 5: return Pair(KEY_EXTENDED, CODE_PGUP, codes);
    case 6: return Pair(KEY_EXTENDED, CODE_PGDN, codes);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return Pair(PREFIX_FUNCTION, CODE_F1 + number - 11, codes);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return Pair(PREFIX_FUNCTION, CODE_F1 + 5 + number - 17, codes);
    case 23: return Pair(KEY_EXTENDED, CODE_F11, codes);
    case 24: return Pair(KEY_EXTENDED, CODE_F12, codes);
    default: return 0;
    }
}

// After "ESC [": parameters, then one final byte.
int DecodeControlSequence(TerminalByteSource& source, int codes[2]) {
    int number = -1;       // the first parameter, -1 when absent
    bool inFirst = true;   // still reading the first parameter
    int parameterBytes = 0;
    for (;;) {
        int byte = source.NextByte(ESCAPE_SEQUENCE_WAIT_MS);
        if (byte < 0) {
            if (parameterBytes == 0) {
                // "Esc" then "[" typed by hand.
                codes[0] = KEY_ESC;
                codes[1] = '[';
                return 2;
            }
            return 0;
        }
        if (byte >= 0x30 && byte <= 0x3F) {  // parameter bytes: digits ; < = > ?
            ++parameterBytes;
            if (byte >= '0' && byte <= '9' && inFirst) {
                if (number < 0) {
                    number = 0;
                }
                if (number < 1000) {
                    number = number * 10 + (byte - '0');
                }
            } else {
                inFirst = false;
            }
            continue;
        }
        if (byte >= 0x20 && byte <= 0x2F) {  // intermediate bytes
            ++parameterBytes;
            inFirst = false;
            continue;
        }
        if (byte >= 0x40 && byte <= 0x7E) {  // the final byte
            if (parameterBytes > MAX_PARAMETER_BYTES) {
                return 0;
            }
            if (byte == '~') {
                return TildeKey(number, codes);
            }
            if (byte == 'Z' && parameterBytes == 0) {
                return Pair(PREFIX_FUNCTION, CODE_SHIFT_TAB, codes);
            }
            if (byte == '[' && parameterBytes == 0) {
                // The Linux console's F1-F5: "ESC [ [ A" to "ESC [ [ E".
                int letter = source.NextByte(ESCAPE_SEQUENCE_WAIT_MS);
                if (letter >= 'A' && letter <= 'E') {
                    return Pair(PREFIX_FUNCTION, CODE_F1 + letter - 'A', codes);
                }
                if (letter >= 0) {
                    source.PutBack(static_cast<unsigned char>(letter));
                }
                return 0;
            }
            return LetterKey(byte, codes);
        }
        // A control byte cannot be part of the sequence: it is a key of its
        // own, and what came before it is dropped.
        source.PutBack(static_cast<unsigned char>(byte));
        return 0;
    }
}

// After "ESC O": one final byte.
int DecodeShiftedSequence(TerminalByteSource& source, int codes[2]) {
    int byte = source.NextByte(ESCAPE_SEQUENCE_WAIT_MS);
    if (byte < 0) {
        // "Esc" then "O" typed by hand.
        codes[0] = KEY_ESC;
        codes[1] = 'O';
        return 2;
    }
    if (byte >= 'P' && byte <= 'S') {
        return Pair(PREFIX_FUNCTION, CODE_F1 + byte - 'P', codes);
    }
    return LetterKey(byte, codes);
}

}  // namespace

int DecodeTerminalKey(int firstByte, TerminalByteSource& source, int codes[2]) {
    firstByte &= 0xFF;
    if (firstByte == KEY_DEL) {
        codes[0] = KEY_BACKSPACE;
        return 1;
    }
    if (firstByte != KEY_ESC) {
        codes[0] = firstByte;
        return 1;
    }
    int next = source.NextByte(ESCAPE_SEQUENCE_WAIT_MS);
    if (next == '[') {
        return DecodeControlSequence(source, codes);
    }
    if (next == 'O') {
        return DecodeShiftedSequence(source, codes);
    }
    // A lone Esc; whatever followed (Alt+key, another Esc) is a key of its own.
    if (next >= 0) {
        source.PutBack(static_cast<unsigned char>(next));
    }
    codes[0] = KEY_ESC;
    return 1;
}
