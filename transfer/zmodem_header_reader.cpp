/*
 * A byte-driven state machine that picks ZMODEM headers out of a stream. Push hunts for ZPAD, ZDLE
 * and a format letter, then hands decoded bytes to TakeByte, which collects them until Finish
 * checks the CRC. A good header stays in type_ and data_ through a Reset, until the next good one
 * replaces it.
 */
#include "transfer/zmodem_header_reader.h"

#include "transfer/crc.h"

namespace transfer::zmodem {
namespace {

bool IsFlowChar(uint8_t c) { return (c & 0x7F) == Xon || (c & 0x7F) == Xoff; }

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void HeaderReader::Reset(bool keepCans) {
    state_ = Search;
    if (!keepCans) canCount_ = 0;
    escapePending_ = halfHexPending_ = false;
    count_ = 0;
}

HeaderReader::Result HeaderReader::Push(uint8_t c) {
    if (state_ == Complete) Reset(true);
    // ZDLE and CAN are the same byte, so a header's own ZDLE counts as one; the next byte, if
    // different, ends the run.
    if (c == Can) {
        if (++canCount_ >= 5) {
            Reset();
            return Result::Cancelled;
        }
    } else {
        canCount_ = 0;
    }

    switch (state_) {
        case Search:
        case AfterPad:
        case AfterDle: {
            // Flow control bytes leave the state alone, so an XON between ZPAD and ZDLE does not
            // lose the header.
            if (IsFlowChar(c)) return Result::Pending;
            c &= 0x7F;
            if (state_ == Search) {
                if (c == ZPAD) state_ = AfterPad;
            } else if (state_ == AfterPad) {
                // A further ZPAD keeps this state, since hex headers open with two.
                if (c == ZDLE) state_ = AfterDle;
                else if (c != ZPAD) state_ = Search;
            } else {
                count_ = 0;
                escapePending_ = halfHexPending_ = false;
                state_ = c == ZBIN ? Binary16 : c == ZBIN32 ? Binary32 : c == ZHEX ? Hex : Search;
            }
            return Result::Pending;
        }
        case Binary16:
        case Binary32:
            if (IsFlowChar(c)) return Result::Pending;
            if (escapePending_) {
                escapePending_ = false;
                // After ZDLE, l and m stand for 7Fh and FFh; other bytes have bit 6 flipped, so
                // 58h gives back 18h.
                return TakeByte(c == 'l' ? 0x7F : c == 'm' ? 0xFF : static_cast<uint8_t>(c ^ 0x40));
            }
            if (c == ZDLE) {
                escapePending_ = true;
                return Result::Pending;
            }
            return TakeByte(c);
        case Hex: {
            const int v = HexValue(c);
            if (v < 0) {
                // Noise inside a hex header: treating it as a zero digit would
                // let a run of noise pass as a header of zeros, whose CRC-16
                // is zero too.
                Reset(true);
                return Result::BadHeader;
            }
            if (!halfHexPending_) {
                highNibble_ = static_cast<uint8_t>(v);
                halfHexPending_ = true;
                return Result::Pending;
            }
            halfHexPending_ = false;
            return TakeByte(static_cast<uint8_t>(highNibble_ << 4 | v));
        }
        default:
            return Result::Pending;
    }
}

HeaderReader::Result HeaderReader::TakeByte(uint8_t b) {
    bytes_[count_++] = b;
    // The type, four data bytes and a CRC of four or two bytes.
    const uint8_t needed = state_ == Binary32 ? 9 : 7;
    return count_ < needed ? Result::Pending : Finish();
}

HeaderReader::Result HeaderReader::Finish() {
    bool good;
    if (state_ == Binary32) {
        uint32_t crc = 0xFFFFFFFF;
        for (uint8_t b : bytes_) crc = UpdateCrc32(b, crc);
        // The received CRC bytes were run through too, so a good header ends at a fixed residue.
        good = crc == Crc32Residue;
    } else {
        uint16_t crc = 0;
        for (int i = 0; i < 7; ++i) crc = UpdateCrc16(bytes_[i], crc);
        crc = UpdateCrc16(0, UpdateCrc16(0, crc));
        good = crc == 0;
    }
    if (!good) {
        Reset(true);
        return Result::BadHeader;
    }
    type_ = bytes_[0];
    for (int i = 0; i < 4; ++i) data_[static_cast<size_t>(i)] = bytes_[i + 1];
    state_ = Complete;
    count_ = 0;
    return Result::Header;
}

}  // namespace transfer::zmodem
