// The serial layer's two memory routines. The program's heap answers a
// request it cannot meet with nil instead of stopping the program, so an
// open can report status 8 and give back what it had taken.
#pragma once

#include <cstdint>
#include <new>

#include "pc/machine.h"

namespace comm {

// Per machine: a test can make the heap run dry after some allocations.
struct HeapState : pc::Service {
    explicit HeapState(pc::Machine&) {}
    int allocationsLeft = -1;  // -1: no limit
};

// Allocates size bytes (a request for 0 bytes still gets a block); false
// with a nil pointer when memory is short.
bool TryAlloc(void*& p, uint16_t size);
// Frees the block when p is not nil, then sets p to nil.
void Release(void*& p, uint16_t size);

// Lets the next n allocations succeed and refuses every one after them;
// n < 0 lifts the limit.
void FailAllocationsAfter(int n);

// A record built in a TryAlloc block.
template <class T>
bool TryNew(T*& p) {
    void* block = nullptr;
    p = nullptr;
    if (!TryAlloc(block, sizeof(T))) return false;
    p = new (block) T{};
    return true;
}

template <class T>
void Delete(T*& p) {
    if (!p) return;
    p->~T();
    void* block = p;
    Release(block, sizeof(T));
    p = nullptr;
}

}  // namespace comm
