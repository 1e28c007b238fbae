// Stopwatch: milliseconds within one UTC day, for timing the CGI self-test.
// A time of day T is hour * 3600000 + minute * 60000 + second * 1000 + ms.
#ifndef ZENDAL_UTIL_STOPWATCH_H
#define ZENDAL_UTIL_STOPWATCH_H

#include <cstdint>

class Stopwatch {
public:
    Stopwatch();

    // Sets the eight time fields to 0.
    void Clear();
    // Stores the current UTC time of day in the start fields.
    void Start();
    // T of the start fields (0 when never started: it then measures from midnight).
    uint32_t StartMs() const;
    // T of a fresh clock reading; the record is not touched.
    uint32_t NowMs() const;
    // Reads the clock into the stop fields and returns T(reading) - T(start),
    // negative across midnight (printed unsigned, it wraps).
    int32_t ElapsedMs();

    // Exposed for tests and the fuzz build.
    static uint32_t TimeOfDayMs(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond);

private:
    uint16_t startHour;
    uint16_t startMinute;
    uint16_t startSecond;
    uint16_t startMillisecond;
    uint16_t stopHour;
    uint16_t stopMinute;
    uint16_t stopSecond;
    uint16_t stopMillisecond;
};

#endif
