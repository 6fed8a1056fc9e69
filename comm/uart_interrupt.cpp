// The UART's interrupt routine and the transmit steps it shares with the
// main line.
#include <algorithm>
#include <cstddef>

#include "comm/uart_driver.h"
#include "comm/uart_internal.h"

namespace comm {

using namespace uart;

namespace uart {

// Reads of LSR before the wait gives the machine a moment: a byte the line
// has not taken yet (a full socket, a paced line) leaves THR full until the
// machine's next safe point.
constexpr int SpinReads = 64;
// The data sheet's wait has no end; a UART whose transmitter never empties
// would hang the program, so give up after this long, plus the time a full
// transmit FIFO and the shift register take at the port's speed.
constexpr int64_t LongestTransmitWaitMs = 1000;
// The longest frame: start bit, eight data bits, parity, two stop bits.
constexpr int64_t LongestFrameBits = 12;

bool WaitForLineStatus(ComPort* port, uint8_t bits) {
    const UartIo io = Io(port);
    auto ready = [&] {
        const uint8_t lsr = io.ReadLsr();
        // Reading LSR clears its error bits: keep them for the receive path.
        port->lineStatus |= lsr & (LsrOverrun | LsrParity | LsrFraming | LsrBreak);
        return (lsr & bits) == bits;
    };
    for (int i = 0; i < SpinReads; ++i)
        if (ready()) return true;
    pc::Machine& m = pc::Machine::Current();
    const int64_t drainMs = (TransmitFifoDepth + 1) * LongestFrameBits * 1000 / std::max<uint32_t>(port->baud, 1);
    const int64_t until = m.NowMs() + LongestTransmitWaitMs + drainMs;
    while (m.NowMs() < until) {
        m.Idle(1);
        if (ready()) return true;
    }
    return false;
}

void SendNow(ComPort* port, uint8_t c, bool thrKnownEmpty) {
    if (port->txIntEnabled) port->thrEmpty = false;
    if (!thrKnownEmpty) WaitForLineStatus(port, LsrThrEmpty);
    Io(port).WriteThr(c);
}

void TransmitNext(ComPort* port, bool thrKnownEmpty, uint16_t room) {
    if ((port->modemStatus ^ port->hwStatusLevels) & port->hwStatusMask) {
        port->txHeldBy = HeldByModemStatus;
        return;
    }
    if (port->swFlowOptions & ObeyRemote) {
        port->txHeldBy = HeldByXoff;
        if (port->xoffReceived) return;
    }
    // Written once when draining starts: rewriting the same value on every
    // character would change nothing but cost a port access each.
    if (!port->txIntEnabled) Io(port).WriteIer(IerDraining);
    port->txIntEnabled = true;
    port->txHeldBy = NotHeld;
    if (room > 1 && thrKnownEmpty) {
        // The FIFO's worth in one string output per stretch of the ring.
        port->thrEmpty = false;
        for (uint16_t n = std::min(room, port->outCount); n > 0;) {
            const uint16_t run = static_cast<uint16_t>(std::min<ptrdiff_t>(n, port->outEnd - port->outTail));
            Io(port).WriteThrString(port->outTail, run);
            port->outCount = static_cast<uint16_t>(port->outCount - run);
            port->outTail += run;
            if (port->outTail == port->outEnd) port->outTail = port->outBuf;
            n = static_cast<uint16_t>(n - run);
        }
        return;
    }
    SendNow(port, *port->outTail, thrKnownEmpty);
    --port->outCount;
    if (++port->outTail == port->outEnd) port->outTail = port->outBuf;
}

}  // namespace uart

namespace {

// The receive steps, from the character in RBR until the FIFO is empty.
void Receive(ComPort* port, uint8_t iir) {
    const UartIo io = Io(port);
    for (;;) {
        const uint8_t c = io.ReadRbr();
        bool store = true;
        if (port->swFlowOptions & ObeyRemote) {
            if (c == port->xoffChar) {
                port->xoffReceived = true;
                store = false;
            } else if (c == port->xonChar) {
                port->xoffReceived = false;
                if (port->outCount != 0) TransmitNext(port);
                store = false;
            }
        }
        if (store) {
            if ((port->swFlowOptions & PaceRemote) && port->inCount >= port->swFull && !port->xoffSent) {
                port->xoffSent = true;
                SendNow(port, port->xoffChar);
            }
            if ((port->hwControlMask & (LineDtr | LineRts)) && port->inCount >= port->hwFull && !port->hwReceiveHeld) {
                port->modemControl ^= port->hwControlMask;
                port->hwReceiveHeld = true;
                io.WriteMcr(port->modemControl);
            }
            if (port->inCount >= port->inSize) {
                ++port->lostChars;
                return;
            }
            *port->inHead = c;
            ++port->inCount;
            if (++port->inHead == port->inEnd) port->inHead = port->inBuf;
        }
        if (!(iir & IirFifoBits)) return;
        const uint8_t lsr = io.ReadLsr();
        port->lineStatus |= lsr;
        if (!(lsr & LsrDataReady)) return;
    }
}

}  // namespace

void UartInterrupt(int entry) {
    ComPort* port = OpenPortEntry(entry);
    pc::Machine& m = pc::Machine::Current();
    if (!port) {
        // A vector left pointing here after its port went: still let the
        // controllers go on, or every lower IRQ would stay blocked.
        m.Out(SlaveCommand, EndOfInterrupt);
        m.Out(MasterCommand, EndOfInterrupt);
        return;
    }
    const UartIo io = Io(port);
    for (uint8_t iir = io.ReadIir(); !(iir & IirNonePending); iir = io.ReadIir()) {
        switch (static_cast<Cause>(iir & IirCauseMask)) {
            case Cause::ModemStatus:
                port->modemStatus = static_cast<uint8_t>(io.ReadMsr() | (port->modemStatus & 0x0B));
                // Only an idle transmitter is restarted here; a busy one
                // goes on from its own transmit interrupt.
                if (port->outCount != 0 && port->thrEmpty) TransmitNext(port);
                break;
            case Cause::TransmitEmpty: {
                port->thrEmpty = true;
                const uint8_t lsr = io.ReadLsr();
                port->lineStatus |= lsr;
                if (port->outCount != 0 && port->txHeldBy == NotHeld) {
                    // A 16550A in FIFO mode says THR is empty when its whole
                    // transmit FIFO is: fill it. The 16550's FIFO is not
                    // trusted (its identification bits read 10). While the
                    // kit paces the caller with XOFF, one at a time, so the
                    // XOFF never waits here behind a FIFO's worth.
                    const bool fifo = (iir & IirFifoBits) == IirFifoBits && !(port->swFlowOptions & PaceRemote);
                    TransmitNext(port, lsr & LsrThrEmpty, fifo ? TransmitFifoDepth : 1);
                } else {
                    io.WriteIer(IerArmed);
                    port->txIntEnabled = false;
                }
                break;
            }
            case Cause::Received: Receive(port, iir); break;
            case Cause::LineStatus: {
                const uint8_t lsr = io.ReadLsr();
                port->lineStatus |= lsr;
                if (lsr & LsrBreak) port->breakReceived = true;
                break;
            }
        }
    }
    if (port->options & SlaveIrq) m.Out(SlaveCommand, EndOfInterrupt);
    m.Out(MasterCommand, EndOfInterrupt);
    if (!port->noScratch) {
        // A condition still pending raises a fresh edge for the 8259.
        const uint8_t ier = io.ReadIer();
        io.WriteIer(0);
        io.WriteIer(ier);
    }
}

}  // namespace comm
