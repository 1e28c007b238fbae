/*
 * Checks the Stopwatch time-of-day arithmetic, and its start and elapsed readings against the live
 * clock. Tests that read the clock allow for midnight passing between readings, because ElapsedMs
 * turns negative then.
 */
#include <gtest/gtest.h>

#include "util/stopwatch.h"

TEST(Stopwatch, TimeOfDayInMilliseconds) {
    // 10 hours are 36000000 ms, 15 minutes 900000 and 30 seconds 30000; adding 250 gives 36930250.
    EXPECT_EQ(Stopwatch::TimeOfDayMs(10, 15, 30, 250), 36930250u);
    EXPECT_EQ(Stopwatch::TimeOfDayMs(23, 59, 59, 999), 86399999u);
    EXPECT_EQ(Stopwatch::TimeOfDayMs(0, 0, 0, 0), 0u);
}

TEST(Stopwatch, AcrossMidnightTheDifferenceWrapsWhenPrintedUnsigned) {
    int32_t difference = static_cast<int32_t>(Stopwatch::TimeOfDayMs(0, 0, 0, 100)) -
                         static_cast<int32_t>(Stopwatch::TimeOfDayMs(23, 59, 59, 900));
    EXPECT_EQ(difference, -86399800);
    // Read as uint32, -86399800 becomes 2^32 - 86399800 = 4208567496.
    EXPECT_EQ(static_cast<uint32_t>(difference), 4208567496u);
}

TEST(Stopwatch, NeverStartedMeasuresFromMidnight) {
    Stopwatch watch;
    EXPECT_EQ(watch.StartMs(), 0u);
    uint32_t before = watch.NowMs();
    // With every start field zero, the elapsed time equals the current time of day, so it must lie
    // between the two NowMs readings.
    int32_t elapsed = watch.ElapsedMs();
    uint32_t after = watch.NowMs();
    // Midnight can pass between the readings; otherwise elapsed lies between them.
    if (after >= before) {
        EXPECT_GE(static_cast<uint32_t>(elapsed), before);
        EXPECT_LE(static_cast<uint32_t>(elapsed), after);
    }
}

TEST(Stopwatch, StartedWatchMeasuresFromItsStart) {
    Stopwatch watch;
    watch.Start();
    int32_t elapsed = watch.ElapsedMs();
    EXPECT_TRUE(elapsed >= 0 || elapsed < -86000000) << elapsed;  // negative only across midnight
}
