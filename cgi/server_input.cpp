#include "cgi/server_input.h"

#include <cstdlib>

namespace {

const char* ProcessVariable(void*, const char* name) {
    return getenv(name);
}

}  // namespace

ServerInput::ServerInput(int argcGiven, char** argvGiven) : ServerInput(argcGiven, argvGiven, ProcessVariable, nullptr) {
}

ServerInput::ServerInput(int argcGiven, char** argvGiven, VariableLookup lookup, void* context)
    : isCgi(lookup(context, "SCRIPT_NAME") != nullptr),
      hasQuery(lookup(context, "QUERY_STRING") != nullptr),
      query(hasQuery ? lookup(context, "QUERY_STRING") : ""),
      argc(argcGiven),
      argv(argvGiven),
      // Words are built only for a CGI run that a server started without
      // any, for a query that is a search string.
      searchWords(argcGiven > 0 ? argvGiven[0] : nullptr,
                  (isCgi && argcGiven < 2 && IsSearchString(QueryString())) ? QueryString() : nullptr) {
    if (searchWords.Argc() > 1) {
        argc = searchWords.Argc();
        argv = searchWords.Argv();
    }
}
