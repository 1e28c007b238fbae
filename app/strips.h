// The picture answers: strips of digit pictures joined left to right.
#ifndef ZENDAL_APP_STRIPS_H
#define ZENDAL_APP_STRIPS_H

#include "app/request.h"
#include "bitmap/bitmap_image.h"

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

// How a strip ended. Every outcome has sent its whole answer.
enum class StripOutcome {
    Sent,             // the picture (or the self-test report)
    NotDrawn,         // a number of more than five digits: nothing at all
    ImageErrorPage,   // a picture that is missing or does not load
    SizeLimitPage,    // the joined picture would pass MAX_IMAGE_SIZE
    OutOfMemoryPage,  // no memory for a picture
    Refused,          // JoinPiece only: the engine cannot join the piece; nothing sent
};

// The process exit code of an outcome: 255 for the size limit, 1 when memory
// ran out, 0 for everything else.
int StripExitCode(StripOutcome outcome);

// Appends piece to the right of result (see BitmapImage::AppendRight). A
// join over MAX_IMAGE_SIZE sends the HTML size-limit answer and gives
// SizeLimitPage; a lack of memory sends the out-of-memory answer and gives
// OutOfMemoryPage. A piece the engine refuses (an unusable layout, a height
// or depth other than the strip's) sends nothing and gives Refused: the
// strips count it as a picture that does not load, so that a number is never
// shown with a digit left out.
StripOutcome JoinPiece(BitmapImage& result, BitmapImage& piece);

// The format named by the "format" option's value (any case): "png" gives
// Png; "bmp", anything else, an empty value or none gives Bmp.
PictureFormat PictureFormatNamed(const char* value);

// The picture answer (see BeginImageAnswer): the header line of format and a
// blank line, then the BMP or PNG bytes of result untranslated (the header
// alone for a result without pixels, in either format), built in one block
// and sent with one write. Without memory for the bytes, the out-of-memory
// answer instead.
StripOutcome SendPicture(const BitmapImage& result, PictureFormat format = PictureFormat::Bmp);

// Every strip counts a picture that loads but cannot be joined as one that
// does not load, and answers with a picture only when one was joined: a strip
// that leaves out all its pictures gives the image error page naming the
// first of them.

// The local time of day, hh:mm:ss; a missing or unloadable picture gives the
// image error page.
StripOutcome DrawTimeStrip(const Request& request);

// The start's local date, dd/mm/yyyy; missing pictures are left out, an
// unloadable one gives the image error page.
StripOutcome DrawDateStrip(const Request& request);

// value as a decimal number (a negative value as 0); nothing at all for more
// than five digits. A missing or unloadable picture gives the image error
// page. In self-test mode a report line replaces the picture.
StripOutcome DrawNumberStrip(Request& request);

// The version; pictures that are missing or do not load are left out.
StripOutcome DrawVersionStrip(const Request& request);

// The HTML error answer for a digit picture that cannot be used, naming it.
StripOutcome ShowImageError(const char* name);

#endif
