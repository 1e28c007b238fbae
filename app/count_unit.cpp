/*
 * Maps the "unit" option's text to a CountUnit and turns a request's day count into whole units of
 * it, in place.
 */
#include "app/count_unit.h"

#include "util/text.h"

CountUnit UnitNamed(const char* value) {
    if (EqualsNoCase(value, "months")) {
        return CountUnit::Months;
    }
    if (EqualsNoCase(value, "years")) {
        return CountUnit::Years;
    }
    if (EqualsNoCase(value, "weeks")) {
        return CountUnit::Weeks;
    }
    return CountUnit::Days;
}

int32_t DaysInUnit(int32_t days, CountUnit unit) {
    // Widened first, so days * 48 cannot overflow int32_t.
    int64_t value = days;
    switch (unit) {
        case CountUnit::Days:
            return days;
        case CountUnit::Weeks:
            value = value / 7;
            break;
        case CountUnit::Months:
            // Truncates, as the other divisions do: 365 days give 17520 / 1461 = 11 months, while
            // 366 give 12.
            value = value * 48 / 1461;
            break;
        case CountUnit::Years:
            value = value / 365;
            break;
    }
    // Division truncates toward zero, so a negative count ends up 0 here.
    return value < 0 ? 0 : static_cast<int32_t>(value);
}

void ConvertToUnit(Request* request) {
    if (request == nullptr) {
        return;
    }
    request->value = DaysInUnit(request->value, request->unit);
}
