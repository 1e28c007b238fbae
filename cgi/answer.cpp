#include "cgi/answer.h"

#include <new>

#include "platform/platform.h"

void SendHtmlAnswer(const std::string& body) {
    StdoutWriteText("Content-type: text/html\n\n");
    StdoutWriteTextN(body.data(), body.size());
    StdoutFlush();
}

bool BeginImageAnswer(std::string& answer, PictureFormat format) {
    // The header carries its own CR LF: the whole answer goes out as binary,
    // so that no system's text mode stands between header and picture.
    static const char BMP_HEADER[] = "Content-type: image/bmp \r\n\r\n";
    static const char PNG_HEADER[] = "Content-type: image/png\r\n\r\n";
    try {
        if (format == PictureFormat::Png) {
            answer.assign(PNG_HEADER, sizeof PNG_HEADER - 1);
        } else {
            answer.assign(BMP_HEADER, sizeof BMP_HEADER - 1);
        }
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
