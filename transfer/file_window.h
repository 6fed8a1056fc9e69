// The read-ahead window over a file being sent: 8 KB read at a time, so the
// disk is touched once per eight 1 KB subpackets, and re-read from the file
// whenever the sender goes back (the receiver asked for a resend). Past the
// end of the file the window holds the fill byte 1Ah, which is never sent:
// the last block is trimmed to the end of the file.
#pragma once

#include <array>
#include <cstdint>

namespace transfer {

inline constexpr uint16_t WindowSize = 8192;
inline constexpr uint8_t WindowFill = 0x1A;

struct FileWindow {
    std::array<uint8_t, WindowSize> buffer{};
    uint32_t bufferStart = 0, bufferEnd = 0;  // file offsets the buffer covers
    uint32_t lastReadPos = 0;                 // offset of the previous read
    uint32_t eofPos = 0;                      // the end of the file, once seen
    bool eofSeen = false;

    void Reset() { bufferStart = bufferEnd = lastReadPos = 0, eofSeen = false; }

    // Copies length bytes of the open DOS file from offset cur into data.
    // Returns true for the last block of the file, whose length is then
    // trimmed to the end (possibly to 0). A DOS error is left in error
    // (0 otherwise), with length 0 and true.
    bool Read(uint16_t handle, uint32_t cur, uint8_t* data, uint16_t& length, uint16_t& error);
};

}  // namespace transfer
