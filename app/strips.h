// The picture answers: strips of digit pictures joined left to right.
#ifndef ZENDAL_APP_STRIPS_H
#define ZENDAL_APP_STRIPS_H

#include "app/request.h"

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
