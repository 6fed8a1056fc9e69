// The cost of bringing the sysop's terminal up to date, on a real
// pseudo-terminal: nothing changed (the machine may ask at every idle
// wait), one cell changed (a typed character echoed), and a full screen of
// new colour cells (an ANSI screen drawn at once).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/terminal_frontend.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

struct Rig {
    Rig() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        openpty(&master, &slave, nullptr, nullptr, &ws);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        reader = std::thread([this] { Drain(); });
        auto f = std::make_unique<host::TerminalFrontend>(m, slave, slave, "xterm-256color");
        frontend = f.get();
        m.SetFrontend(std::move(f));
        Present();
    }
    ~Rig() {
        m.SetFrontend(nullptr);
        stop = true;
        reader.join();
        ::close(master);
        ::close(slave);
    }
    // The terminal side reads everything sent, as a terminal would, so a
    // frame larger than the pty's buffer never blocks the front-end.
    void Drain() {
        char buf[65536];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) (void)!::read(master, buf, sizeof buf);
        }
    }
    void Present() { frontend->Present(m); }
    pc::Machine m{std::make_unique<pc::TestClock>()};
    host::TerminalFrontend* frontend = nullptr;
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::thread reader;
};

void BM_PresentUnchanged(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.frontend->Present(rig.m);
}
BENCHMARK(BM_PresentUnchanged);

void BM_PresentOneCell(benchmark::State& state) {
    Rig rig;
    uint8_t c = 'a';
    for (auto _ : state) {
        rig.m.Get<pc::Video>().Cell(40, 12)[0] = c = static_cast<uint8_t>(c == 'z' ? 'a' : c + 1);
        rig.Present();
    }
}
BENCHMARK(BM_PresentOneCell);

void BM_PresentFullScreen(benchmark::State& state) {
    Rig rig;
    uint8_t base = 0;
    for (auto _ : state) {
        ++base;
        pc::Video& v = rig.m.Get<pc::Video>();
        for (uint8_t y = 0; y < 25; ++y)
            for (uint8_t x = 0; x < 80; ++x) {
                v.Cell(x, y)[0] = static_cast<uint8_t>(0xB0 + (x + y + base) % 4);
                v.Cell(x, y)[1] = static_cast<uint8_t>((x + base) & 0x7F);
            }
        rig.Present();
    }
}
BENCHMARK(BM_PresentFullScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
