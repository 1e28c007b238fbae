// FastCGI mode: one process answers many requests. A FastCGI process manager
// (spawn-fcgi, systemd socket activation, Apache's mod_fcgid, lighttpd's
// bin-path) starts the program with a listening socket as standard input;
// each request accepted there carries the CGI variables as its parameters
// (FCGI_PARAMS records of the FastCGI protocol) and takes its answer on its own
// output stream (FCGI_STDOUT).
//
// Requests are answered one at a time per process; a manager runs as many
// processes as it wants answers in parallel, as PHP-FPM does.
#ifndef ZENDAL_CGI_FASTCGI_FASTCGI_H
#define ZENDAL_CGI_FASTCGI_FASTCGI_H

#include "cgi/server_input.h"

// Answers one request; returns its exit code (0 normally), which the
// manager is told as the request's application status.
using FastCgiHandler = int (*)(const ServerInput& input);

// Whether a FastCGI process manager started the program.
bool StartedAsFastCgi();

// Accepts and answers requests until the manager ends the process: a
// SIGTERM lets the request at hand finish (one whose connection is accepted,
// even if it is still arriving), then the loop ends; so does a socket that
// can no longer accept. While a request is answered, standard output goes to
// its stream; a client that went away only ends that request. programPath
// is the first command-line word every request is given. Connections are
// taken from any peer that may connect to the socket: libfcgi's
// FCGI_WEB_SERVER_ADDRS list is not consulted. Returns the process exit code:
// 0 after a SIGTERM or a closed socket, 1 when the FastCGI library or the
// signal handling cannot start.
int ServeFastCgi(const char* programPath, FastCgiHandler handler);

#endif
