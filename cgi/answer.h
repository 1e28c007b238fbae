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

// Starts the bytes of a picture answer in answer (replacing what it held):
// the header line of format and a blank line, each line ended by CR LF as a
// text-mode stream would write it. The header line is
// "Content-type: image/bmp " for Bmp (the blank before the line end is part
// of the answer) and "Content-type: image/png" for Png. The caller appends
// the bytes of the picture file and hands the whole to SendImageAnswer.
// Returns false, with answer empty, when there is no memory for it.
bool BeginImageAnswer(std::string& answer, PictureFormat format = PictureFormat::Bmp);

// Sends answer, begun by BeginImageAnswer, untranslated with one write;
// flushed. Without picture bytes it is the header alone.
void SendImageAnswer(const std::string& answer);

#endif
