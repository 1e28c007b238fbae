// Key codes read byte by byte from a file or a pipe.
#include "console/stream_keys.h"

#include "console/keys.h"

// Turns a byte reader into key codes: StreamKeyWaiting asks without waiting and keeps any byte it
// gets as lookahead for the next StreamReadKey, and once the reader gives a negative result other
// than STREAM_NOTHING_YET, every later key is Esc.
StreamKeys MakeStreamKeys(StreamByteReader readByte) {
    return StreamKeys{readByte, -1, false};
}

bool StreamKeyWaiting(StreamKeys* keys) {
    if (keys->lookahead >= 0 || keys->ended) {
        return true;
    }
    int byte = keys->readByte(false);
    if (byte == STREAM_NOTHING_YET) {
        return false;
    }
    // The end is remembered, so from then on a key always counts as waiting and reads as Esc
    // without the reader being called again.
    if (byte < 0) {
        keys->ended = true;
    } else {
        keys->lookahead = byte & 0xFF;
    }
    return true;
}

int StreamReadKey(StreamKeys* keys) {
    if (keys->lookahead >= 0) {
        int byte = keys->lookahead;
        keys->lookahead = -1;
        return byte;
    }
    if (!keys->ended) {
        int byte = keys->readByte(true);
        if (byte >= 0) {
            return byte & 0xFF;
        }
        keys->ended = true;
    }
    return KEY_ESC;
}
