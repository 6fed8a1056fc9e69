// The two CRCs of ZMODEM, table-driven, the tables built at compile time
// from their polynomials: CRC-16/XMODEM (1021h, taken most significant bit
// first) and the IEEE 802.3 CRC-32 (reflected polynomial EDB88320h).
#pragma once

#include <array>
#include <cstdint>

namespace transfer {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[i] = static_cast<uint16_t>(crc);
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        t[i] = crc;
    }
    return t;
}

inline constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
inline constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

// One step of the CRC-16 in its augmented form: the byte enters at the low
// end, so a message's CRC is its bytes followed by two zero bytes.
constexpr uint16_t UpdateCrc16(uint8_t b, uint16_t crc) {
    return static_cast<uint16_t>(Crc16Table[crc >> 8] ^ (crc << 8) ^ b);
}

// One step of the CRC-32; the register starts at FFFFFFFFh and is sent
// inverted.
constexpr uint32_t UpdateCrc32(uint8_t b, uint32_t crc) { return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }

// What the CRC-32 register holds after a message and its inverted CRC.
inline constexpr uint32_t Crc32Residue = 0xDEBB20E3;

}  // namespace transfer
