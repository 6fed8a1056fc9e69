#include "pc/bus.h"

#include <algorithm>

namespace pc {

void Bus::Map(uint16_t first, uint16_t count, ReadFn read, WriteFn write) {
    Unmap(first, count);
    ranges_.push_back({first, count, std::move(read), std::move(write)});
}

void Bus::Unmap(uint16_t first, uint16_t count) {
    const uint32_t last = uint32_t{first} + count;
    std::erase_if(ranges_, [&](const Range& r) { return r.first < last && first < uint32_t{r.first} + r.count; });
}

const Bus::Range* Bus::Find(uint16_t port) const {
    for (const Range& r : ranges_)
        if (port >= r.first && port < uint32_t{r.first} + r.count) return &r;
    return nullptr;
}

uint8_t Bus::In(uint16_t port) const {
    const Range* r = Find(port);
    return r && r->read ? r->read(port) : 0xFF;
}

void Bus::Out(uint16_t port, uint8_t value) const {
    const Range* r = Find(port);
    if (r && r->write) r->write(port, value);
}

}  // namespace pc
