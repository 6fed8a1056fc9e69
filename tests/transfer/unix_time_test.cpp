/*
 * Checks the conversion of packed DOS dates and times to Unix seconds, and the octal text form of
 * such 32-bit numbers, against fixed values from 1980 up to the overflow in 2106.
 */
#include "transfer/unix_time.h"

#include <gtest/gtest.h>

namespace transfer {
namespace {

constexpr uint16_t Date(unsigned y, unsigned m, unsigned d) { return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d); }
// Seconds are stored halved, so an odd second is lost; the cases use even ones.
constexpr uint16_t Time(unsigned h, unsigned m, unsigned s) { return static_cast<uint16_t>(h << 11 | m << 5 | s / 2); }

TEST(UnixTime, DosMomentsInSecondsSince1970) {
    struct Case {
        uint16_t date, time;
        uint32_t unix;
    } cases[] = {
        {Date(1980, 1, 1), Time(0, 0, 0), 315532800},
        {Date(2000, 2, 29), Time(12, 34, 56), 951827696},
        {Date(2024, 12, 31), Time(23, 59, 58), 1735689598},
        {Date(2038, 1, 19), Time(3, 14, 8), 2147483648u},
        {Date(2107, 12, 31), Time(23, 59, 58), UINT32_MAX},  // past 2106: the most there is
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosToUnixTime(PackDosDateTime(c.date, c.time)), c.unix) << c.date << " " << c.time;
}

// The largest 32-bit value needs eleven octal digits, so the first is always 0.
TEST(UnixTime, OctalStrIsTwelveDigits) {
    EXPECT_EQ(OctalStr(0), "000000000000");
    EXPECT_EQ(OctalStr(8), "000000000010");
    EXPECT_EQ(OctalStr(0xFFFFFFFF), "037777777777");
}

}  // namespace
}  // namespace transfer
