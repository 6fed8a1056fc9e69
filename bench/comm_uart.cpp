// The serial layer's figures through the UART driver, with a real TCP
// caller on 127.0.0.1 reading in its own thread:
//   - unpaced WriteBlock throughput to the caller's socket, in MB/s;
//   - paced at 115200 bit/s 8N1, which should come within 1% of 11520
//     bytes/s;
//   - the CPU share of a door idling with the port open, waiting for a key
//     the way the session's key wait does (the time-slice call).
// Run: bench_comm_uart [seconds per figure, default 3]
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "host/line_fd.h"
#include "host/line_listen.h"
#include "host/line_paced.h"
#include "pc/bios.h"
#include "pc/com_ports.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A caller on a real socket that reads everything it is sent.
struct Caller {
    Caller() {
        host::TcpListener listener;
        std::string error;
        if (!listener.Listen("127.0.0.1", 0, error)) Fail(error);
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
        door = listener.Accept(error);
        if (door < 0) Fail(error);
        reader = std::thread([this] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
                if (n <= 0) return;
                received += static_cast<size_t>(n);
            }
        });
    }
    ~Caller() {
        ::shutdown(peer, SHUT_RDWR);
        reader.join();
        ::close(peer);
    }
    [[noreturn]] static void Fail(const std::string& why) {
        std::fprintf(stderr, "bench_comm_uart: %s\n", why.c_str());
        std::exit(1);
    }

    int door = -1, peer = -1;
    std::atomic<size_t> received{0};
    std::thread reader;
};

// A real-clock machine with COM1 on the caller's socket, paced or not,
// and the port opened through the UART driver as the session opens it.
struct Door {
    explicit Door(bool paced) {
        std::unique_ptr<pc::Line> line = std::make_unique<host::FdLine>(caller.door, m.clock());
        if (paced) line = std::make_unique<host::PacedLine>(std::move(line), m.clock());
        pc::PortSpec spec;
        spec.base = 0x3F8;
        spec.irq = 4;
        if (!m.Get<pc::ComPorts>().Attach(spec, std::move(line)).empty()) Caller::Fail("attach");
        comm::SerialStartUp();
        comm::UartStartUp();
        comm::TimerStartUp();
        comm::SetFifo(0x3F8, true, 8);
        comm::AttachPort(port, 0, 5000, 5000);
        if (comm::GetCommStatus() != 0) Caller::Fail("AttachPort: " + std::to_string(comm::GetCommStatus()));
        comm::EnableHardwareFlow(port, 4000, 500, comm::PaceWithRts | comm::SendOnCts);
    }
    ~Door() { comm::ClosePort(port); }

    // Sends 1024-byte blocks whenever the ring has room for one, as the
    // ZMODEM sender does, for the given time; returns the bytes the caller
    // received per second.
    double Send(double seconds) {
        static uint8_t block[1024];
        for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 7);
        const size_t before = caller.received;
        const auto start = Clock::now();
        while (Seconds(Clock::now() - start) < seconds) {
            if (comm::OutputFree(port) >= sizeof block) {
                uint16_t written = 0;
                comm::WriteBlock(port, block, sizeof block, written);
            } else {
                m.Idle(pc::TimeSliceMs);
            }
        }
        return static_cast<double>(caller.received - before) / Seconds(Clock::now() - start);
    }

    Caller caller;
    pc::Machine m;
    comm::ComPort* port = nullptr;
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
