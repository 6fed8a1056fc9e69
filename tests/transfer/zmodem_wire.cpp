/*
 * Turns the bytes a sender writes into events and builds the headers a receiver answers with.
 * Every byte first passes the CAN count, then goes either to the subpacket code or to the header
 * reader, as inData_ says. A binary ZFILE or ZDATA header sets inData_, and EndSubpacket or a
 * cancel clears it. All state is kept between calls, so a chunk may end in the middle of an
 * escape, a header or a CRC.
 */
#include "zmodem_wire.h"

#include "transfer/crc.h"

namespace transfer::testing {

using namespace zmodem;

namespace {
WireEvent Event(WireEvent::Kind kind) {
    WireEvent e;
    e.kind = kind;
    return e;
}
}  // namespace

void WireDecoder::Push(const std::string& bytes) {
    for (char c : bytes) PushByte(static_cast<uint8_t>(c));
}

void WireDecoder::PushByte(uint8_t c) {
    if (c == Can) {
        // Testing for exactly five gives one Cancel event for a run of CANs, however long. The
        // byte still goes on to the decoding below.
        if (++cans_ == 5) {
            events.push_back(Event(WireEvent::Cancel));
            inData_ = false;
            reader_.Reset();
        }
    } else {
        cans_ = 0;
    }
    if (inData_) {
        // A ZDLE returns before crcLeft_ is lowered, so an escaped pair counts as one CRC byte.
        if (crcLeft_ > 0) {
            if (escape_) {
                escape_ = false;
                crcBytes_ += static_cast<char>(c ^ 0x40);
            } else if (c == ZDLE) {
                escape_ = true;
                return;
            } else {
                crcBytes_ += static_cast<char>(c);
            }
            if (--crcLeft_ == 0) EndSubpacket();
            return;
        }
        if (escape_) {
            escape_ = false;
            // After ZDLE these letters end the data instead of standing for a byte. The letter is
            // kept because the CRC covers it.
            if (c >= ZCRCE && c <= ZCRCW) {
                end_ = c;
                crcLeft_ = crc32_ ? 4 : 2;
                crcBytes_.clear();
                return;
            }
            // Other escaped bytes have bit 6 flipped: ZDLE 0x58 gives 0x18.
            data_ += static_cast<char>(c == 'l' ? 0x7F : c == 'm' ? 0xFF : c ^ 0x40);
            return;
        }
        if (c == ZDLE) {
            escape_ = true;
            return;
        }
        // Data bytes with these values come escaped, so bare ones are flow control and stay out of
        // the data and its CRC.
        if (c == Xon || c == Xoff || c == (Xon | 0x80) || c == (Xoff | 0x80)) return;
        data_ += static_cast<char>(c);
        return;
    }
    if (canTakesNextByte && reader_.state() == HeaderReader::Search) {
        const bool taken = canTaking_ && c != Can;
        canTaking_ = c == Can;
        if (taken) return;
    }
    // Which form a header has: the letter after ZPAD ZDLE.
    if (prev_[1] == ZPAD && prev_[2] == ZDLE && (c == ZBIN || c == ZHEX || c == ZBIN32)) lastForm_ = static_cast<char>(c);
    prev_[0] = prev_[1], prev_[1] = prev_[2], prev_[2] = c;
    const uint8_t stateBefore = reader_.state();
    switch (reader_.Push(c)) {
        case HeaderReader::Result::Header: {
            WireEvent e = Event(WireEvent::Header);
            e.type = reader_.type();
            e.data = reader_.data();
            e.form = lastForm_;
            events.push_back(e);
            reader_.Reset(true);
            if ((e.type == ZFILE || e.type == ZDATA) && e.form != ZHEX) {
                inData_ = true;
                crc32_ = e.form == ZBIN32;
                data_.clear();
                escape_ = false;
                crcLeft_ = 0;
            }
            break;
        }
        case HeaderReader::Result::BadHeader:
            events.push_back(Event(WireEvent::BadHeader));
            break;
        case HeaderReader::Result::Cancelled:
            break;
        case HeaderReader::Result::Pending:
            // A byte is text only if the reader was searching both before and after it, which
            // keeps header bytes out.
            if (stateBefore == HeaderReader::Search && reader_.state() == HeaderReader::Search && c != Can) text += static_cast<char>(c);
            break;
    }
}

void WireDecoder::EndSubpacket() {
    bool good;
    if (crc32_) {
        // Running the CRC on over the received CRC bytes leaves a fixed residue when all is
        // intact, so nothing has to be reassembled and compared.
        uint32_t crc = 0xFFFFFFFF;
        for (char ch : data_) crc = UpdateCrc32(static_cast<uint8_t>(ch), crc);
        crc = UpdateCrc32(end_, crc);
        for (char ch : crcBytes_) crc = UpdateCrc32(static_cast<uint8_t>(ch), crc);
        good = crc == Crc32Residue;
    } else {
        uint16_t crc = 0;
        for (char ch : data_) crc = UpdateCrc16(static_cast<uint8_t>(ch), crc);
        crc = UpdateCrc16(end_, crc);
        for (char ch : crcBytes_) crc = UpdateCrc16(static_cast<uint8_t>(ch), crc);
        good = crc == 0;
    }
    WireEvent e = Event(good ? WireEvent::Subpacket : WireEvent::BadSubpacket);
    e.bytes = data_;
    e.end = end_;
    e.crc32 = crc32_;
    events.push_back(e);
    data_.clear();
    // After a good ZCRCG or ZCRCQ the next subpacket follows without a header. After a bad one
    // only a new header starts data again.
    if (end_ == ZCRCE || end_ == ZCRCW || !good) inData_ = false;
}

std::string HexHeader(uint8_t type, const HeaderData& d) {
    Escaper esc;
    uint8_t buf[MaxHexHeader];
    const size_t n = BuildHexHeader(type, d, esc, buf);
    return {reinterpret_cast<char*>(buf), n};
}

std::string BinHeader(uint8_t type, const HeaderData& d, bool crc32) {
    Escaper esc;
    uint8_t buf[MaxBinaryHeader];
    const size_t n = BuildBinaryHeader(type, d, crc32, esc, buf);
    return {reinterpret_cast<char*>(buf), n};
}

std::string Zrinit(uint8_t flags, uint16_t bufferSize) {
    // The buffer size goes low byte first: 4096 becomes 0x00, 0x10.
    return HexHeader(ZRINIT, {static_cast<uint8_t>(bufferSize), static_cast<uint8_t>(bufferSize >> 8), 0, flags});
}

std::string Zrpos(uint32_t pos) { return HexHeader(ZRPOS, PositionHeader(pos)); }

}  // namespace transfer::testing
