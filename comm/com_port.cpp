/*
 * Creates port records with both procedure fields non-null, attaches rings in a separate step, and
 * tears down whichever rings exist before the record itself.
 */
#include "comm/com_port.h"

#include "comm/memory.h"

namespace comm {

void NoErrorHook(void*, uint16_t&) {}

bool NeverAbort() { return false; }

bool NewPortRecord(ComPort*& port) {
    if (!TryNew(port)) return false;
    port->errorHook = NoErrorHook;
    port->abortCheck = NeverAbort;
    return true;
}

static void ReleaseRing(uint8_t*& buf, uint16_t size) {
    void* block = buf;
    Release(block, size);
    buf = nullptr;
}

bool AllocateRings(ComPort& port, uint16_t inSize, uint16_t outSize) {
    void* in = nullptr;
    void* out = nullptr;
    // Both blocks are obtained before the port is touched, so a failure on the second leaves the
    // record unchanged.
    if (!TryAlloc(in, inSize) || !TryAlloc(out, outSize)) {
        Release(in, inSize);
        return false;
    }
    // Head, tail and end pointers are not set here.
    port.inBuf = static_cast<uint8_t*>(in);
    port.outBuf = static_cast<uint8_t*>(out);
    port.inSize = inSize;
    port.outSize = outSize;
    return true;
}

void FreePortRecord(ComPort*& port) {
    if (!port) return;
    // Sizes come from the record, so they must stay as allocated until this point.
    if (port->inBuf) ReleaseRing(port->inBuf, port->inSize);
    if (port->outBuf) ReleaseRing(port->outBuf, port->outSize);
    Delete(port);
}

}  // namespace comm
