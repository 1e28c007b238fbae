// Keys from a standard input that no person types into: a file or a pipe.
// Each byte is one key code, and the end of the input (or a read error)
// reads as Esc from then on, so that a key prompt never waits for input that
// cannot come. Both console back ends use this when standard input is not a
// keyboard.
#ifndef ZENDAL_CONSOLE_STREAM_KEYS_H
#define ZENDAL_CONSOLE_STREAM_KEYS_H

// What a back end's byte reader gives besides a byte (0-255).
constexpr int STREAM_NOTHING_YET = -1;  // only when not waiting: no byte has arrived yet
constexpr int STREAM_ENDED = -2;        // the input is at its end or cannot be read

// Reads one byte of standard input. With wait false it must not block: it
// gives STREAM_NOTHING_YET when a read would have to wait.
using StreamByteReader = int (*)(bool wait);

struct StreamKeys {
    StreamByteReader readByte;
    int lookahead;  // a byte read ahead by StreamKeyWaiting, or -1
    bool ended;
};

// A reader over readByte with nothing read yet.
StreamKeys MakeStreamKeys(StreamByteReader readByte);

// Whether a key can be read without waiting: a byte has arrived, or the
// input has ended (then the key is Esc).
bool StreamKeyWaiting(StreamKeys* keys);

// The next byte, waiting for it; 27 (Esc) once the input has ended.
int StreamReadKey(StreamKeys* keys);

#endif
