// The command-line words of a search query (RFC 3875 section 4.4). A query
// string that holds no unencoded '=' is a search string, and a server should
// pass it to the program as command-line words: split at '+', each piece
// URL-decoded. Apache does; lighttpd, nginx with fcgiwrap and busybox httpd
// pass none. These functions build the same words from QUERY_STRING, so that
// the program goes on alike under every server.
#ifndef ZENDAL_CGI_SEARCH_WORDS_H
#define ZENDAL_CGI_SEARCH_WORDS_H

#include <string>
#include <vector>

// At most this many words are built; a longer search string keeps its first
// words (a server bounds them too, and only the first few are ever looked at).
constexpr int MAX_SEARCH_WORDS = 255;

// True when query is a search string: not null, not empty, and no '='.
//   'random' -> true, '12/25+x' -> true, 'a=b' -> false, '' -> false
bool IsSearchString(const char* query);

// The words of a search string, split at every '+' and URL-decoded ('%xx';
// a '%00' ends its word). Empty pieces stay: 'a++b' -> 'a', '', 'b'. A query
// that is not a search string gives no words.
std::vector<std::string> SearchWords(const char* query);

// The program's command line as a server that follows section 4.4 would have
// given it: programPath, then the words of the search string. Owns the texts
// that Argv() points to; argv is terminated by a null entry.
class SearchCommandLine {
public:
    SearchCommandLine(const char* programPath, const char* query);
    int Argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** Argv() { return pointers_.data(); }

    SearchCommandLine(const SearchCommandLine&) = delete;
    SearchCommandLine& operator=(const SearchCommandLine&) = delete;

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

#endif
