// POSIX console back end: a terminal driven with ANSI escape sequences.
//
// Output: when standard output is a terminal, colours, clearing and cursor
// moves are escape sequences, the window size comes from TIOCGWINSZ and the
// cursor position from the terminal's own report (ESC [ 6 n). Otherwise the
// screen reads as unreadable, as a redirected handle does on Windows.
//
// Keys: when standard input is a terminal it is put in raw mode on first use
// (no echo, no line editing; Ctrl+C still interrupts) and escape sequences
// become Windows key codes. The terminal's settings and colours are put back
// when the process ends, whether by returning, by exit or by a signal.
// When standard input is a file or a pipe, its bytes are the keys and its
// end reads as Esc.
#include "console/console_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/keys.h"
#include "console/posix/terminal_keys.h"
#include "console/stream_keys.h"
#include "platform/platform.h"

namespace {


// The handle the device gives for standard output.
constexpr ConsoleHandle STDOUT_HANDLE = 1;

// How long a terminal may take to report the cursor position; one that does
// not answer in time is not asked again.
constexpr int CURSOR_REPORT_WAIT_MS = 1000;

// --- Writing to the terminal ------------------------------------------------

bool WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

// Windows colour bits are blue 1, green 2, red 4; ANSI numbers them red 1,
// green 2, blue 4.
int AnsiColourIndex(unsigned bits) {
    return static_cast<int>(((bits & 1u) << 2) | (bits & 2u) | ((bits & 4u) >> 2));
}

// --- Restoring the terminal -------------------------------------------------
// Read by signal handlers, so kept in plain variables.

int rawFd = -1;                            // the terminal in raw mode
termios savedSettings;                     // its settings before
volatile sig_atomic_t terminalRaw = 0;     // raw mode is in force
volatile sig_atomic_t coloursWritten = 0;  // a colour sequence went out
volatile sig_atomic_t rawOutputTerminal = 0;  // raw mode began with output on a terminal
bool restorersInstalled = false;

const int RESTORED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Puts the terminal back as it was found: its settings, the default colours,
// and the cursor at the start of a fresh line so that the shell's prompt
// does not land in the middle of the program's last line. Only async-signal-
// safe calls.
void RestoreTerminal() {
    if (coloursWritten != 0) {
        coloursWritten = 0;
        WriteAll(STDOUT_FILENO, "\x1b[0m", 4);
    }
    if (terminalRaw != 0) {
        terminalRaw = 0;
        tcsetattr(rawFd, TCSANOW, &savedSettings);
        if (rawOutputTerminal != 0) {
            WriteAll(STDOUT_FILENO, "\r\n", 2);
        }
    }
}

void RestoreAtExit() {
    fflush(stdout);
    RestoreTerminal();
}

void RestoreOnSignal(int signalNumber) {
    RestoreTerminal();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

bool SetRawMode(int fd) {
    termios raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

// Ctrl+Z: the shell gets its terminal back while the program is stopped, and
// raw mode returns when it goes on.
void SuspendOnSignal(int signalNumber) {
    int savedErrno = errno;
    bool wasRaw = terminalRaw != 0;
    if (wasRaw) {
        tcsetattr(rawFd, TCSANOW, &savedSettings);
    }
    signal(signalNumber, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signalNumber);
    // Running again.
    signal(signalNumber, SuspendOnSignal);
    if (wasRaw) {
        SetRawMode(rawFd);
    }
    errno = savedErrno;
}

void InstallHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return;  // a signal the caller chose to ignore stays ignored
    }
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signalNumber, &action, nullptr);
}

void InstallRestorers() {
    if (restorersInstalled) {
        return;
    }
    restorersInstalled = true;
    atexit(RestoreAtExit);
    for (int signalNumber : RESTORED_SIGNALS) {
        InstallHandler(signalNumber, RestoreOnSignal);
    }
    InstallHandler(SIGTSTP, SuspendOnSignal);
}

// Raw mode on fd, once; true when it is in force.
bool EnterRawMode(int fd) {
    if (terminalRaw != 0) {
        return fd == rawFd;
    }
    if (tcgetattr(fd, &savedSettings) != 0) {
        return false;
    }
    InstallRestorers();
    rawFd = fd;
    rawOutputTerminal = OutputIsTerminal() ? 1 : 0;
    terminalRaw = 1;
    if (!SetRawMode(fd)) {
        terminalRaw = 0;
        return false;
    }
    return true;
}

// --- Reading from the terminal ------------------------------------------------

long long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The bytes a terminal sent, read ahead in blocks; keys and cursor reports
// arrive mixed in it.
class TerminalBytes : public TerminalByteSource {
public:
    explicit TerminalBytes(int fd) : fd_(fd) {}

    int fd() const { return fd_; }
    bool ended() const { return ended_; }

    int NextByte(int timeoutMs) override {
        if (start_ == end_ && !Fill(timeoutMs)) {
            return -1;
        }
        return buffer_[start_++];
    }

    void PutBack(unsigned char byte) override {
        if (start_ == 0) {
            if (end_ == sizeof buffer_) {
                return;  // full: the byte is lost
            }
            memmove(buffer_ + 1, buffer_, end_);
            ++end_;
            ++start_;
        }
        buffer_[--start_] = byte;
    }

    // Whether a byte can be read at once.
    bool Available() {
        return start_ < end_ || Fill(0);
    }

private:
    // Reads what has arrived into the (empty) buffer, waiting up to timeoutMs
    // (negative: for ever). False on timeout or at the end of the input.
    bool Fill(int timeoutMs) {
        if (ended_) {
            return false;
        }
        long long deadline = timeoutMs >= 0 ? MonotonicMs() + timeoutMs : -1;
        for (;;) {
            int wait = -1;
            if (deadline >= 0) {
                long long left = deadline - MonotonicMs();
                wait = left > 0 ? static_cast<int>(left) : 0;
            }
            pollfd watch{fd_, POLLIN, 0};
            int ready = poll(&watch, 1, wait);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                return false;
            }
            ssize_t got = ready > 0 ? read(fd_, buffer_, sizeof buffer_) : -1;
            if (got > 0) {
                start_ = 0;
                end_ = static_cast<size_t>(got);
                return true;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            ended_ = true;  // end of input, hang-up or a broken descriptor
            return false;
        }
    }

    int fd_;
    unsigned char buffer_[512] = {};
    size_t start_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
};

// Reads the answer to ESC [ 6 n, "ESC [ row ; column R", from bytes. Other
// bytes that arrive meanwhile (keys typed at that moment) are given back to
// the front of the input in their order when keepOthers is set.
bool ReadCursorReport(TerminalBytes& bytes, bool keepOthers, int* column, int* row) {
    unsigned char others[64];
    size_t otherCount = 0;
    unsigned char partial[24];
    size_t partialCount = 0;
    int values[2] = {0, 0};
    int valueIndex = 0;
    bool found = false;
    long long deadline = MonotonicMs() + CURSOR_REPORT_WAIT_MS;

    auto keep = [&](unsigned char byte) {
        if (otherCount < sizeof others) {
            others[otherCount++] = byte;
        }
    };
    // A byte that cannot continue the report: what was taken for its start
    // belongs to the keys.
    auto giveUpPartial = [&]() {
        for (size_t i = 0; i < partialCount; ++i) {
            keep(partial[i]);
        }
        partialCount = 0;
        values[0] = values[1] = 0;
        valueIndex = 0;
    };

    while (!found) {
        long long left = deadline - MonotonicMs();
        int byte = left > 0 ? bytes.NextByte(static_cast<int>(left)) : -1;
        if (byte < 0) {
            break;
        }
        bool fits = false;
        if (partialCount == 0) {
            fits = byte == KEY_ESC;
        } else if (partialCount == 1) {
            fits = byte == '[';
        } else if (byte >= '0' && byte <= '9') {
            fits = partialCount < sizeof partial - 1;
            if (values[valueIndex] < 100000) {
                values[valueIndex] = values[valueIndex] * 10 + (byte - '0');
            }
        } else if (byte == ';') {
            fits = valueIndex == 0;
            valueIndex = 1;
        } else if (byte == 'R') {
            found = valueIndex == 1;
            fits = found;
        }
        if (fits) {
            partial[partialCount++] = static_cast<unsigned char>(byte);
            continue;
        }
        giveUpPartial();
        if (byte == KEY_ESC) {
            partial[partialCount++] = static_cast<unsigned char>(byte);
        } else {
            keep(static_cast<unsigned char>(byte));
        }
    }
    if (!found) {
        giveUpPartial();
    }
    if (keepOthers) {
        while (otherCount > 0) {
            bytes.PutBack(others[--otherCount]);
        }
    }
    if (!found) {
        return false;
    }
    *row = values[0] > 0 ? values[0] - 1 : 0;
    *column = values[1] > 0 ? values[1] - 1 : 0;
    return true;
}

// --- Keys from a file or a pipe ---------------------------------------------

int ReadStandardInputByte(bool wait) {
    for (;;) {
        if (!wait) {
            pollfd watch{STDIN_FILENO, POLLIN, 0};
            int ready = poll(&watch, 1, 0);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                return STREAM_NOTHING_YET;
            }
        }
        unsigned char byte = 0;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            if (!wait) {
                return STREAM_NOTHING_YET;
            }
            pollfd watch{STDIN_FILENO, POLLIN, 0};
            poll(&watch, 1, -1);
            continue;
        }
        return STREAM_ENDED;
    }
}

class PosixConsole : public ConsoleDevice {
public:
    ConsoleHandle StandardOutputHandle() override {
        return fcntl(STDOUT_FILENO, F_GETFD) != -1 ? STDOUT_HANDLE : CONSOLE_INVALID_HANDLE;
    }

    void AllocateConsole() override {}

    bool ReadLayout(ConsoleHandle handle, ConsoleLayout* layout) override {
        winsize size{};
        if (handle != STDOUT_HANDLE || !OutputIsTerminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
            size.ws_col == 0 || size.ws_row == 0) {
            return false;
        }
        // A terminal's screen buffer is its window.
        layout->bufferWidth = size.ws_col;
        layout->bufferHeight = size.ws_row;
        layout->windowLeft = 0;
        layout->windowTop = 0;
        layout->windowRight = size.ws_col - 1;
        layout->windowBottom = size.ws_row - 1;
        layout->attribute = attribute_;
        return true;
    }

    bool ReadCursor(ConsoleHandle handle, int* column, int* row) override {
        if (handle != STDOUT_HANDLE || !OutputIsTerminal() || !reportsAnswered_) {
            return false;
        }
        TerminalBytes* bytes = ReportSource();
        if (bytes == nullptr || !EnterRawMode(bytes->fd())) {
            return false;
        }
        if (!WriteAll(STDOUT_FILENO, "\x1b[6n", 4) ||
            !ReadCursorReport(*bytes, bytes == keyBytes_, column, row)) {
            reportsAnswered_ = false;
            return false;
        }
        return true;
    }

    bool SetAttribute(ConsoleHandle handle, uint16_t attribute) override {
        if (handle != STDOUT_HANDLE || !OutputIsTerminal()) {
            return false;
        }
        attribute_ = attribute;
        unsigned foreground = attribute & 0x0Fu;
        unsigned background = (attribute >> 4) & 0x0Fu;
        int foregroundCode = ((foreground & 8u) != 0 ? 90 : 30) + AnsiColourIndex(foreground);
        int backgroundCode = ((background & 8u) != 0 ? 100 : 40) + AnsiColourIndex(background);
        char sequence[32];
        int length = snprintf(sequence, sizeof sequence, "\x1b[0;%d;%dm", foregroundCode, backgroundCode);
        InstallRestorers();
        coloursWritten = 1;
        return WriteAll(STDOUT_FILENO, sequence, static_cast<size_t>(length));
    }

    void FillScreen(ConsoleHandle handle, char fill, uint32_t cells, uint16_t) override {
        if (handle != STDOUT_HANDLE || !OutputIsTerminal()) {
            return;
        }
        // Erasing fills with blanks in the current background colour.
        if (fill == ' ') {
            WriteAll(STDOUT_FILENO, "\x1b[H\x1b[2J", 7);
            return;
        }
        WriteAll(STDOUT_FILENO, "\x1b[H", 3);
        char run[256];
        memset(run, fill, sizeof run);
        while (cells > 0) {
            size_t chunk = cells < sizeof run ? cells : sizeof run;
            if (!WriteAll(STDOUT_FILENO, run, chunk)) {
                return;
            }
            cells -= static_cast<uint32_t>(chunk);
        }
    }

    void SetCursor(ConsoleHandle handle, int column, int row) override {
        if (handle != STDOUT_HANDLE || !OutputIsTerminal()) {
            return;
        }
        char sequence[32];
        int length = snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
        WriteAll(STDOUT_FILENO, sequence, static_cast<size_t>(length));
    }

    bool WriteRaw(ConsoleHandle handle, const char* bytes, size_t length) override {
        if (handle != STDOUT_HANDLE) {
            lastError_ = EBADF;
            return false;
        }
        if (!WriteAll(STDOUT_FILENO, bytes, length)) {
            lastError_ = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }

    unsigned long LastErrorCode() override {
        return static_cast<unsigned long>(lastError_);
    }

    bool DescribeError(unsigned long code, char* text, size_t size) override {
        const char* description = strerror(static_cast<int>(code));
        if (description == nullptr || size == 0) {
            return false;
        }
        snprintf(text, size, "%s", description);
        return true;
    }

    void ShowError(const char* text, const char* caption) override {
        char line[1024];
        int length = snprintf(line, sizeof line, "%s: %s\n", caption, text);
        if (length > 0) {
            size_t size = static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;
            WriteAll(STDERR_FILENO, line, size);
        }
    }

    void SetTitle(const char* title) override {
        if (!OutputIsTerminal()) {
            return;
        }
        char sequence[300];
        int length = snprintf(sequence, sizeof sequence, "\x1b]0;%s\x07", title);
        if (length > 0 && static_cast<size_t>(length) < sizeof sequence) {
            WriteAll(STDOUT_FILENO, sequence, static_cast<size_t>(length));
        }
    }

    // A terminal window's icons are not the program's to change.
    void ClearWindowIcons(const char*) override {}

    bool KeyWaiting() override {
        if (!UseTerminalKeys()) {
            return StreamKeyWaiting(&streamKeys_);
        }
        while (pendingCount_ == 0) {
            if (keyBytes_->ended()) {
                return true;  // the terminal is gone: Esc
            }
            if (!keyBytes_->Available()) {
                return false;
            }
            DecodeNextKey(0);
        }
        return true;
    }

    int ReadKey() override {
        if (!UseTerminalKeys()) {
            return StreamReadKey(&streamKeys_);
        }
        while (pendingCount_ == 0) {
            if (keyBytes_->ended()) {
                return KEY_ESC;
            }
            DecodeNextKey(-1);
        }
        int code = pending_[0];
        --pendingCount_;
        memmove(pending_, pending_ + 1, static_cast<size_t>(pendingCount_) * sizeof pending_[0]);
        return code;
    }

    // Keys typed at the terminal before a prompt are dropped. Bytes from a
    // file or a pipe are not typed ahead by anyone: they are what the caller
    // means the program to read, so they are kept.
    void DropTypedAhead() override {
        if (!UseTerminalKeys()) {
            return;
        }
        pendingCount_ = 0;
        // Bounded, in case the terminal never stops sending.
        for (int dropped = 0; dropped < 4096 && !keyBytes_->ended() && keyBytes_->Available(); ++dropped) {
            DecodeNextKey(0);
            pendingCount_ = 0;
        }
    }

private:
    // Whether keys come from a terminal; decided once.
    bool UseTerminalKeys() {
        if (keySourceKnown_) {
            return keyBytes_ != nullptr;
        }
        keySourceKnown_ = true;
        if (isatty(STDIN_FILENO) == 1 && EnterRawMode(STDIN_FILENO)) {
            keyBytes_ = &standardInputBytes_;
        }
        return keyBytes_ != nullptr;
    }

    // The terminal that answers cursor reports: standard input when that is
    // the terminal, otherwise the process's controlling terminal.
    TerminalBytes* ReportSource() {
        if (isatty(STDIN_FILENO) == 1) {
            return &standardInputBytes_;
        }
        if (controllingTerminal_ == nullptr && !controllingTerminalTried_) {
            controllingTerminalTried_ = true;
            int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                static TerminalBytes bytes(fd);
                controllingTerminal_ = &bytes;
            }
        }
        return controllingTerminal_;
    }

    // Reads one key press (waiting up to timeoutMs for its first byte) and
    // queues its codes. The end of the input queues Esc.
    void DecodeNextKey(int timeoutMs) {
        int first = keyBytes_->NextByte(timeoutMs);
        if (first < 0) {
            return;
        }
        int codes[2] = {0, 0};
        int count = DecodeTerminalKey(first, *keyBytes_, codes);
        for (int i = 0; i < count && pendingCount_ < static_cast<int>(sizeof pending_ / sizeof pending_[0]); ++i) {
            pending_[pendingCount_++] = codes[i];
        }
    }

    uint16_t attribute_ = CONSOLE_NORMAL;
    int lastError_ = 0;
    bool reportsAnswered_ = true;

    bool keySourceKnown_ = false;
    TerminalBytes standardInputBytes_{STDIN_FILENO};
    TerminalBytes* keyBytes_ = nullptr;  // null: keys from a file or a pipe
    TerminalBytes* controllingTerminal_ = nullptr;
    bool controllingTerminalTried_ = false;
    StreamKeys streamKeys_ = MakeStreamKeys(ReadStandardInputByte);
    int pending_[8] = {};  // decoded codes not read yet
    int pendingCount_ = 0;
};

}  // namespace

ConsoleDevice& SystemConsoleDevice() {
    static PosixConsole console;
    return console;
}
