/*
 * Tests the tick timers and delays that are built on the BIOS count, which advances about 18.2
 * times a second and starts again at 0 at midnight. The fixture sets the count and owns the clock,
 * so a test can place a timer just before midnight and measure in milliseconds how long a delay
 * idled. The rule behind most expected values is that a timer expires when the count is past its
 * deadline, not when it reaches it.
 */
#include "comm/tick_timer.h"

#include <gtest/gtest.h>

#include "clock_fixture.h"

namespace comm {
namespace {

TEST(TickConversions, RoundSecondsAndTruncateTicks) {
    struct Case {
        int32_t in, out;
    };
    // Nine ticks are 0.49 seconds and round to 0, while ten are 0.55 and round to 1. The other
    // direction cuts off: 180 seconds are 3277.2 ticks and give 3277.
    for (Case c : {Case{0, 0}, {9, 0}, {10, 1}, {18, 1}, {1092, 60}, {TicksPerDay, 86400}})
        EXPECT_EQ(TicksToSecs(c.in), c.out) << c.in << " ticks";
    for (Case c : {Case{0, 0}, {1, 18}, {60, 1092}, {180, 3277}})
        EXPECT_EQ(SecsToTicks(c.in), c.out) << c.in << " seconds";
}

using TickTimerTest = ClockFixture;

TEST_F(TickTimerTest, ExpiresOnlyOnceTheCountIsPastTheDeadline) {
    SetTick(1000);
    TickTimer t;
    StartTimer(t, 5);
    EXPECT_EQ(t.startTick, 1000);
    EXPECT_EQ(t.endTick, 1005);
    SetTick(1005);
    EXPECT_FALSE(TimerExpired(t));
    // At the deadline itself one tick still remains, the one that takes the count past it.
    EXPECT_EQ(RemainingTicks(t), 1);
    SetTick(1006);
    EXPECT_TRUE(TimerExpired(t));
    EXPECT_EQ(RemainingTicks(t), 0);
}

TEST_F(TickTimerTest, AZeroTickTimerExpiresAtTheNextTick) {
    SetTick(500);
    TickTimer t;
    StartTimer(t, 0);
    EXPECT_FALSE(TimerExpired(t));
    SetTick(501);
    EXPECT_TRUE(TimerExpired(t));
}

TEST_F(TickTimerTest, ANegativeIntervalHasAlreadyExpired) {
    SetTick(500);
    TickTimer t;
    StartTimer(t, -3);
    EXPECT_TRUE(TimerExpired(t));
}

TEST_F(TickTimerTest, CrossesMidnight) {
    SetTick(TicksPerDay - 10);
    TickTimer t;
    StartTimer(t, 20);
    // The deadline is not wrapped at midnight, though the count is. At count 10 of the new day the
    // timer must still see itself at its deadline, not far before it.
    EXPECT_EQ(t.endTick, TicksPerDay + 10);
    for (int64_t tick : {int64_t{TicksPerDay} - 5, int64_t{TicksPerDay}, int64_t{TicksPerDay} + 10}) {
        SetTick(tick);
        EXPECT_FALSE(TimerExpired(t)) << "at count " << Tick();
    }
    EXPECT_EQ(RemainingTicks(t), 1);
    SetTick(TicksPerDay + 11);
    EXPECT_TRUE(TimerExpired(t));
}

TEST_F(TickTimerTest, ElapsedTimeCountsAcrossMidnight) {
    SetTick(TicksPerDay - 5);
    TickTimer t;
    StartTimer(t, 100);
    SetTick(TicksPerDay + 3);
    EXPECT_EQ(ElapsedTicks(t), 8);
    // The count is now 1087 ticks into the new day, and with the 5 before midnight that makes 1092
    // ticks, or 60 seconds.
    SetTick(TicksPerDay + 5 + 1092 - 10);
    EXPECT_EQ(ElapsedSecs(t), 60);
}

TEST_F(TickTimerTest, IntervalsBeyondOneDayAreCutToADay) {
    SetTick(100);
    TickTimer t;
    StartTimer(t, TicksPerDay + 1000);
    EXPECT_EQ(t.endTick, 100 + TicksPerDay);
    StartTimerSecs(t, 180);
    EXPECT_EQ(t.endTick, 100 + 3277);
}

TEST_F(TickTimerTest, DelayTicksIdlesToTheFirstTickPastTheDeadline) {
    for (int64_t start : {int64_t{1000}, int64_t{TicksPerDay} - 3}) {
        SetTick(start);
        const int64_t before = clock.LocalMs();
        DelayTicks(8);
        // The wait ends at the start of tick start + 9, the first past a deadline of 8. The second
        // start value makes it cross midnight.
        EXPECT_EQ(clock.LocalMs(), before - MsOfTick(start) + MsOfTick(start + 9)) << "from count " << start;
    }
}

TEST_F(TickTimerTest, DelayTicksOfNothingReturnsAtOnce) {
    SetTick(1000);
    const int64_t before = clock.LocalMs();
    DelayTicks(0);
    DelayTicks(-5);
    EXPECT_EQ(clock.LocalMs(), before);
}

TEST_F(TickTimerTest, DelayTicksAboveOneDayWaitsOneDay) {
    SetTick(1000);
    const int64_t before = clock.LocalMs();
    DelayTicks(TicksPerDay * 2);
    // Two days are cut to one. A day later the count is 1000 again, the deadline, so the delay
    // ends at 1001, one tick over a day.
    EXPECT_EQ(Tick(), 1001);
    EXPECT_GE(clock.LocalMs() - before, pc::MsPerDay);
    EXPECT_LT(clock.LocalMs() - before, pc::MsPerDay + 60);
}

TEST_F(TickTimerTest, DelayMsIdlesForTheMilliseconds) {
    TimerStartUp();
    EXPECT_EQ(m.Get<TimerState>().loopsPerMs, 1);
    const int64_t before = clock.LocalMs();
    DelayMs(0);
    EXPECT_EQ(clock.LocalMs(), before);
    DelayMs(250);
    EXPECT_EQ(clock.LocalMs(), before + 250);
}

}  // namespace
}  // namespace comm
