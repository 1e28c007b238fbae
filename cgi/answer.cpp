#include "cgi/answer.h"

#include <new>

#include "platform/platform.h"

void SendHtmlAnswer(const std::string& body) {
    StdoutWriteText("Content-type: text/html\n\n");
    StdoutWriteTextN(body.data(), body.size());
    StdoutFlush();
}

bool BeginImageAnswer(std::string& answer) {
    // The header carries its own CR LF: the whole answer goes out as binary,
    // so that no system's text mode stands between header and picture.
    static const char HEADER[] = "Content-type: image/bmp \r\n\r\n";
    try {
        answer.assign(HEADER, sizeof HEADER - 1);
    } catch (const std::bad_alloc&) {
        answer.clear();
        return false;
    }
    return true;
}

void SendImageAnswer(const std::string& answer) {
    StdoutWriteBinary(answer.data(), answer.size());
    StdoutFlush();
}
