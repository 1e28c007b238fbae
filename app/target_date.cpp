#include "app/target_date.h"

#include <climits>
#include <cstring>

#include "platform/platform.h"
#include "util/strings.h"

// Characters that separate the fields of a date.
static const char DATE_DELIMITERS[] = " /-&\\";

int32_t ReadNumber(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int64_t number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = number * 10 + (*text - '0');
        if (number > static_cast<int64_t>(INT32_MAX) + 1) {
            number = static_cast<int64_t>(INT32_MAX) + 1;
        }
    }
    if (negative) {
        number = -number;
    }
    if (number > INT32_MAX) {
        number = INT32_MAX;
    }
    return static_cast<int32_t>(number);
}

static bool MonthInRange(int32_t month) {
    return month >= 1 && month <= 12;
}

static bool DayInRange(int32_t day) {
    return day >= 1 && day <= 31;
}

static bool YearInRange(int32_t year) {
    return year >= FIRST_TARGET_YEAR && year <= LAST_TARGET_YEAR;
}

// Month/day forms count to the next time that day comes round: this year when
// it is still ahead, next year when it is today or already past.
static void ChooseYear(Request* request) {
    int32_t target = request->targetMonth * 100 + request->targetDay;
    int32_t start = (request->startLocal.tm_mon + 1) * 100 + request->startLocal.tm_mday;
    request->targetYear = request->startLocal.tm_year + 1900 + (target > start ? 0 : 1);
}

// Stores month then day, each before its range test; true when both pass.
static bool ReadMonthAndDay(Request* request, const char* monthText, const char* dayText) {
    request->targetMonth = ReadNumber(monthText);
    if (!MonthInRange(request->targetMonth)) {
        return false;
    }
    request->targetDay = ReadNumber(dayText);
    return DayInRange(request->targetDay);
}

static bool ReadFullDate(Request* request, const char* yearText, const char* monthText, const char* dayText) {
    request->targetYear = ReadNumber(yearText);
    if (!YearInRange(request->targetYear)) {
        return false;
    }
    return ReadMonthAndDay(request, monthText, dayText);
}

static bool ReadDateForms(Request* request, const char* text) {
    size_t length = strlen(text);
    char** tokens = nullptr;
    int count = SplitTokens(text, &tokens, DATE_DELIMITERS);
    bool valid = false;
    char yearPiece[5];
    char monthPiece[3];
    char dayPiece[3];
    if (length == 4 || length == 5) {
        if (count == 2) {
            valid = ReadMonthAndDay(request, tokens[0], tokens[1]);
            if (valid) {
                ChooseYear(request);
            }
        } else if (length == 4) {
            CopyN(monthPiece, text, 2);
            CopyN(dayPiece, text + 2, 2);
            valid = ReadMonthAndDay(request, monthPiece, dayPiece);
            if (valid) {
                ChooseYear(request);
            }
        }
    } else if (count == 3) {
        valid = ReadFullDate(request, tokens[0], tokens[1], tokens[2]);
    } else if (length == 8) {
        CopyN(yearPiece, text, 4);
        CopyN(monthPiece, text + 4, 2);
        CopyN(dayPiece, text + 6, 2);
        valid = ReadFullDate(request, yearPiece, monthPiece, dayPiece);
    }
    FreeStringArray(&tokens, count);
    return valid;
}

bool ReadTargetDate(Request* request) {
    if (request == nullptr || request->commandText == nullptr) {
        return false;
    }
    return ReadDateForms(request, request->commandText);
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
static int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Day number of a date whose month and day may lie outside their ranges; they
// roll over into the neighbouring months and years as mktime rolls them.
static int64_t NormalisedDayNumber(int64_t year, int64_t month, int64_t day) {
    int64_t monthIndex = month - 1;
    int64_t yearShift = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    year += yearShift;
    monthIndex -= yearShift * 12;
    return DaysFromCivil(year, monthIndex + 1, 1) + (day - 1);
}

void CountDays(Request* request) {
    if (request == nullptr) {
        return;
    }
    // Whole calendar days between the two dates, counted on the dates alone:
    // the time of day and the time zone's rules cannot move the count, and
    // both builds count alike whatever their C runtime's time-zone data.
    const tm& start = request->startLocal;
    int64_t startDay = DaysFromCivil(start.tm_year + 1900LL, start.tm_mon + 1LL, start.tm_mday);
    int64_t targetDay = NormalisedDayNumber(request->targetYear, request->targetMonth, request->targetDay);
    int64_t days = targetDay - startDay;
    if (days < INT32_MIN || days > INT32_MAX) {
        StdoutWriteText("Zendal: Internal Error processing time<br>\n");
        return;
    }
    request->value = static_cast<int32_t>(days);
}

static uint32_t randomState = 0;

void SeedRandom(uint32_t seed) {
    if (seed == 0) {
        SystemClockTime now;
        ReadSystemClock(&now);
        seed = TickCountMs() * static_cast<uint32_t>(now.millisecond);
    }
    randomState = seed;
}

int RandomDraw() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

void RandomValue(Request* request) {
    if (request == nullptr) {
        return;
    }
    request->value = 0;
    SeedRandom(0);
    if (RandomDraw() == 0) {
        return;
    }
    int32_t value = 0;
    int counter = 0;
    do {
        value = (value + RandomDraw()) % 99999;
        ++counter;
    } while (counter < RandomDraw());
    request->value = value;
}
