// The telnet layer takes whatever a caller's client sends: any bytes, in
// any chunks, must neither crash it nor make it hand the UART more than it
// has room for or queue unbounded answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/line_telnet.h"
#include "pc/memory_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the chunk size and the receiver's room.
    const size_t chunk = 1 + data[0] % 17;
    const size_t room = 1 + (data[0] >> 4) % 16;
    ++data;
    --size;

    auto owned = std::make_unique<pc::MemoryLine>();
    pc::MemoryLine& caller = *owned;
    caller.SetControl(true, true);
    caller.SetOutputLimit(4096);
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
        if (caller.TakeOutput().size() > 4096) std::abort();
    }
    return 0;
}
