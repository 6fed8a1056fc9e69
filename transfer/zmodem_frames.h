// ZMODEM framing on the sending side: the frame types and flags by their
// standard names, the escaping of one byte, and the three things a sender
// puts on the line (hex headers, binary headers, data subpackets), each
// built into a caller's buffer so it can be written in one go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace transfer::zmodem {

enum FrameType : uint8_t {
    ZRQINIT = 0,
    ZRINIT = 1,
    ZSINIT = 2,
    ZACK = 3,
    ZFILE = 4,
    ZSKIP = 5,
    ZNAK = 6,
    ZABORT = 7,
    ZFIN = 8,
    ZRPOS = 9,
    ZDATA = 10,
    ZEOF = 11,
    ZFERR = 12,
    ZCRC = 13,
    ZCHALLENGE = 14,
    ZCOMPL = 15,
    ZCAN = 16,
    ZFREECNT = 17,
    ZCOMMAND = 18,
    ZSTDERR = 19,
};

inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;  // also CAN
inline constexpr uint8_t ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
inline constexpr uint8_t Xon = 0x11, Xoff = 0x13, Can = 0x18;

// Frame-end letters of a data subpacket.
inline constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';

// ZF0 of ZRINIT: what the receiver can do.
inline constexpr uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANBRK = 0x04, CANFC32 = 0x20, ESCCTL = 0x40, ESC8 = 0x80;

// ZF0 of ZFILE: resume an interrupted file.
inline constexpr uint8_t ZCRESUM = 3;
// ZF1 of ZFILE: transfer if the source is newer.
inline constexpr uint8_t ZMNEW = 5;

// The four data bytes of a header: ZP0..ZP3, which are ZF3..ZF0 (ZF0 is
// the fourth).
using HeaderData = std::array<uint8_t, 4>;

inline HeaderData PositionHeader(uint32_t pos) {
    return {static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos >> 16),
            static_cast<uint8_t>(pos >> 24)};
}
inline uint32_t HeaderPosition(const HeaderData& d) {
    return d[0] | (uint32_t{d[1]} << 8) | (uint32_t{d[2]} << 16) | (uint32_t{d[3]} << 24);
}

// The longest forms, for sizing buffers.
inline constexpr size_t MaxHexHeader = 21;     // "**" ZDLE "B", 14 hex digits, CR, 8Ah, XON
inline constexpr size_t MaxBinaryHeader = 21;  // ZPAD ZDLE letter, 9 bytes each escaped
inline constexpr size_t SubpacketTrailer = 11; // ZDLE, the letter, 4 CRC bytes escaped, XON
constexpr size_t MaxSubpacket(size_t dataLength) { return 2 * dataLength + SubpacketTrailer; }

// Escapes bytes the way the receiver expects; remembers the last byte put
// on the line for the rule that protects "@" CR (a Telenet escape).
struct Escaper {
    bool escapeControls = false;  // the receiver asked for ESCCTL
    uint8_t lastSent = 0;

    // b, escaped when it must be, at out; returns 1 or 2.
    size_t Put(uint8_t b, uint8_t* out);
    // A byte written as it is (header openers, frame-end letters).
    size_t Plain(uint8_t b, uint8_t* out) {
        *out = b;
        lastSent = b;
        return 1;
    }
};

// Each returns the number of bytes placed at out.
size_t BuildHexHeader(uint8_t type, const HeaderData& d, Escaper& esc, uint8_t* out);
size_t BuildBinaryHeader(uint8_t type, const HeaderData& d, bool crc32, Escaper& esc, uint8_t* out);
// The data escaped, then ZDLE and the end letter, the CRC (over the data and
// the letter) escaped, and XON after ZCRCW. out needs MaxSubpacket(length).
// dataPart, when given, gets the length of the escaped data alone.
size_t BuildSubpacket(const uint8_t* data, size_t length, uint8_t end, bool crc32, Escaper& esc, uint8_t* out,
                      size_t* dataPart = nullptr);

}  // namespace transfer::zmodem
