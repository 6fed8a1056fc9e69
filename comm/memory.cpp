/*
 * Wraps malloc and free, with a per-machine allowance that can force failures.
 */
#include "comm/memory.h"

#include <cstdlib>

namespace comm {

bool TryAlloc(void*& p, uint16_t size) {
    p = nullptr;
    int& left = pc::Machine::Current().Get<HeapState>().allocationsLeft;
    if (left == 0) return false;
    // malloc(0) may return null, which would look like a shortage.
    p = std::malloc(size == 0 ? 1 : size);
    // A negative allowance is not counted down.
    if (p && left > 0) --left;
    return p != nullptr;
}

void Release(void*& p, uint16_t /*size*/) {
    std::free(p);
    p = nullptr;
}

void FailAllocationsAfter(int n) { pc::Machine::Current().Get<HeapState>().allocationsLeft = n < 0 ? -1 : n; }

}  // namespace comm
