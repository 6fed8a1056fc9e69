/*
 * Converts between local milliseconds since 1970, calendar fields and BIOS ticks, and supplies the
 * clock that reads the system's time. BreakDown and MakeLocalMs are inverses down to a hundredth
 * of a second. Divisions round down rather than toward zero, so times before 1970 still land on
 * the right day.
 */
#include "pc/clock.h"

#include <ctime>

namespace pc {
namespace {

// Days since 1970-01-01 for a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // day 306: era 4, yoe 369, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Undoes DaysFromCivil: day 0 moves to 719468, counted from 0000-03-01. January and February
    // get their year back at the end.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Rounds toward minus infinity: -1 ms is day -1, where plain division would give day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

class RealClock final : public Clock {
public:
    int64_t LocalMs() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // The offset from UTC is looked up again once a minute, which
        // follows a change of summer time closely enough and keeps the
        // time zone database off the path of every tick read.
        if (ts.tv_sec - offsetAt_ >= 60 || ts.tv_sec < offsetAt_) {
            // A clock set back also comes here; otherwise the old offset would stay until time
            // caught up.
            tm local{};
            localtime_r(&ts.tv_sec, &local);
            offset_ = local.tm_gmtoff;
            offsetAt_ = ts.tv_sec;
        }
        return (static_cast<int64_t>(ts.tv_sec) + offset_) * 1000 + ts.tv_nsec / 1000000;
    }

private:
    // Starting at -1000 makes the first call look the offset up, since a time from 1970 on is at
    // least 60 seconds past it.
    mutable time_t offsetAt_ = -1000;
    mutable long offset_ = 0;
};

}  // namespace

std::unique_ptr<Clock> MakeRealClock() { return std::make_unique<RealClock>(); }

DateTime BreakDown(int64_t localMs) {
    const int64_t days = FloorDiv(localMs, MsPerDay);
    // Never negative, because days was rounded down: -1 ms gives 86399999, the last millisecond of
    // 1969-12-31.
    const int64_t msOfDay = localMs - days * MsPerDay;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    DateTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint8_t>(m);
    t.day = static_cast<uint8_t>(d);
    t.dayOfWeek = static_cast<uint8_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<uint8_t>(msOfDay / 3600000);
    t.minute = static_cast<uint8_t>(msOfDay / 60000 % 60);
    t.second = static_cast<uint8_t>(msOfDay / 1000 % 60);
    t.hundredths = static_cast<uint8_t>(msOfDay / 10 % 100);
    return t;
}

int64_t MakeLocalMs(const DateTime& t) {
    const int64_t days = DaysFromCivil(t.year, t.month, t.day);
    return days * MsPerDay + ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000} + t.hundredths * 10;
}

uint32_t TicksSinceMidnight(int64_t localMs) {
    const int64_t msOfDay = localMs - FloorDiv(localMs, MsPerDay) * MsPerDay;
    // The product needs 64 bits. Noon, 43200000 ms, gives 786520; the last millisecond gives
    // 1573039, so the count stays below TicksPerDay.
    return static_cast<uint32_t>(msOfDay * TicksPerDay / MsPerDay);
}

void TestClock::Set(const DateTime& t) { now_ = MakeLocalMs(t); }

}  // namespace pc
