// The file time a ZMODEM file header carries: a DOS packed date and time
// (date in the high word, time in the low word, local time) turned into
// seconds since 1 January 1970, written as twelve octal digits.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// The time-zone offset in hours taken off Unix times.
inline constexpr int32_t TimeZoneHours = 0;

// Seconds from 1970-01-01 00:00:00 to the packed moment, Gregorian
// calendar, less the time-zone offset. Moments before 1970 give 0.
uint32_t DosToUnixTime(uint32_t packed);

// Exactly 12 octal digits, leading zeros kept.
std::string OctalStr(uint32_t value);

inline constexpr uint32_t PackDosDateTime(uint16_t date, uint16_t time) { return (uint32_t{date} << 16) | time; }

}  // namespace transfer
