#include "comm/tick_timer.h"

#include <algorithm>

#include "pc/clock.h"

namespace comm {
namespace {

int32_t CutToOneDay(int32_t ticks) { return ticks > TicksPerDay ? TicksPerDay : ticks; }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Milliseconds from now until the count passes endTick, from the clock
// the BIOS count is derived from: waiting exactly that long lands on the
// first tick past the deadline instead of up to a tick late. startedToday
// says whether the timer was started on the current day.
int64_t MsUntilPast(int32_t endTick, bool startedToday) {
    const int64_t nowMs = pc::Machine::Current().NowMs();
    int64_t dayStartMs = FloorDiv(nowMs, pc::MsPerDay) * pc::MsPerDay;
    if (!startedToday) dayStartMs -= pc::MsPerDay;
    const int64_t firstTickPast = int64_t{endTick} + 1;
    const int64_t dueMs = dayStartMs + (firstTickPast * pc::MsPerDay + TicksPerDay - 1) / TicksPerDay;
    return dueMs - nowMs;
}

// Each idle wait is kept short enough that the loop sees every midnight.
constexpr int64_t LongestIdleMs = 3600 * 1000;

}  // namespace

int32_t CurrentTick() { return static_cast<int32_t>(pc::Machine::Current().BiosTicks()); }

// Computed in 64 bits: the same results as 32-bit arithmetic for any
// interval of less than two weeks, and no overflow beyond.
int32_t TicksToSecs(int32_t ticks) { return static_cast<int32_t>((int64_t{ticks} + 9) * 92 / 1675); }

int32_t SecsToTicks(int32_t seconds) { return static_cast<int32_t>(int64_t{seconds} * 1675 / 92); }

void StartTimer(TickTimer& timer, int32_t ticks) {
    ticks = CutToOneDay(ticks);
    timer.startTick = CurrentTick();
    timer.endTick = timer.startTick + ticks;
}

void StartTimerSecs(TickTimer& timer, int32_t seconds) { StartTimer(timer, SecsToTicks(seconds)); }

bool TimerExpired(const TickTimer& timer) {
    const int32_t now = CurrentTick();
    if (now > timer.endTick) return true;
    if (now < timer.startTick) return now + TicksPerDay > timer.endTick;  // midnight has passed
    return false;
}

int32_t ElapsedTicks(const TickTimer& timer) {
    const int32_t now = CurrentTick();
    if (now >= timer.startTick) return now - timer.startTick;
    return TicksPerDay - timer.startTick + now;
}

int32_t ElapsedSecs(const TickTimer& timer) { return TicksToSecs(ElapsedTicks(timer)); }

int32_t RemainingTicks(const TickTimer& timer) {
    if (TimerExpired(timer)) return 0;
    return timer.endTick - timer.startTick - ElapsedTicks(timer) + 1;
}

// TimerExpired cannot tell a whole day from no time at all, so the wait
// keeps its own note of the midnight it crosses; that is what lets an
// interval of a full day end.
int MsUntilExpired(const TickTimer& timer) {
    const int64_t waitMs = MsUntilPast(timer.endTick, CurrentTick() >= timer.startTick);
    return static_cast<int>(std::clamp<int64_t>(waitMs, 1, LongestIdleMs));
}

void DelayTicks(int32_t ticks) {
    if (ticks <= 0) return;
    TickTimer timer;
    StartTimer(timer, ticks);
    pc::Machine& m = pc::Machine::Current();
    bool crossedMidnight = false;
    for (int32_t last = timer.startTick;;) {
        const int32_t now = CurrentTick();
        if (now < last) crossedMidnight = true;
        last = now;
        if (int64_t{now} + (crossedMidnight ? TicksPerDay : 0) > timer.endTick) return;
        const int64_t waitMs = MsUntilPast(timer.endTick, !crossedMidnight);
        m.Idle(static_cast<int>(std::clamp<int64_t>(waitMs, 1, LongestIdleMs)));
    }
}

void DelayMs(uint16_t ms) {
    if (ms == 0) return;
    pc::Machine& m = pc::Machine::Current();
    const int64_t dueMs = m.NowMs() + ms;
    for (int64_t now = m.NowMs(); now < dueMs; now = m.NowMs()) m.Idle(static_cast<int>(dueMs - now));
}

// The delay is measured on the machine's clock rather than by counting
// passes of a loop, so there is nothing to time: one pass, one millisecond.
void CalibrateDelay() { pc::Machine::Current().Get<TimerState>().loopsPerMs = 1; }

void TimerStartUp() { CalibrateDelay(); }

}  // namespace comm
