// Finds and decodes the headers a ZMODEM receiver sends, one byte at a
// time, so that a header split across any number of reads is still one
// header: hex headers ("**" ZDLE "B"), binary headers with CRC-16
// (ZPAD ZDLE "A") or CRC-32 (ZPAD ZDLE "C"). Text between headers (the
// caller typing, a terminal's answer) is skipped. Five CAN bytes in a row,
// wherever they fall, are the receiver's cancel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/zmodem_frames.h"

namespace transfer::zmodem {

class HeaderReader {
public:
    enum class Result : uint8_t {
        Pending,    // no header complete yet
        Header,     // type() and data() hold a header whose CRC was right
        BadHeader,  // a header with a wrong CRC or a broken hex digit
        Cancelled,  // five CAN bytes in a row
    };

    // Where the reader stands, as the sender's headerState: 0 searching for
    // ZPAD, 1 after ZPAD, 2 after ZDLE, 3 binary CRC-16, 4 binary CRC-32,
    // 5 hex, 6 a header is complete and waits to be taken.
    enum State : uint8_t { Search = 0, AfterPad = 1, AfterDle = 2, Binary16 = 3, Binary32 = 4, Hex = 5, Complete = 6 };

    Result Push(uint8_t c);
    // Back to searching; the CAN count is kept only if keepCans.
    void Reset(bool keepCans = false);

    uint8_t state() const { return state_; }
    uint8_t type() const { return type_; }
    const HeaderData& data() const { return data_; }

private:
    Result TakeByte(uint8_t b);
    Result Finish();

    uint8_t state_ = Search;
    uint8_t canCount_ = 0;
    bool escapePending_ = false;  // a ZDLE was read inside a binary header
    bool halfHexPending_ = false; // the high digit of a hex pair was read
    uint8_t highNibble_ = 0;
    uint8_t count_ = 0;           // bytes of the header read so far
    uint8_t bytes_[9] = {};       // type, four data bytes, up to four CRC bytes
    uint8_t type_ = 0;
    HeaderData data_{};
};

}  // namespace transfer::zmodem
