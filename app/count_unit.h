// The unit a count is shown in: the query option "unit" turns a day count
// (or a random number) into whole weeks, months or years.
#ifndef ZENDAL_APP_COUNT_UNIT_H
#define ZENDAL_APP_COUNT_UNIT_H

#include <cstdint>

#include "app/request.h"

// The unit named by the "unit" option's value (any case): "weeks", "months"
// or "years"; anything else, an empty value or none gives Days.
CountUnit UnitNamed(const char* value);

// days in unit, whole units only, never below 0 except for Days, which is
// returned as it is:
//   weeks   days / 7
//   months  days * 48 / 1461   (1461 days make 4 years, or 48 months)
//   years   days / 365
int32_t DaysInUnit(int32_t days, CountUnit unit);

// request->value converted in place by request->unit.
void ConvertToUnit(Request* request);

#endif
