// Paced output at 115200 bit/s, 8N1: the caller must receive 11520 bytes a
// second, within 1%, while an interrupt routine keeps the transmit FIFO fed
// (as the kit's driver drains its output ring) and the program gives its
// time slices away.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "line_peer.h"

int main() {
    pc::Machine m;
    bench::Connection c(m, true);
    constexpr double Seconds = 5.0;
    m.SetIntVec(0x0C, [&](pc::Registers&) {
        for (uint8_t iir = m.In(0x3FA); !(iir & 1); iir = m.In(0x3FA)) {
            if ((iir & 0x06) == 0x02) {
                for (int i = 0; i < 16; ++i) m.Out(0x3F8, 'x');
            }
        }
        m.Out(0x20, 0x20);
    });
    m.Out(0x21, m.In(0x21) & ~0x10);
    m.Out(0x3F9, 0x02);
    // Let the first bytes through before timing, so the set-up is not counted.
    while (c.Drain() < 1000) m.Idle(50);
    const size_t before = c.received;
    const auto start = std::chrono::steady_clock::now();
    double s = 0;
    while ((s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < Seconds) {
        m.Idle(50);
        c.Drain();
    }
    const double rate = (c.Drain() - before) / s;
    std::printf("paced at 115200 bit/s: %.1f bytes/s (target 11520, %+.2f%%)\n", rate, (rate / 11520 - 1) * 100);
    return std::fabs(rate / 11520 - 1) <= 0.01 ? 0 : 1;
}
