#include "transfer/unix_time.h"

#include <algorithm>

namespace transfer {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

uint32_t DosToUnixTime(uint32_t packed) {
    const unsigned date = packed >> 16, time = packed & 0xFFFF;
    const int64_t year = 1980 + (date >> 9);
    // A damaged date still gives a moment: month and day are kept in range.
    const unsigned month = std::clamp((date >> 5) & 0x0F, 1u, 12u);
    const unsigned day = std::max(date & 0x1F, 1u);
    const int64_t hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
    const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                            int64_t{TimeZoneHours} * 3600;
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

std::string OctalStr(uint32_t value) {
    std::string out(12, '0');
    for (int i = 11; i >= 0 && value != 0; --i, value >>= 3) out[static_cast<size_t>(i)] = static_cast<char>('0' + (value & 7));
    return out;
}

}  // namespace transfer
