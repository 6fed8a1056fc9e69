// The UART driver against whatever a caller and a door may do to it: the
// input is a script of caller actions (bytes, line errors, breaks, carrier
// and CTS changes, a full socket) and door actions (reads, peeks, block
// writes, purges, flow-control changes). The rings must stay consistent
// and nothing may crash or hang.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "pc/com_ports.h"
#include "pc/memory_line.h"

namespace {

// Aborts rather than using assert, so a broken rule stops the run in every build, NDEBUG included.
void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckRings(const comm::ComPort* p) {
    Check(p->inCount <= p->inSize && p->outCount <= p->outSize);
    // The end pointers lie one past the last byte, so a head or tail equal to one has missed its
    // wrap and fails here.
    Check(p->inHead >= p->inBuf && p->inHead < p->inEnd && p->inTail >= p->inBuf && p->inTail < p->inEnd);
    Check(p->outHead >= p->outBuf && p->outHead < p->outEnd && p->outTail >= p->outBuf && p->outTail < p->outEnd);
    // The size is added before the remainder because a wrapped head lies below its tail: with size
    // 10, head at offset 2 and tail at 8, the gap is (2 - 8 + 10) % 10 = 4.
    const auto inGap = static_cast<size_t>((p->inHead - p->inTail + p->inSize) % p->inSize);
    const auto outGap = static_cast<size_t>((p->outHead - p->outTail + p->outSize) % p->outSize);
    // An empty and a full ring both have a gap of 0, so the count is reduced too: 10 bytes in a
    // ring of 10 give 0.
    Check(inGap == p->inCount % p->inSize);
    Check(outGap == p->outCount % p->outSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const pc::UartType types[] = {pc::UartType::U8250B, pc::UartType::U16450, pc::UartType::U16550,
                                         pc::UartType::U16550A};
    pc::Machine m(std::make_unique<pc::TestClock>());
    auto owned = std::make_unique<pc::MemoryLine>();
    // Taken before the move, since the script goes on driving the line after the port owns it.
    pc::MemoryLine& line = *owned;
    pc::UartPort hw(m, std::move(owned), types[data[0] & 3], 0x3F8, 4);
    comm::SerialStartUp();
    comm::UartStartUp();
    if (data[0] & 4) comm::SetFifo(0x3F8, true, 8);
    comm::ComPort* port = nullptr;
    // Sizes run from 10 to 73, small enough that a few actions fill a ring and wrap it.
    const uint16_t ringSize = static_cast<uint16_t>(10 + data[1] % 64);
    comm::AttachPort(port, 0, ringSize, ringSize);
    Check(port != nullptr);

    uint8_t buf[256];
    // Each action takes two bytes; an odd byte left at the end is ignored.
    for (size_t i = 2; i + 1 < size; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        switch (op % 16) {
            case 0: line.Type(std::string(arg % 32 + 1, static_cast<char>(op))); break;
            case 1: hw.uart().ReceiveChar(arg, static_cast<uint8_t>(op & 0x1C)); break;
            case 2: line.SendBreak(); break;
            case 3: line.signals.cts = !line.signals.cts; break;
            case 4: line.signals.dcd = !line.signals.dcd; break;
            case 5: line.SetOutputLimit(arg % 8); break;
            case 6:
                // May ask for more than the ring holds, so reads from an empty ring are exercised
                // too.
                for (int n = 0; n < arg % 32; ++n) {
                    uint8_t c = 0;
                    comm::ReadChar(port, c);
                }
                break;
            case 7: {
                uint8_t c = 0;
                comm::PeekAhead(port, c, arg);
                break;
            }
            case 8: {
                for (size_t n = 0; n < sizeof buf; ++n) buf[n] = static_cast<uint8_t>(arg + n);
                uint16_t written = 0;
                comm::WriteBlock(port, buf, static_cast<uint16_t>(arg % 80), written);
                // A full ring may cut the write short, but the count must not exceed the request.
                Check(written <= arg % 80);
                break;
            }
            case 9: comm::WriteChar(port, arg); break;
            case 10: comm::PurgeBuffers(port, arg & 1, arg & 2); break;
            // The values are not fitted to the ring: arg 255 passes 255 and 63 even when it holds
            // 10 bytes.
            case 11: comm::SetHardwareFlow(port, arg & 1, static_cast<uint16_t>(arg), static_cast<uint16_t>(arg / 4), arg); break;
            case 12: comm::SetSoftwareFlow(port, arg & 1, static_cast<uint16_t>(arg), static_cast<uint16_t>(arg / 4), arg & 3); break;
            case 13: comm::SetFlowChars(port, static_cast<uint8_t>(arg & 0x1F), static_cast<uint8_t>(arg >> 3), arg & 1); break;
            case 14: comm::SetLineParams(port, uint32_t{arg} * 450, comm::Parity(arg % 5), static_cast<uint8_t>(5 + arg % 4), arg & 1 ? 2 : 1); break;
            default:
                for (int n = 0; n < arg % 16 + 1; ++n) m.Idle(1);
                break;
        }
        // Checked after each action, so an abort points to the first one that upset a ring.
        CheckRings(port);
    }
    comm::ClosePort(port);
    // Closing must also clear the caller's pointer.
    Check(port == nullptr);
    return 0;
}
