/*
 * Keeps a list of port ranges and a table that takes a port number straight to the index of its
 * range. Both Map forms end in Add, which drops whatever the new range overlaps, appends it and
 * rebuilds the table; Unmap drops and rebuilds. Entry 0 has no handlers, so a port in no range
 * reads FFh and ignores writes.
 */
#include "pc/bus.h"

#include <algorithm>

namespace pc {

Bus::Bus() : ranges_(1) {}

void Bus::Map(uint16_t first, uint16_t count, ReadFn read, WriteFn write) {
    Add({.first = first, .count = count, .read = std::move(read), .write = std::move(write)});
}

void Bus::Map(uint16_t first, uint16_t count, void* context, FastRead read, FastWrite write,
              FastWriteString writeString) {
    Add({.first = first,
         .count = count,
         .context = context,
         .fastRead = read,
         .fastWrite = write,
         .fastWriteString = writeString,
         .read = {},
         .write = {}});
}

void Bus::Unmap(uint16_t first, uint16_t count) {
    Remove(first, count);
    Rebuild();
}

void Bus::Add(Range r) {
    Remove(r.first, r.count);
    ranges_.push_back(std::move(r));
    Rebuild();
}

void Bus::Remove(uint16_t first, uint16_t count) {
    // In 32 bits a range ending at the top of the port space does not wrap: FFF8h + 8 is 10000h,
    // not 0.
    const uint32_t last = uint32_t{first} + count;
    const auto overlaps = [&](const Range& r) {
        return r.count != 0 && r.first < last && first < uint32_t{r.first} + r.count;
    };
    // An overlapped range goes whole, even if one port of it is covered, and its other ports
    // float. The search starts after entry 0, which must stay.
    ranges_.erase(std::remove_if(ranges_.begin() + 1, ranges_.end(), overlaps), ranges_.end());
}

void Bus::Rebuild() {
    // Removal shifts the later indices, so the table is refilled from nothing.
    slot_.fill(0);
    for (size_t i = 1; i < ranges_.size(); ++i) {
        Range& r = ranges_[i];
        // A closure-mapped range reads and writes through its closures; the
        // context is the range itself, which stays put until the next
        // rebuild renews it.
        if (r.read || r.write) {
            r.context = &r;
            r.fastRead = r.read ? +[](void* c, uint16_t p) { return static_cast<Range*>(c)->read(p); } : nullptr;
            r.fastWrite = r.write ? +[](void* c, uint16_t p, uint8_t v) { static_cast<Range*>(c)->write(p, v); }
                                  : nullptr;
        }
        for (uint32_t p = r.first; p < uint32_t{r.first} + r.count && p < 65536; ++p)
            slot_[p] = static_cast<uint16_t>(i);
    }
}

}  // namespace pc
