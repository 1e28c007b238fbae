#include "cgi/answer.h"

#include "platform/platform.h"

void SendHtmlAnswer(const std::string& body) {
    StdoutWriteText("Content-type: text/html\n\n");
    StdoutWriteTextN(body.data(), body.size());
    StdoutFlush();
}

void SendImageAnswer(const std::string& picture, PictureFormat format) {
    // The header is text and the picture binary: on Windows standard output
    // changes mode between them, so the header goes out first.
    StdoutWriteText(format == PictureFormat::Png ? "Content-type: image/png\n\n" : "Content-type: image/bmp \n\n");
    StdoutFlush();
    StdoutWriteBinary(picture.data(), picture.size());
    StdoutFlush();
}
