#include "transfer/zmodem_frames.h"

#include <array>
#include <cstring>

#include "transfer/crc.h"

namespace transfer::zmodem {
namespace {

constexpr char HexDigits[] = "0123456789abcdef";

// How each byte goes out: as it is, always escaped, or escaped only after
// an "@" (CR, so that "@" CR never reaches a Telenet-style network as is).
enum EscapeClass : uint8_t { AsIs, Always, AfterAt };

constexpr std::array<uint8_t, 256> MakeEscapeClasses(bool controls) {
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        if (controls && (b & 0x60) == 0) t[b] = Always;
        else if ((b & 0x7F) == 0x0D) t[b] = AfterAt;
    }
    // ZDLE with its high bit set too: a receiver looking for a header after
    // a line error reads 7 bits wide, and "*" 98h "C" would start one.
    for (uint8_t b : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93, 0x98}) t[b] = Always;
    return t;
}

constexpr std::array<uint8_t, 256> PlainClasses = MakeEscapeClasses(false);
constexpr std::array<uint8_t, 256> ControlClasses = MakeEscapeClasses(true);

const std::array<uint8_t, 256>& ClassesOf(const Escaper& esc) {
    return esc.escapeControls ? ControlClasses : PlainClasses;
}

bool MustEscape(uint8_t b, const Escaper& esc) {
    const uint8_t c = ClassesOf(esc)[b];
    return c == Always || (c == AfterAt && (esc.lastSent & 0x7F) == 0x40);
}

// The data escaped into out: runs that need no escaping are copied whole.
size_t Escape(const uint8_t* data, size_t n, Escaper& esc, uint8_t* out) {
    const auto& classes = ClassesOf(esc);
    size_t w = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && classes[data[j]] == AsIs) ++j;
        if (j > i) {
            std::memcpy(out + w, data + i, j - i);
            w += j - i;
            esc.lastSent = data[j - 1];
            i = j;
            if (i == n) break;
        }
        w += esc.Put(data[i++], out + w);
    }
    return w;
}

size_t PutHex(uint8_t b, uint8_t* out) {
    out[0] = static_cast<uint8_t>(HexDigits[b >> 4]);
    out[1] = static_cast<uint8_t>(HexDigits[b & 0x0F]);
    return 2;
}

uint16_t Crc16Of(const uint8_t* p, size_t n, uint16_t crc = 0) {
    for (size_t i = 0; i < n; ++i) crc = UpdateCrc16(p[i], crc);
    return crc;
}
uint16_t FinishCrc16(uint16_t crc) { return UpdateCrc16(0, UpdateCrc16(0, crc)); }

// The CRC register (CRC-32 or CRC-16) after the bytes.
uint32_t CrcRegister(const uint8_t* p, size_t n, bool crc32) {
    return crc32 ? UpdateCrc32(p, n, 0xFFFFFFFF) : Crc16Of(p, n);
}

// The register finished and escaped into out: the CRC-32 inverted, low
// byte first; the CRC-16 augmented, high byte first.
size_t PutCrc(uint32_t reg, bool crc32, Escaper& esc, uint8_t* out) {
    size_t w = 0;
    if (crc32) {
        const uint32_t crc = ~reg;
        for (int i = 0; i < 4; ++i) w += esc.Put(static_cast<uint8_t>(crc >> (8 * i)), out + w);
    } else {
        const uint16_t crc = FinishCrc16(static_cast<uint16_t>(reg));
        w += esc.Put(static_cast<uint8_t>(crc >> 8), out + w);
        w += esc.Put(static_cast<uint8_t>(crc), out + w);
    }
    return w;
}

}  // namespace

size_t Escaper::Put(uint8_t b, uint8_t* out) {
    if (MustEscape(b, *this)) {
        out[0] = ZDLE;
        out[1] = static_cast<uint8_t>(b ^ 0x40);
        lastSent = out[1];
        return 2;
    }
    out[0] = b;
    lastSent = b;
    return 1;
}

size_t BuildHexHeader(uint8_t type, const HeaderData& d, Escaper& esc, uint8_t* out) {
    const uint8_t body[5] = {type, d[0], d[1], d[2], d[3]};
    size_t w = 0;
    out[w++] = ZPAD;
    out[w++] = ZPAD;
    out[w++] = ZDLE;
    out[w++] = ZHEX;
    for (uint8_t b : body) w += PutHex(b, out + w);
    const uint16_t crc = FinishCrc16(Crc16Of(body, 5));
    w += PutHex(static_cast<uint8_t>(crc >> 8), out + w);
    w += PutHex(static_cast<uint8_t>(crc), out + w);
    out[w++] = 0x0D;
    out[w++] = 0x8A;
    if (type != ZFIN && type != ZACK) out[w++] = Xon;
    esc.lastSent = out[w - 1];
    return w;
}

size_t BuildBinaryHeader(uint8_t type, const HeaderData& d, bool crc32, Escaper& esc, uint8_t* out) {
    const uint8_t body[5] = {type, d[0], d[1], d[2], d[3]};
    size_t w = 0;
    w += esc.Plain(ZPAD, out + w);
    w += esc.Plain(ZDLE, out + w);
    w += esc.Plain(crc32 ? ZBIN32 : ZBIN, out + w);
    for (uint8_t b : body) w += esc.Put(b, out + w);
    w += PutCrc(CrcRegister(body, 5, crc32), crc32, esc, out + w);
    return w;
}

size_t BuildSubpacket(const uint8_t* data, size_t length, uint8_t end, bool crc32, Escaper& esc, uint8_t* out,
                      size_t* dataPart) {
    size_t w = Escape(data, length, esc, out);
    const uint32_t reg = CrcRegister(data, length, crc32);
    if (dataPart) *dataPart = w;
    w += esc.Plain(ZDLE, out + w);
    w += esc.Plain(end, out + w);
    // The end letter counts in the CRC.
    w += PutCrc(crc32 ? UpdateCrc32(end, reg) : UpdateCrc16(end, static_cast<uint16_t>(reg)), crc32, esc, out + w);
    if (end == ZCRCW) w += esc.Plain(Xon, out + w);
    return w;
}

}  // namespace transfer::zmodem
