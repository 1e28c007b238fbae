/*
 * Implements Stopwatch by reading the platform clock into hour, minute, second and millisecond
 * fields, then turning them into milliseconds since midnight. Start and ElapsedMs each take their
 * own reading. The elapsed time is the signed difference of the two times of day, so it turns
 * negative when midnight falls between them.
 */
#include "util/stopwatch.h"


#include "platform/platform.h"

Stopwatch::Stopwatch() {
    // Zeroing in the constructor makes an unstarted watch measure from midnight.
    Clear();
}

void Stopwatch::Clear() {
    startHour = startMinute = startSecond = startMillisecond = 0;
    stopHour = stopMinute = stopSecond = stopMillisecond = 0;
}

uint32_t Stopwatch::TimeOfDayMs(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond) {
    return static_cast<uint32_t>(hour) * 3600000u + static_cast<uint32_t>(minute) * 60000u +
           static_cast<uint32_t>(second) * 1000u + millisecond;
}

void Stopwatch::Start() {
    SystemClockTime now;
    ReadSystemClock(&now);
    startHour = now.hour;
    startMinute = now.minute;
    startSecond = now.second;
    startMillisecond = now.millisecond;
}

uint32_t Stopwatch::StartMs() const {
    return TimeOfDayMs(startHour, startMinute, startSecond, startMillisecond);
}

uint32_t Stopwatch::NowMs() const {
    SystemClockTime now;
    ReadSystemClock(&now);
    return TimeOfDayMs(now.hour, now.minute, now.second, now.millisecond);
}

int32_t Stopwatch::ElapsedMs() {
    SystemClockTime now;
    ReadSystemClock(&now);
    stopHour = now.hour;
    stopMinute = now.minute;
    stopSecond = now.second;
    stopMillisecond = now.millisecond;
    // Each time of day is cast to int32 before subtracting, so a reading before the start gives a
    // negative result rather than an unsigned wrap. A time of day of at most 86399999 fits in
    // int32.
    return static_cast<int32_t>(TimeOfDayMs(stopHour, stopMinute, stopSecond, stopMillisecond)) -
           static_cast<int32_t>(StartMs());
}
