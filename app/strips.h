// The picture answers: strips of digit pictures joined left to right.
#ifndef ZENDAL_APP_STRIPS_H
#define ZENDAL_APP_STRIPS_H

#include "app/request.h"

class BitmapImage;

// Takes the raw "style" option: its text, cleaned so that it stays inside
// the digit folder and ended with a backslash, becomes styleFolder. A style
// too long for the folder buffer marks the folders as unusable.
void ChooseStyleFolder(Request& request, const char* styleOption);

// The picture name of one character into name (PATH_BUFFER_SIZE bytes):
// digitFolder, the style folder when a style was asked for, then "<c>.bmp"
// for a digit or "separator.bmp". Any other character gives an empty name.
// Returns false when the name does not fit, or a folder did not fit before
// it: such a picture counts as missing.
bool BuildPictureName(const Request& request, char c, bool separator, char* name);

// Appends piece to the right of result (see BitmapImage::AppendRight). A
// join over MAX_IMAGE_SIZE gives the HTML size-limit answer and ends the
// process with code 255; a palette piece that cannot be converted for lack
// of memory ends it with code 1. Any other refusal leaves the piece out.
void JoinPiece(BitmapImage& result, BitmapImage& piece);

// The picture answer: "Content-type: image/bmp " and a blank line, then the
// BMP bytes of result untranslated (the header alone for a result without
// pixels). Ends the process with code 1, having written nothing, when the
// memory for the bytes cannot be had.
void SendPicture(const BitmapImage& result);

// The local time of day, hh:mm:ss; a missing or unloadable picture gives the
// image error page.
void DrawTimeStrip(const Request& request);

// The start's local date, dd/mm/yyyy; missing pictures are left out.
void DrawDateStrip(const Request& request);

// value as a decimal number (a negative value as 0); nothing at all for more
// than five digits. In self-test mode a report line replaces the picture.
void DrawNumberStrip(Request& request);

// The version, sends it and ends the process with code 0.
[[noreturn]] void DrawVersionStrip(const Request& request);

// The HTML error answer for a digit picture that cannot be used; ends the
// process with code 0.
[[noreturn]] void ShowImageError(const char* name);

#endif
