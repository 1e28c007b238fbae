/*
 * Tests reading the target date from the command text, counting days from the run's start date,
 * converting days into weeks, months and years, and the random generator. Every date case starts
 * from a request begun on 22 July 2019. Each case checks the year, month and day fields left
 * behind as well as the answer, even after a refusal.
 */
#include <gtest/gtest.h>

#include "app/count_unit.h"
#include "app/request.h"
#include "app/target_date.h"

// A request whose run started on the given local date.
static Request StartedOn(int year, int month, int day) {
    Request request;
    // Zeroing the whole struct first leaves every other field, such as minutes and seconds, at 0.
    request.startLocal = {};
    request.startLocal.tm_year = year - 1900;
    request.startLocal.tm_mon = month - 1;
    request.startLocal.tm_mday = day;
    request.startLocal.tm_hour = 12;
    return request;
}

struct DateCase {
    const char* text;
    bool valid;
    int year, month, day;  // the fields as the reader leaves them
};

// A month and day without a year take 2019 when they fall after 22 July, and 2020 otherwise. A
// year must lie in 2005..2035, a month in 1..12 and a day in 1..31, so 31 April passes. A bare
// "1/5" is refused, while "01/5" and "1/05" are accepted. Refused forms either leave 2012, 12, 25
// or keep what was read so far.
TEST(ReadTargetDate, AcceptedAndRefusedFormsOn22July2019) {
    const DateCase cases[] = {
        {"12/25", true, 2019, 12, 25},
        {"1225", true, 2019, 12, 25},
        {"2019/12/25", true, 2019, 12, 25},
        {"2019-12-25", true, 2019, 12, 25},
        {"2019\\12\\25", true, 2019, 12, 25},
        {"2019 12 25", true, 2019, 12, 25},
        {"2019&12&25", true, 2019, 12, 25},
        {"20191225", true, 2019, 12, 25},
        {"2019//12/25", true, 2019, 12, 25},
        {"7/22", true, 2020, 7, 22},  // the start day itself is not later in the year
        {"07/22", true, 2020, 7, 22},
        {"0722", true, 2020, 7, 22},
        {"7/23", true, 2019, 7, 23},
        {"01/5", true, 2020, 1, 5},
        {"1/05", true, 2020, 1, 5},
        {"12/5", true, 2019, 12, 5},
        {"2019/1/5", true, 2019, 1, 5},
        {"2005/01/01", true, 2005, 1, 1},
        {"2035/12/31", true, 2035, 12, 31},
        {"2019/04/31", true, 2019, 4, 31},
        {"+7/+8", true, 2020, 7, 8},  // signs are read; 8 July is already past
        {"1/5", false, 2012, 12, 25},
        {"1/1/2019", false, 1, 12, 25},  // three tokens, year 1; no second try as yyyymmdd
        {"2004/12/31", false, 2004, 12, 25},
        {"2036/01/01", false, 2036, 12, 25},
        {"2019/13/01", false, 2019, 13, 25},
        {"2019/12/32", false, 2019, 12, 32},
        {"2019/12/25/1", false, 2012, 12, 25},
        {"13/45", false, 2012, 13, 25},
        {"date", false, 2012, 0, 25},
        {"time", false, 2012, 0, 25},
        {"random", false, 2012, 12, 25},
        {"1/2/3", false, 2012, 12, 25},
        {"12345", false, 2012, 12, 25},
        {"99999999999999999999/1/1", false, 2147483647, 12, 25},
        {"", false, 2012, 12, 25},
    };
    for (const DateCase& c : cases) {
        Request request = StartedOn(2019, 7, 22);
        request.commandText = c.text;
        // Both the answer and the fields are checked, because a refused date still leaves fields
        // behind.
        EXPECT_EQ(ReadTargetDate(&request), c.valid) << c.text;
        EXPECT_EQ(request.targetYear, c.year) << c.text;
        EXPECT_EQ(request.targetMonth, c.month) << c.text;
        EXPECT_EQ(request.targetDay, c.day) << c.text;
    }
}

// ReadNumber skips leading spaces, takes one sign, stops at the first non-digit and clamps the
// result to the int range; null and empty give 0.
TEST(ReadNumber, ReadsLikeTheCLibrary) {
    EXPECT_EQ(ReadNumber("7x"), 7);
    EXPECT_EQ(ReadNumber("ti"), 0);
    EXPECT_EQ(ReadNumber("  -12"), -12);
    EXPECT_EQ(ReadNumber("+05"), 5);
    EXPECT_EQ(ReadNumber(""), 0);
    EXPECT_EQ(ReadNumber(nullptr), 0);
    EXPECT_EQ(ReadNumber("99999999999"), 2147483647);
    EXPECT_EQ(ReadNumber("-99999999999"), -2147483647 - 1);
}

struct CountCase {
    int startYear, startMonth, startDay;
    int targetYear, targetMonth, targetDay;
    int days;
};

// Counts run from the start date to the target. Fields out of range roll over like a normalised
// calendar date, so 31 April counts as 1 May and month 0 as December of the year before.
TEST(CountDays, CountsCalendarDays) {
    const CountCase cases[] = {
        {2019, 7, 22, 2019, 12, 25, 156},
        {2019, 7, 22, 2020, 7, 22, 366},   // across 29 February 2020
        {2019, 7, 22, 2019, 7, 23, 1},
        {2019, 7, 22, 2019, 7, 22, 0},
        {2019, 7, 22, 2019, 1, 5, -198},
        {2019, 7, 22, 2019, 4, 31, -82},   // 31 April is 1 May
        {2019, 1, 31, 2019, 2, 1, 1},      // month end
        {2019, 2, 28, 2019, 3, 1, 1},      // common year
        {2020, 2, 28, 2020, 3, 1, 2},      // leap year
        {2019, 2, 1, 2019, 2, 29, 28},     // 29 February of a common year is 1 March
        {2019, 12, 31, 2020, 1, 1, 1},     // year end
        {2019, 7, 22, 2012, 0, 25, -2766}, // month 0 is December of the year before: 25 Dec 2011
        {2019, 3, 1, 2019, 10, 30, 243},   // spans both daylight-saving changes of many zones
        {2019, 12, 26, 2019, 12, 25, -1},
        {2000, 1, 1, 2100, 1, 1, 36525},   // 2000 is a leap year, 2100 is not
    };
    for (const CountCase& c : cases) {
        // A fresh request for each case keeps values from the previous case out.
        Request request = StartedOn(c.startYear, c.startMonth, c.startDay);
        request.targetYear = c.targetYear;
        request.targetMonth = c.targetMonth;
        request.targetDay = c.targetDay;
        // CountDays leaves its answer in request.value.
        CountDays(&request);
        EXPECT_EQ(request.value, c.days) << c.targetYear << "/" << c.targetMonth << "/" << c.targetDay;
    }
}

struct UnitCase {
    int32_t days;
    int32_t weeks, months, years;
};

// Weeks are days / 7 and months are days * 48 / 1461, both truncated. For 156 days that is 22
// weeks and 7488 / 1461 = 5 months. Negative day counts give 0 in weeks, months and years.
TEST(ConvertToUnit, WeeksMonthsAndYears) {
    const UnitCase cases[] = {
        {6, 0, 0, 0},      {7, 1, 0, 0},       {30, 4, 0, 0},       {31, 4, 1, 0},
        {364, 52, 11, 0},  {365, 52, 11, 1},   {366, 52, 12, 1},    {156, 22, 5, 0},
        {-1, 0, 0, 0},     {-400, 0, 0, 0},    {99998, 14285, 3285, 273},
    };
    for (const UnitCase& c : cases) {
        struct {
            CountUnit unit;
            int32_t expected;
        } units[] = {{CountUnit::Days, c.days}, {CountUnit::Weeks, c.weeks}, {CountUnit::Months, c.months},
                     {CountUnit::Years, c.years}};
        for (const auto& u : units) {
            Request request;
            request.value = c.days;
            request.unit = u.unit;
            ConvertToUnit(&request);
            EXPECT_EQ(request.value, u.expected) << c.days << " unit " << static_cast<int>(u.unit);
        }
    }
}

TEST(ConvertToUnit, MatchesIntegerDivisionOverTheWholeRange) {
    for (int32_t value = 0; value <= 99999; ++value) {
        Request weeks;
        weeks.value = value;
        weeks.unit = CountUnit::Weeks;
        ConvertToUnit(&weeks);
        Request months;
        months.value = value;
        months.unit = CountUnit::Months;
        ConvertToUnit(&months);
        ASSERT_EQ(weeks.value, value / 7) << value;
        // 1461 days are four years, or 48 months. At 99999 days the product is 4799952, which fits
        // in int32.
        ASSERT_EQ(months.value, value * 48 / 1461) << value;
    }
}

// The expected draws follow state = state * 214013 + 2531011 modulo 2^32, with bits 16 to 30 of
// the new state as each draw. From seed 1 the state becomes 2745024, and 2745024 >> 16 = 41.
TEST(Random, GeneratorFollowsTheLinearCongruentialFormula) {
    SeedRandom(1);
    EXPECT_EQ(RandomDraw(), 41);
    EXPECT_EQ(RandomDraw(), 18467);
    EXPECT_EQ(RandomDraw(), 6334);
    EXPECT_EQ(RandomDraw(), 26500);
    SeedRandom(0xFFFFFFFFu);  // the state wraps modulo 2^32
    uint32_t state = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(RandomDraw(), static_cast<int>((state >> 16) & 0x7FFF));
}

TEST(Random, ValuesStayBelow99999) {
    for (int i = 0; i < 200; ++i) {
        Request request;
        // RandomValue fills request.value, and over 200 draws every value must lie in 0..99998.
        RandomValue(&request);
        ASSERT_GE(request.value, 0);
        ASSERT_LE(request.value, 99998);
    }
}
