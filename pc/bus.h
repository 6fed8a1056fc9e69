// The I/O port bus: IN and OUT dispatched by address. An unmapped port reads
// FFh (a floating bus), which is how detection finds nothing there.
//
// Every byte a caller is sent crosses this bus several times (the UART's
// registers, the 8259's end of interrupt), so dispatch is one table lookup
// and one plain call; a device may give a context pointer and two plain
// functions instead of closures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class Bus {
public:
    using ReadFn = std::function<uint8_t(uint16_t port)>;
    using WriteFn = std::function<void(uint16_t port, uint8_t value)>;
    using FastRead = uint8_t (*)(void* context, uint16_t port);
    using FastWrite = void (*)(void* context, uint16_t port, uint8_t value);
    // REP OUTSB to one port: a device that can take a run of bytes at once
    // (a UART's transmit FIFO) gives this; otherwise each byte is an OUT.
    using FastWriteString = void (*)(void* context, uint16_t port, const uint8_t* data, size_t n);

    Bus();
    void Map(uint16_t first, uint16_t count, ReadFn read, WriteFn write);
    void Map(uint16_t first, uint16_t count, void* context, FastRead read, FastWrite write,
             FastWriteString writeString = nullptr);
    void Unmap(uint16_t first, uint16_t count);

    uint8_t In(uint16_t port) const {
        const Range& r = ranges_[slot_[port]];
        return r.fastRead ? r.fastRead(r.context, port) : 0xFF;
    }
    void Out(uint16_t port, uint8_t value) const {
        const Range& r = ranges_[slot_[port]];
        if (r.fastWrite) r.fastWrite(r.context, port, value);
    }
    void OutString(uint16_t port, const uint8_t* data, size_t n) const {
        const Range& r = ranges_[slot_[port]];
        if (r.fastWriteString) return r.fastWriteString(r.context, port, data, n);
        if (r.fastWrite)
            for (size_t i = 0; i < n; ++i) r.fastWrite(r.context, port, data[i]);
    }

private:
    struct Range {
        uint16_t first = 0, count = 0;
        void* context = nullptr;
        FastRead fastRead = nullptr;
        FastWrite fastWrite = nullptr;
        FastWriteString fastWriteString = nullptr;
        // Closures given to the std::function form live here; the fast
        // pointers then call through them.
        ReadFn read;
        WriteFn write;
    };
    // A new range in place of those it overlaps.
    void Add(Range r);
    void Remove(uint16_t first, uint16_t count);
    void Rebuild();
    // Range 0 is the floating bus.
    std::vector<Range> ranges_;
    std::array<uint16_t, 65536> slot_{};
};

}  // namespace pc
