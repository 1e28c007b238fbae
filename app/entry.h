// The process entry: reads how the program was started, fills the one
// Request of the run and ends in exactly one outcome.
#ifndef ZENDAL_APP_ENTRY_H
#define ZENDAL_APP_ENTRY_H

// Runs one request. argv[0] is the program path; argv may be rewritten in
// place (a leading '-' on a word becomes '/'). Returns the exit code, 0.
int RunZendal(int argc, char** argv);

#endif
