// The telnet layer takes whatever a caller's client sends: any bytes, in
// any chunks, must neither crash it nor make it hand the UART more than it
// has room for or queue unbounded answers, whether the caller reads what
// it is sent or never reads at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/line_telnet.h"
#include "pc/memory_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the chunk size, the receiver's room and
    // whether the caller reads.
    const size_t chunk = 1 + data[0] % 17;
    const size_t room = 1 + (data[0] >> 4) % 8;
    const bool reads = !(data[0] & 0x80);
    ++data;
    --size;

    auto owned = std::make_unique<pc::MemoryLine>();
    pc::MemoryLine& caller = *owned;
    caller.SetControl(true, true);
    // A caller who never reads: its kernel takes a little, then nothing.
    caller.SetOutputLimit(reads ? 4096 : 64);
    host::TelnetLine line(std::move(owned));

    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        caller.Type(std::string(reinterpret_cast<const char*>(data + at), n));
        uint8_t got[16];
        for (size_t k; (k = line.Receive(got, room)) > 0;) {
            if (k > room) std::abort();
            // Echo it back, as a door does.
            line.Send(got, k);
        }
        line.Pump(room);
        // One chunk read from the caller answers at most its own length.
        if (line.queued() > host::TelnetLine::MaxPending + 64) std::abort();
        if (reads && caller.TakeOutput().size() > 4096) std::abort();
    }
    return 0;
}
