// Reading the target date from the command text, and the value a run shows:
// a day count or a random number, converted to the requested unit.
#ifndef ZENDAL_APP_TARGET_DATE_H
#define ZENDAL_APP_TARGET_DATE_H

#include <cstdint>

#include "app/request.h"

// Reads request->commandText in one of the forms mm/dd, mmdd (4 or 5
// characters), yyyy/mm/dd (any of " /-&\\" between the fields) or yyyymmdd.
// Each field is stored as soon as it is read, before its range test, so a
// failure leaves the fields read so far in place. True when a whole date was
// read.
// Month/day forms take the start's year, or the next year when the date is
// not later in the year than the start.
bool ReadTargetDate(Request* request);

// value = calendar days from the start date to the target date (negative in
// the past). Out-of-range fields roll over as in mktime: 31 April is 1 May,
// month 0 is December of the year before.
void CountDays(Request* request);

// value = a new random number from 0 to 99998.
void RandomValue(Request* request);

// Seeds the generator; 0 takes a seed from the clock (tick count times the
// UTC millisecond).
void SeedRandom(uint32_t seed);

// One draw: the generator steps and yields a number from 0 to 32767.
int RandomDraw();

// Reads a number as the date reader does: optional white space, an optional
// sign, then digits up to the first non-digit; no digits gives 0. Values past
// the 32-bit range stop growing at its ends.
int32_t ReadNumber(const char* text);

#endif
