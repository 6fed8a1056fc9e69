// The I/O port bus: IN and OUT dispatched by address. An unmapped port reads
// FFh (a floating bus), which is how detection finds nothing there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class Bus {
public:
    using ReadFn = std::function<uint8_t(uint16_t port)>;
    using WriteFn = std::function<void(uint16_t port, uint8_t value)>;

    void Map(uint16_t first, uint16_t count, ReadFn read, WriteFn write);
    void Unmap(uint16_t first, uint16_t count);

    uint8_t In(uint16_t port) const;
    void Out(uint16_t port, uint8_t value) const;

private:
    struct Range {
        uint16_t first, count;
        ReadFn read;
        WriteFn write;
    };
    const Range* Find(uint16_t port) const;
    std::vector<Range> ranges_;
};

}  // namespace pc
