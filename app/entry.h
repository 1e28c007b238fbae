// The process entry: reads how the program was started, fills the one
// Request of the run and ends in exactly one outcome.
#ifndef ZENDAL_APP_ENTRY_H
#define ZENDAL_APP_ENTRY_H

#include "cgi/server_input.h"

// Runs the one request of a process started with these words and the
// process environment. argv[0] is the program path; argv may be rewritten in
// place (a leading '-' on a word becomes '/'). Returns the exit code: 0, 255
// for the size-limit page, 1 when memory ran out.
int RunZendal(int argc, char** argv);

// Answers one request from what the server handed over; returns its exit
// code as RunZendal does. Every request gets a Request of its own, so one
// process can answer many.
int AnswerRequest(const ServerInput& input);

#endif
