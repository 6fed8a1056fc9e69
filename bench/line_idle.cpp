// An open port with no traffic: the share of one core the machine takes
// while the program gives its time slices away (INT 15h AX=1000h, as the
// kit's key wait does). Target: under 0.5%.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "line_peer.h"

namespace {

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    pc::Machine m;
    bench::Connection c(m, false);
    m.Out(0x3F9, 0x0D);  // received data, line and modem status interrupts on, as a driver leaves them
    constexpr double Seconds = 5.0;
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    double s = 0;
    pc::Registers r;
    while ((s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < Seconds) {
        r.ax = 0x1000;
        m.Intr(0x15, r);
        m.In(0x3FE);  // the carrier check of each pass
    }
    const double share = (CpuSeconds() - cpu0) / s * 100;
    std::printf("idle open port: %.3f%% of a core (target under 0.5%%)\n", share);
    return share < 0.5 ? 0 : 1;
}
