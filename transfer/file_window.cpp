#include "transfer/file_window.h"

#include <algorithm>
#include <cstring>

#include "pc/dos.h"

namespace transfer {

bool FileWindow::Read(uint16_t handle, uint32_t cur, uint8_t* data, uint16_t& length, uint16_t& error) {
    error = 0;
    length = std::min(length, WindowSize);
    // Reading ahead of the window, or going back to before the last read,
    // starts the window afresh at cur: what it held may be stale.
    if (bufferEnd < cur || cur < lastReadPos) bufferEnd = cur;
    if (cur < bufferStart) bufferEnd = cur;
    if (cur + length > bufferEnd) {
        const uint32_t keep = bufferEnd - cur;
        if (keep > 0) std::memmove(buffer.data(), buffer.data() + (cur - bufferStart), keep);
        uint32_t at = 0;
        uint16_t got = 0;
        error = pc::dos::Seek(handle, pc::dos::FromStart, static_cast<int32_t>(bufferEnd), at);
        const auto want = static_cast<uint16_t>(WindowSize - keep);
        if (error == 0) error = pc::dos::Read(handle, buffer.data() + keep, want, got);
        if (error != 0) {
            // Nothing of the window can be trusted after a failed read.
            bufferStart = bufferEnd = lastReadPos = cur;
            eofSeen = false;
            length = 0;
            return true;
        }
        bufferStart = cur;
        bufferEnd = cur + WindowSize;
        if (got < want) {
            eofPos = bufferStart + keep + got;
            std::fill(buffer.begin() + keep + got, buffer.end(), WindowFill);
            eofSeen = true;
        } else {
            eofSeen = false;
        }
    }
    std::memcpy(data, buffer.data() + (cur - bufferStart), length);
    lastReadPos = cur;
    if (eofSeen && cur + length >= eofPos) {
        length = static_cast<uint16_t>(eofPos > cur ? eofPos - cur : 0);
        return true;
    }
    return false;
}

}  // namespace transfer
