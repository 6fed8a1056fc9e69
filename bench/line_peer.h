// The caller's end of a TCP connection on 127.0.0.1 and COM1 over the
// other end, for the line benchmarks.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/line_fd.h"
#include "host/line_listen.h"
#include "host/line_paced.h"
#include "pc/com_ports.h"

namespace bench {

struct Connection {
    // COM1 (3F8h, IRQ 4, 16550A with its FIFO on) over a TCP line, paced or not.
    Connection(pc::Machine& m, bool paced) {
        host::TcpListener listener;
        std::string error;
        if (!listener.Listen("127.0.0.1", 0, error)) Fail(error);
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
        const int fd = listener.Accept(error);
        if (fd < 0) Fail(error);
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
        std::unique_ptr<pc::Line> line = std::make_unique<host::FdLine>(fd, m.clock());
        if (paced) line = std::make_unique<host::PacedLine>(std::move(line), m.clock());
        pc::PortSpec spec;
        spec.base = 0x3F8;
        spec.irq = 4;
        error = m.Get<pc::ComPorts>().Attach(spec, std::move(line));
        if (!error.empty()) Fail(error);
        m.Out(0x3FA, 0xC1);
    }
    ~Connection() { ::close(peer); }
    // Bytes the caller has received so far (drains the socket).
    size_t Drain() {
        char buf[1 << 16];
        for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;) received += static_cast<size_t>(n);
        return received;
    }
    [[noreturn]] static void Fail(const std::string& why) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", why.c_str());
        std::exit(1);
    }
    int peer = -1;
    size_t received = 0;
};

}  // namespace bench
