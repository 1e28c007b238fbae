// The one writer of answers on standard output. A CGI response (RFC 3875
// section 6) is a header, a blank line and the body; Zendal sends a
// document response with a single Content-Type field (section 6.3.1), with
// each line of the header ended by CR LF as standard output writes text.
// Nothing else in the program writes a Content-Type line.
#ifndef ZENDAL_CGI_ANSWER_H
#define ZENDAL_CGI_ANSWER_H

#include <cstddef>
#include <string>

// "Content-type: text/html", a blank line, then body as text (each line
// feed goes out as CR LF); flushed.
void SendHtmlAnswer(const std::string& body);

// The file formats a picture answer can be sent in.
enum class PictureFormat { Bmp, Png };

// The picture's header line, a blank line, then the bytes of the picture
// file untranslated; flushed. An empty picture gives the header alone. The
// header line is "Content-type: image/bmp " for Bmp (the blank before the
// line end is part of the answer) and "Content-type: image/png" for Png.
void SendImageAnswer(const std::string& picture, PictureFormat format = PictureFormat::Bmp);

#endif
