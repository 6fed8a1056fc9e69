// The ZMODEM header reader on whatever a receiver might send: any bytes in
// any split must give only the four outcomes, and a header it accepts must
// be one whose CRC checks (it is rebuilt and read again to confirm).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transfer/zmodem_frames.h"
#include "transfer/zmodem_header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using transfer::zmodem::HeaderReader;
    HeaderReader reader;
    for (size_t i = 0; i < size; ++i) {
        const HeaderReader::Result r = reader.Push(data[i]);
        if (reader.state() > HeaderReader::Complete) std::abort();
        if (r == HeaderReader::Result::Header) {
            if (reader.state() != HeaderReader::Complete) std::abort();
            transfer::zmodem::Escaper esc;
            uint8_t wire[transfer::zmodem::MaxBinaryHeader];
            const size_t n = transfer::zmodem::BuildBinaryHeader(reader.type(), reader.data(), true, esc, wire);
            HeaderReader again;
            HeaderReader::Result last = HeaderReader::Result::Pending;
            for (size_t k = 0; k < n && last == HeaderReader::Result::Pending; ++k) last = again.Push(wire[k]);
            if (last != HeaderReader::Result::Header || again.type() != reader.type() || again.data() != reader.data())
                std::abort();
        }
    }
    return 0;
}
