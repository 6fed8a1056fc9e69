/*
 * Turns DOS packed dates into Unix seconds, and numbers into fixed-width octal text.
 */
#include "transfer/unix_time.h"

#include <algorithm>

#include "pc/clock.h"

namespace transfer {

uint32_t DosToUnixTime(uint32_t packed) {
    const unsigned date = packed >> 16, time = packed & 0xFFFF;
    pc::DateTime t;
    t.year = static_cast<uint16_t>(1980 + (date >> 9));
    // A damaged date still gives a moment: month and day are kept in range.
    t.month = static_cast<uint8_t>(std::clamp((date >> 5) & 0x0F, 1u, 12u));
    t.day = static_cast<uint8_t>(std::max(date & 0x1F, 1u));
    t.hour = static_cast<uint8_t>(time >> 11);
    t.minute = static_cast<uint8_t>((time >> 5) & 0x3F);
    // Seconds are stored halved: 29 means 58.
    t.second = static_cast<uint8_t>((time & 0x1F) * 2);
    const int64_t seconds = pc::MakeLocalMs(t) / 1000 - int64_t{TimeZoneHours} * 3600;
    // The packed year reaches 2107, past what 32 unsigned bits of seconds can hold, so the latest
    // dates stop at the maximum.
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX));
}

std::string OctalStr(uint32_t value) {
    std::string out(12, '0');
    // Filled from the right, three bits a digit: 8 gives ten zeros, then 10.
    for (int i = 11; i >= 0 && value != 0; --i, value >>= 3) out[static_cast<size_t>(i)] = static_cast<char>('0' + (value & 7));
    return out;
}

}  // namespace transfer
