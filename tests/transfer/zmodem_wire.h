// What a ZMODEM receiver makes of the bytes a sender puts on the line: the
// tests' own decoder of headers and data subpackets, fed in any chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/zmodem_frames.h"
#include "transfer/zmodem_header_reader.h"

namespace transfer::testing {

struct WireEvent {
    enum Kind { Header, Subpacket, BadHeader, BadSubpacket, Cancel } kind = Header;
    uint8_t type = 0;               // header type
    zmodem::HeaderData data{};      // header data
    char form = 0;                  // 'A', 'B' or 'C' for a header
    std::string bytes;              // subpacket data
    uint8_t end = 0;                // subpacket frame-end letter
    bool crc32 = false;             // the subpacket's CRC kind
};

class WireDecoder {
public:
    // Decodes the bytes; complete events are appended to events.
    void Push(const std::string& bytes);
    // As lrzsz's rz: a CAN (ZDLE) among the bytes between frames takes the
    // byte after it along, unless that is a CAN too.
    bool canTakesNextByte = false;
    std::vector<WireEvent> events;
    std::string text;  // bytes outside frames (the start-up text, "OO")

private:
    void PushByte(uint8_t c);
    void EndSubpacket();

    zmodem::HeaderReader reader_;
    char lastForm_ = 0;
    uint8_t prev_[3] = {};
    // Inside subpackets after a ZFILE or ZDATA header.
    bool inData_ = false;
    bool crc32_ = false;
    bool escape_ = false;
    int crcLeft_ = 0;  // CRC bytes still to read after the end letter
    std::string data_;
    std::string crcBytes_;
    uint8_t end_ = 0;
    int cans_ = 0;
    bool canTaking_ = false;  // the last byte between frames was a CAN
};

// The wire form of a header as a receiver sends it.
std::string HexHeader(uint8_t type, const zmodem::HeaderData& d);
std::string BinHeader(uint8_t type, const zmodem::HeaderData& d, bool crc32);
// ZRINIT with the flags and buffer size given.
std::string Zrinit(uint8_t flags = zmodem::CANFDX | zmodem::CANOVIO | zmodem::CANFC32, uint16_t bufferSize = 0);
std::string Zrpos(uint32_t pos);

}  // namespace transfer::testing
