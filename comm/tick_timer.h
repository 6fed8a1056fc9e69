// Deadlines in BIOS clock ticks: the 32-bit count of timer interrupts since
// midnight at 0040:006C, about 18.2 a second, set back to 0 at midnight.
// A timer is a plain value owned by its user. The waits here give the time
// slice away to the machine instead of spinning, so a waiting door costs
// nothing and the UART's interrupt routine keeps running meanwhile.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace comm {

inline constexpr int32_t TicksPerDay = 1573040;

// endTick is not reduced modulo TicksPerDay, so it may lie beyond midnight.
struct TickTimer {
    int32_t startTick = 0;
    int32_t endTick = 0;
};

// The timers' module-level state, one per machine.
struct TimerState : pc::Service {
    explicit TimerState(pc::Machine&) {}
    // Passes of the delay loop in one millisecond. The delay loop here is
    // the machine's own clock, so one pass is one millisecond.
    uint16_t loopsPerMs = 1;
};

// The BIOS tick count now.
int32_t CurrentTick();

// (ticks + 9) * 92 div 1675: ticks to seconds, rounded to nearest.
int32_t TicksToSecs(int32_t ticks);
// seconds * 1675 div 92, truncating.
int32_t SecsToTicks(int32_t seconds);

// Intervals longer than a day are cut to one day; a negative one gives a
// timer that has already expired.
void StartTimer(TickTimer& timer, int32_t ticks);
void StartTimerSecs(TickTimer& timer, int32_t seconds);
// True once the count is past endTick; one midnight crossing is handled.
// Having no memory, it cannot see an interval of (nearly) a whole day end:
// past midnight the count is back where the timer started.
bool TimerExpired(const TickTimer& timer);
int32_t ElapsedTicks(const TickTimer& timer);
int32_t ElapsedSecs(const TickTimer& timer);
// Ticks still to go before the timer expires; 0 once it has.
int32_t RemainingTicks(const TickTimer& timer);

// Milliseconds until the timer expires, for an idle wait: at least 1.
int MsUntilExpired(const TickTimer& timer);

// Wait until a timer of that many ticks expires (nothing for ticks <= 0).
void DelayTicks(int32_t ticks);
// Wait about ms milliseconds.
void DelayMs(uint16_t ms);
// The delay calibration of the start-up: sets loopsPerMs.
void CalibrateDelay();
// The timers' start-up step: the tick source and the calibration.
void TimerStartUp();

}  // namespace comm
