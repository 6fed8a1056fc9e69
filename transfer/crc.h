// The two CRCs of ZMODEM, table-driven, the tables built at compile time
// from their polynomials: CRC-16/XMODEM (1021h, taken most significant bit
// first) and the IEEE 802.3 CRC-32 (reflected polynomial EDB88320h).
#pragma once

#include <array>
#include <cstddef>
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

// Eight tables for taking the CRC-32 eight bytes at a step: entry k of
// table j is the register change of byte k followed by j zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = MakeCrc32Table();
    for (size_t j = 1; j < 8; ++j)
        for (size_t k = 0; k < 256; ++k) t[j][k] = (t[j - 1][k] >> 8) ^ t[0][t[j - 1][k] & 0xFF];
    return t;
}

inline constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
inline constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();
inline constexpr std::array<std::array<uint32_t, 256>, 8> Crc32Slices = MakeCrc32Slices();

// One step of the CRC-16 in its augmented form: the byte enters at the low
// end, so a message's CRC is its bytes followed by two zero bytes.
constexpr uint16_t UpdateCrc16(uint8_t b, uint16_t crc) {
    return static_cast<uint16_t>(Crc16Table[crc >> 8] ^ (crc << 8) ^ b);
}

// One step of the CRC-32; the register starts at FFFFFFFFh and is sent
// inverted.
constexpr uint32_t UpdateCrc32(uint8_t b, uint32_t crc) { return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }

// The same over a run of bytes, eight at a step: the same register as n
// single steps, several times faster on a file's worth of data.
constexpr uint32_t UpdateCrc32(const uint8_t* p, size_t n, uint32_t crc) {
    const auto& t = Crc32Slices;
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) crc = UpdateCrc32(*p, crc);
    return crc;
}

// What the CRC-32 register holds after a message and its inverted CRC.
inline constexpr uint32_t Crc32Residue = 0xDEBB20E3;

}  // namespace transfer
