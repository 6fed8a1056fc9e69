// The register set handed to a software interrupt, as INT nn sees it.
#pragma once

#include <cstdint>

namespace pc {

// Keeps the sixteen-bit registers as the only storage and works out the byte halves of AX to DX by
// shift and mask, so a half and its word cannot disagree. Each byte setter replaces one half and
// preserves the other, and the flag setters likewise change a single bit. Everything starts at
// zero, so a caller fills in just the inputs it needs.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;

    static constexpr uint16_t CarryFlag = 0x0001;
    static constexpr uint16_t ZeroFlag = 0x0040;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }

    void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    // With ax at 0x1234, setAh(0x4C) keeps 0x34 and gives 0x4C34.
    void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
    void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
    void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
    void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
    void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
    void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }

    bool carry() const { return flags & CarryFlag; }
    bool zero() const { return flags & ZeroFlag; }
    // Leaves the other flags alone: 0x0041 becomes 0x0040 when carry is turned off.
    void setCarry(bool on) { flags = static_cast<uint16_t>(on ? flags | CarryFlag : flags & ~CarryFlag); }
    void setZero(bool on) { flags = static_cast<uint16_t>(on ? flags | ZeroFlag : flags & ~ZeroFlag); }
};

}  // namespace pc
