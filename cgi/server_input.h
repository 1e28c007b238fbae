// What the program is handed when it starts, read in one place and once: the
// command-line words and the two CGI meta-variables it uses (RFC 3875).
//   - SCRIPT_NAME (section 4.1.13): its presence says a web server started
//     the program; its value is not looked at.
//   - QUERY_STRING (section 4.1.7): the request's query, items and options.
//   - The command line (section 4.4): for a search query (no unencoded '=')
//     a server should pass the query's words; when it passed none, they are
//     built from QUERY_STRING, so every server is answered alike.
// Nothing else in the program reads the environment. A FastCGI request
// carries the same variables as its parameters (the FastCGI protocol's
// FCGI_PARAMS records), which take the place of the process environment.
#ifndef ZENDAL_CGI_SERVER_INPUT_H
#define ZENDAL_CGI_SERVER_INPUT_H

#include <string>

#include "cgi/search_words.h"

// Looks up one variable of a request's environment; null when it is not set.
using VariableLookup = const char* (*)(void* context, const char* name);

class ServerInput {
public:
    // Reads the process environment and takes the words (argv[0] is the
    // program path). argv is borrowed and must outlive the input; it may be
    // rewritten in place by the caller.
    ServerInput(int argc, char** argv);
    // The same from another environment: a FastCGI request's parameters.
    ServerInput(int argc, char** argv, VariableLookup lookup, void* context);
    ServerInput(const ServerInput&) = delete;
    ServerInput& operator=(const ServerInput&) = delete;

    // Whether a web server started the program (SCRIPT_NAME is set).
    bool IsCgi() const { return isCgi; }
    // QUERY_STRING, or null when it is not set.
    const char* QueryString() const { return hasQuery ? query.c_str() : nullptr; }
    // The command-line words, the program path first.
    int Argc() const { return argc; }
    char** Argv() const { return argv; }

private:
    bool isCgi = false;
    bool hasQuery = false;
    std::string query;
    int argc = 0;
    char** argv = nullptr;
    SearchCommandLine searchWords;
};

#endif
