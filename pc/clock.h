// One time source for the whole PC: BIOS ticks, the DOS date and time, delays.
// The real clock reads local time; the test clock is set and advanced by tests.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

struct DateTime {
    uint16_t year = 1980;
    uint8_t month = 1, day = 1;
    uint8_t dayOfWeek = 2;  // 0 = Sunday, as DOS reports it
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// BIOS timer: 1573040 ticks a day (about 18.2065 a second), reset at midnight.
inline constexpr uint32_t TicksPerDay = 1573040;
inline constexpr int64_t MsPerDay = 86400000;

class Clock {
public:
    virtual ~Clock() = default;
    // Local wall-clock time in milliseconds since 1970-01-01 00:00 local.
    virtual int64_t LocalMs() const = 0;
    // Called by the idle wait with the time it would sleep; the test clock
    // advances by it instead of the wall clock passing.
    virtual bool IsTestClock() const { return false; }
    virtual void Advance(int64_t /*ms*/) {}
};

std::unique_ptr<Clock> MakeRealClock();

class TestClock final : public Clock {
public:
    explicit TestClock(int64_t localMs = 0) : now_(localMs) {}
    int64_t LocalMs() const override { return now_; }
    bool IsTestClock() const override { return true; }
    void Advance(int64_t ms) override { now_ += ms; }
    void Set(int64_t localMs) { now_ = localMs; }
    void Set(const DateTime& t);

private:
    int64_t now_;
};

DateTime BreakDown(int64_t localMs);
int64_t MakeLocalMs(const DateTime& t);  // dayOfWeek is ignored
uint32_t TicksSinceMidnight(int64_t localMs);

}  // namespace pc
