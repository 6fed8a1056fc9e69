// Unpaced output: bytes a program writes to the UART's THR until they reach
// the caller's socket. Two writers: a polled loop (LSR, then sixteen bytes
// into the FIFO; every port access is a safe point of the machine) and an
// interrupt routine refilling the FIFO on each THR-empty interrupt, the way
// the kit's driver drains its output ring. Target: at least 20 MB/s.
#include <chrono>
#include <cstdio>

#include "line_peer.h"

namespace {

constexpr size_t Total = 256u << 20;

double Polled() {
    pc::Machine m;
    bench::Connection c(m, false);
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    uint8_t b = 0;
    while (written < Total) {
        if (m.In(0x3FD) & 0x20) {
            for (int i = 0; i < 16; ++i) m.Out(0x3F8, b++);
            written += 16;
        } else {
            m.Idle(1);
        }
        if ((written & 0xFFFF) == 0) c.Drain();
    }
    while (c.Drain() < Total) m.Idle(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double InterruptDriven() {
    pc::Machine m;
    bench::Connection c(m, false);
    size_t written = 0;
    uint8_t b = 0;
    m.SetIntVec(0x0C, [&](pc::Registers&) {
        for (uint8_t iir = m.In(0x3FA); !(iir & 1); iir = m.In(0x3FA)) {
            if ((iir & 0x06) != 0x02) continue;
            for (int i = 0; i < 16; ++i) m.Out(0x3F8, b++);
            written += 16;
            if (written >= Total) m.Out(0x3F9, 0);
        }
        m.Out(0x20, 0x20);
    });
    m.Out(0x21, m.In(0x21) & ~0x10);
    const auto start = std::chrono::steady_clock::now();
    m.Out(0x3F9, 0x02);
    while (c.Drain() < Total) m.Idle(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const double polled = Polled();
    const double isr = InterruptDriven();
    std::printf("unpaced THR to socket, polled writer:   %.1f MB/s (target at least 20)\n", Total / polled / 1e6);
    std::printf("unpaced THR to socket, interrupt-driven: %.1f MB/s (target at least 20)\n", Total / isr / 1e6);
    return Total / polled / 1e6 >= 20 && Total / isr / 1e6 >= 20 ? 0 : 1;
}
