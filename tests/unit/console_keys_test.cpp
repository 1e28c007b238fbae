// Key codes from a terminal's escape sequences, and keys read from a file
// or a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/posix/terminal_keys.h"
#include "console/stream_keys.h"

namespace {

// A terminal whose bytes have all arrived; asking for more times out.
class ArrivedBytes : public TerminalByteSource {
public:
    // Holds the bytes still to be read; position_ marks the next one.
    explicit ArrivedBytes(const std::string& bytes) : bytes_(bytes) {}
    // Ignores the wait argument: returns the next byte if one is left, otherwise -1, standing for
    // a timeout.
    int NextByte(int) override {
        return position_ < bytes_.size() ? static_cast<unsigned char>(bytes_[position_++]) : -1;
    }
    // If byte is the one just read, steps back over it; otherwise inserts it at the read position,
    // so either way the next NextByte returns it.
    void PutBack(unsigned char byte) override {
        if (position_ > 0 && static_cast<unsigned char>(bytes_[position_ - 1]) == byte) {
            --position_;
        } else {
            bytes_.insert(position_, 1, static_cast<char>(byte));
        }
    }
    std::string rest() const { return bytes_.substr(position_); }

private:
    std::string bytes_;
    size_t position_ = 0;
};

// Every code of every key press in the bytes, in order.
std::vector<int> DecodeAll(const std::string& bytes) {
    ArrivedBytes source(bytes);
    std::vector<int> all;
    for (int first = source.NextByte(0); first >= 0; first = source.NextByte(0)) {
        // Room for two codes, the most any case below expects from one key press.
        int codes[2] = {-1, -1};
        int count = DecodeTerminalKey(first, source, codes);
        all.insert(all.end(), codes, codes + count);
    }
    return all;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
};

// Expected codes follow the convention the table shows: 224 or 0 then a scan code for special
// keys, modifiers dropped, and an empty list where the bytes make no key press.
const KeyCase KEY_CASES[] = {
    {"Up", "\x1b[A", {224, 72}},
    {"Down", "\x1b[B", {224, 80}},
    {"Right", "\x1b[C", {224, 77}},
    {"Left", "\x1b[D", {224, 75}},
    {"Home (xterm)", "\x1b[H", {224, 71}},
    {"End (xterm)", "\x1b[F", {224, 79}},
    {"Home (application mode)", "\x1bOH", {224, 71}},
    {"End (application mode)", "\x1bOF", {224, 79}},
    {"Up (application mode)", "\x1bOA", {224, 72}},
    {"Home (VT220)", "\x1b[1~", {224, 71}},
    {"Home (rxvt)", "\x1b[7~", {224, 71}},
    {"End (VT220)", "\x1b[4~", {224, 79}},
    {"End (rxvt)", "\x1b[8~", {224, 79}},
    {"Insert", "\x1b[2~", {224, 82}},
    {"Delete", "\x1b[3~", {224, 83}},
    {"PgUp", "\x1b[5~", {224, 73}},
    {"PgDn", "\x1b[6~", {224, 81}},
    {"Ctrl+Home reads as Home", "\x1b[1;5H", {224, 71}},
    {"Shift+PgDn reads as PgDn", "\x1b[6;2~", {224, 81}},
    {"F1", "\x1bOP", {0, 59}},
    {"F4", "\x1bOS", {0, 62}},
    {"F5", "\x1b[15~", {0, 63}},
    {"F10", "\x1b[21~", {0, 68}},
    {"F11", "\x1b[23~", {224, 133}},
    {"F12", "\x1b[24~", {224, 134}},
    {"F1 (Linux console)", "\x1b[[A", {0, 59}},
    {"Shift+Tab", "\x1b[Z", {0, 15}},
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc", "\x1b\x1b", {27, 27}},
    {"Esc then a letter (Alt+x)", "\x1bx", {27, 'x'}},
    {"Esc then [ typed by hand", "\x1b[", {27, '['}},
    {"Esc then O typed by hand", "\x1bO", {27, 'O'}},
    {"Backspace (DEL)", "\x7f", {8}},
    {"Enter", "\r", {13}},
    {"letters", "ab", {'a', 'b'}},
    {"a byte above 127", "\xe9", {0xe9}},
    {"a cursor report is no key", "\x1b[12;40R", {}},
    {"bracketed paste marks are dropped, the text stays", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"unknown sequence dropped whole", "\x1b[99~q", {'q'}},
    {"an overlong sequence is dropped", "\x1b[1;2;3;4;5;6;7;8;9;10;11A", {}},
    {"a control byte ends a broken sequence and counts", "\x1b[1\r", {13}},
    {"keys one after another", "\x1b[6~\x1b[5~\x1b", {224, 81, 224, 73, 27}},
};

// Each case gets its own source, so leftover bytes cannot spill into the next case; the name
// labels a failure.
TEST(TerminalKeys, EscapeSequencesBecomeWindowsCodes) {
    for (const KeyCase& test : KEY_CASES) {
        EXPECT_EQ(DecodeAll(test.bytes), test.codes) << test.name;
    }
}

// A byte reader over a script: bytes, "nothing yet" marks and the end.
std::vector<int> script;
// Shared by both StreamKeys tests; each sets script and resets scriptPosition before making its
// keys.
size_t scriptPosition = 0;

// Without wait, returns the next script entry as it stands, a STREAM_NOTHING_YET mark included;
// with wait, skips such marks. Past the script's end every call returns STREAM_ENDED.
int ScriptedByte(bool wait) {
    while (scriptPosition < script.size()) {
        int next = script[scriptPosition++];
        if (next != STREAM_NOTHING_YET || !wait) {
            return next;
        }
    }
    return STREAM_ENDED;
}

TEST(StreamKeys, BytesAreKeysAndTheEndReadsAsEscForEver) {
    script = {'a', STREAM_NOTHING_YET, 0xE0, 'Q'};
    scriptPosition = 0;
    // Trace: 'a' is seen twice, then read; the mark makes the next look false; 0xE0 comes back as
    // a plain byte, not a prefix; after 'Q' the script is spent, so every look is true and every
    // read gives 27.
    StreamKeys keys = MakeStreamKeys(ScriptedByte);
    EXPECT_TRUE(StreamKeyWaiting(&keys));
    EXPECT_TRUE(StreamKeyWaiting(&keys));  // looking twice does not lose the byte
    EXPECT_EQ(StreamReadKey(&keys), 'a');
    EXPECT_FALSE(StreamKeyWaiting(&keys));  // nothing has arrived yet
    EXPECT_EQ(StreamReadKey(&keys), 0xE0);
    EXPECT_EQ(StreamReadKey(&keys), 'Q');
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(StreamKeyWaiting(&keys));
        EXPECT_EQ(StreamReadKey(&keys), 27);
    }
}

// An empty script ends at once: the very first read is already Esc, and a key still shows as
// waiting after it.
TEST(StreamKeys, AnEmptyInputIsEscAtOnce) {
    script = {};
    scriptPosition = 0;
    StreamKeys keys = MakeStreamKeys(ScriptedByte);
    EXPECT_EQ(StreamReadKey(&keys), 27);
    EXPECT_TRUE(StreamKeyWaiting(&keys));
}

}  // namespace
