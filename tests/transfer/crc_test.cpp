/*
 * Checks the CRC routines against the well-known results for "123456789", the run form of CRC-32
 * against the byte form, and a few table entries.
 */
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <string_view>

namespace transfer {
namespace {

constexpr std::string_view Check = "123456789";

TEST(Crc, Crc16XmodemOfTheCheckStringIs31C3) {
    uint16_t crc = 0;
    for (char c : Check) crc = UpdateCrc16(static_cast<uint8_t>(c), crc);
    // This form of the update needs sixteen zero bits after the message to push its last bytes
    // through the register.
    crc = UpdateCrc16(0, UpdateCrc16(0, crc));
    EXPECT_EQ(crc, 0x31C3);
}

TEST(Crc, Crc32OfTheCheckStringIsCBF43926AndLeavesTheResidue) {
    uint32_t crc = 0xFFFFFFFF;
    for (char c : Check) crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
    EXPECT_EQ(~crc, 0xCBF43926u);
    const uint32_t sent = ~crc;
    // The complemented CRC goes in low byte first, as it is sent; a good message then always ends
    // at the same residue.
    for (int i = 0; i < 4; ++i) crc = UpdateCrc32(static_cast<uint8_t>(sent >> (8 * i)), crc);
    EXPECT_EQ(crc, Crc32Residue);
}

TEST(Crc, Crc32OverARunIsTheSameAsByteByByte) {
    uint8_t data[40];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    // Every length around the eight-byte step, from every start.
    for (size_t start = 0; start < 8; ++start) {
        // Starts at length 0, where the run form must hand back the initial value unchanged.
        for (size_t n = 0; start + n <= sizeof data; ++n) {
            uint32_t one = 0xFFFFFFFF;
            for (size_t i = 0; i < n; ++i) one = UpdateCrc32(data[start + i], one);
            EXPECT_EQ(UpdateCrc32(data + start, n, 0xFFFFFFFF), one) << start << "+" << n;
        }
    }
    EXPECT_EQ(~UpdateCrc32(reinterpret_cast<const uint8_t*>(Check.data()), Check.size(), 0xFFFFFFFF), 0xCBF43926u);
}

TEST(Crc, TablesMatchTheirPublishedFirstEntries) {
    EXPECT_EQ(Crc16Table[1], 0x1021);
    EXPECT_EQ(Crc16Table[255], 0x1EF0);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

}  // namespace
}  // namespace transfer
