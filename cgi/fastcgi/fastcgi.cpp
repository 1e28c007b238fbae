#include "cgi/fastcgi/fastcgi.h"

#include <fcgiapp.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// The listening socket a process manager hands over (FCGI_LISTENSOCK_FILENO).
constexpr int LISTENING_SOCKET = 0;

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// SIGTERM is held back while a request is answered and let through only while
// the process waits for the next one (WaitForInput). No read or write of a
// request is ever cut short by it, and one that arrives during a request ends
// the process as soon as that answer is out. A client that goes away must not
// end the process either: writes to its closed connection fail instead of
// raising SIGPIPE. Fills waitMask with the signal mask to wait under.
bool InstallSignalHandlers(sigset_t* waitMask) {
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (sigaction(SIGTERM, &stop, nullptr) != 0 || sigaction(SIGPIPE, &ignore, nullptr) != 0 ||
        sigprocmask(SIG_BLOCK, &term, waitMask) != 0) {
        return false;
    }
    sigdelset(waitMask, SIGTERM);
    return true;
}

enum class Wait { Ready, Stop, Failed };

// Waits until fd has something to read (a connection to accept, or the next
// request on a connection the server keeps open), the only time SIGTERM gets
// through: ppoll lets it in and waits in one step, so one that arrives just
// before the wait is not missed.
Wait WaitForInput(int fd, const sigset_t& waitMask) {
    for (;;) {
        if (stopRequested != 0) {
            return Wait::Stop;
        }
        pollfd entry = {fd, POLLIN, 0};
        int ready = ppoll(&entry, 1, nullptr, &waitMask);
        if (stopRequested != 0) {
            return Wait::Stop;
        }
        if (ready > 0) {
            return (entry.revents & POLLNVAL) != 0 ? Wait::Failed : Wait::Ready;
        }
        if (ready < 0 && errno != EINTR) {
            return Wait::Failed;
        }
    }
}

// Errors of accept() that concern one connection (or a connection another
// process took first), not the listening socket: the wait starts again.
bool AcceptErrorPasses(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

const char* RequestParameter(void* context, const char* name) {
    return FCGX_GetParam(name, static_cast<FCGX_Request*>(context)->envp);
}

// Standard output during a request: its FCGI_STDOUT stream. A write that
// fails (the client went away) marks the stream; the rest is dropped.
void WriteToRequest(void* context, const void* data, size_t length) {
    FCGX_Stream* out = static_cast<FCGX_Request*>(context)->out;
    const char* bytes = static_cast<const char*>(data);
    while (length > 0 && FCGX_GetError(out) == 0) {
        int piece = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
        if (FCGX_PutStr(bytes, piece, out) != piece) {
            return;
        }
        bytes += piece;
        length -= static_cast<size_t>(piece);
    }
}

// An answer is pushed out whole when its request finishes: a flush in the
// middle would only cut it into more records and more writes.
void FlushAtTheEnd(void*) {
}

}  // namespace

bool StartedAsFastCgi() {
    return StdinIsListeningSocket();
}

int ServeFastCgi(const char* programPath, FastCgiHandler handler) {
    if (FCGX_Init() != 0) {
        return 1;
    }
    sigset_t waitMask;
    if (!InstallSignalHandlers(&waitMask)) {
        return 1;
    }
    // The process accepts its connections itself, so that it only ever waits
    // where SIGTERM can reach it. The listening socket does not block: when
    // several processes share it, all of them wake for a connection and the
    // ones that lose the race go back to waiting. (A connection that accept()
    // gives never inherits the flag.) Only processes like this one accept on
    // it, so the flag changes nothing for the manager that holds it too.
    int flags = fcntl(LISTENING_SOCKET, F_GETFL);
    if (flags < 0 || fcntl(LISTENING_SOCKET, F_SETFL, flags | O_NONBLOCK) != 0) {
        return 1;
    }
    // With no listening socket of its own, libfcgi reads the request from the
    // connection handed to it and gives up on one that brings none.
    FCGX_Request request;
    if (FCGX_InitRequest(&request, -1, 0) != 0) {
        return 1;
    }
    // Every request is started as the manager started the program, with no
    // words: a search query's words come from its QUERY_STRING.
    std::string program = programPath != nullptr ? programPath : "";
    char* argv[] = {&program[0], nullptr};
    const OutputSink sink = {&request, WriteToRequest, FlushAtTheEnd};
    for (;;) {
        // A server that asked to keep the connection (FCGI_KEEP_CONN) sends
        // its next request there; otherwise the next one is a new connection.
        const bool kept = request.ipcFd >= 0;
        const Wait wait = WaitForInput(kept ? request.ipcFd : LISTENING_SOCKET, waitMask);
        if (wait == Wait::Stop) {
            break;
        }
        if (wait == Wait::Failed && !kept) {
            break;
        }
        if (!kept) {
            int connection = accept4(LISTENING_SOCKET, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (AcceptErrorPasses(errno)) {
                    continue;
                }
                break;
            }
            request.ipcFd = connection;
            request.keepConnection = 1;
        }
        // A connection that closes or breaks the protocol before its request
        // is complete is closed by libfcgi; the wait starts again.
        if (FCGX_Accept_r(&request) < 0) {
            continue;
        }
        SetStdoutSink(&sink);
        const ServerInput input(1, argv, RequestParameter, &request);
        int code = handler(input);
        SetStdoutSink(nullptr);
        FCGX_SetExitStatus(code, request.out);
        FCGX_Finish_r(&request);
    }
    FCGX_Free(&request, 1);
    return 0;
}
