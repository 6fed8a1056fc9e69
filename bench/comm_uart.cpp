// The serial layer's figures through the UART driver, with a real TCP
// caller on 127.0.0.1 reading in its own thread:
//   - unpaced WriteBlock throughput to the caller's socket, in MB/s;
//   - paced at 115200 bit/s 8N1, which should come within 1% of 11520
//     bytes/s;
//   - the CPU share of a door idling with the port open, waiting for a key
//     the way the session's key wait does (the time-slice call).
// Run: bench_comm_uart [seconds per figure, default 3]
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "line_peer.h"
#include "pc/bios.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A real-clock machine with COM1 on a TCP caller's socket, paced or not,
// the port opened through the UART driver as the session opens it, and
// the caller reading everything it is sent in a thread of its own.
struct Door {
    explicit Door(bool paced) : line(m, paced) {
        reader = std::thread([this] {
            char buf[65536];
            for (;;) {
                pollfd p{line.peer, POLLIN, 0};
                ::poll(&p, 1, -1);
                ssize_t n;
                while ((n = ::recv(line.peer, buf, sizeof buf, 0)) > 0) received += static_cast<size_t>(n);
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) return;  // shut down
            }
        });
        comm::SerialStartUp();
        comm::UartStartUp();
        comm::TimerStartUp();
        comm::SetFifo(0x3F8, true, 8);
        comm::AttachPort(port, 0, 5000, 5000);
        if (comm::GetCommStatus() != 0)
            bench::Connection::Fail("AttachPort: " + std::to_string(comm::GetCommStatus()));
        comm::EnableHardwareFlow(port, 4000, 500, comm::PaceWithRts | comm::SendOnCts);
    }
    ~Door() {
        comm::ClosePort(port);
        ::shutdown(line.peer, SHUT_RDWR);
        reader.join();
    }

    // Sends 1024-byte blocks whenever the ring has room for one, as the
    // ZMODEM sender does, for the given time; returns the bytes the caller
    // received per second.
    double Send(double seconds) {
        static uint8_t block[1024];
        for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 7);
        const size_t before = received;
        const auto start = Clock::now();
        while (Seconds(Clock::now() - start) < seconds) {
            if (comm::OutputFree(port) >= sizeof block) {
                uint16_t written = 0;
                comm::WriteBlock(port, block, sizeof block, written);
            } else {
                m.Idle(pc::TimeSliceMs);
            }
        }
        return static_cast<double>(received - before) / Seconds(Clock::now() - start);
    }

    pc::Machine m;
    bench::Connection line;
    comm::ComPort* port = nullptr;
    std::atomic<size_t> received{0};
    std::thread reader;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    {
        Door door(false);
        door.Send(0.2);  // warm up the socket buffers
        const double rate = door.Send(seconds);
        std::printf("unpaced WriteBlock to the socket: %.1f MB/s (target at least 20)\n", rate / 1e6);
    }
    {
        Door door(true);
        door.Send(0.5);
        const double rate = door.Send(seconds);
        std::printf("paced at 115200 bit/s: %.0f bytes/s, %+.2f%% of 11520 (target within 1%%)\n", rate,
                    (rate / 11520.0 - 1.0) * 100.0);
    }
    {
        Door door(false);
        const double cpu0 = CpuSeconds();
        const auto start = Clock::now();
        while (Seconds(Clock::now() - start) < seconds) {
            // The session's key wait: test the carrier and the line, then
            // give the time slice away.
            comm::CarrierPresent(door.port);
            comm::InputReady(door.port);
            pc::Registers r;
            r.ax = 0x1000;
            door.m.Intr(0x15, r);
        }
        const double share = (CpuSeconds() - cpu0) / Seconds(Clock::now() - start);
        std::printf("idle with the port open: %.3f%% of a core (target under 0.5%%)\n", share * 100.0);
    }
    return 0;
}
