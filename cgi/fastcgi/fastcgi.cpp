#include "cgi/fastcgi/fastcgi.h"

#include <fcgiapp.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
    FCGX_ShutdownPending();
}

// SIGTERM ends the loop between requests, and interrupts a wait for the next
// one (no SA_RESTART). A client that goes away must not end the process:
// writes to its closed connection fail instead of raising SIGPIPE.
void InstallSignalHandlers() {
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    sigaction(SIGTERM, &stop, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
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
    InstallSignalHandlers();
    FCGX_Request request;
    if (FCGX_InitRequest(&request, 0, 0) != 0) {
        return 1;
    }
    // Every request is started as the manager started the program, with no
    // words: a search query's words come from its QUERY_STRING.
    std::string program = programPath != nullptr ? programPath : "";
    char* argv[] = {&program[0], nullptr};
    const OutputSink sink = {&request, WriteToRequest, FlushAtTheEnd};
    while (stopRequested == 0 && FCGX_Accept_r(&request) >= 0) {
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
