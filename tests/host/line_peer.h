// A real caller for the line tests: a TCP connection on 127.0.0.1 (or a
// local socket pair) whose one end the door's line owns and whose other end the test plays, and a plain
// polled driver for the UART on COM1.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/line_listen.h"
#include "pc/com_ports.h"

namespace host {

// Bulk data for the byte-for-byte tests: every value, in no simple order.
inline std::string Pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}


struct TcpPair {
    // A local socket pair instead, as a gateway hands its caller over.
    struct Local {};
    explicit TcpPair(Local) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        door = sv[0];
        peer = sv[1];
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
    }
    TcpPair() {
        TcpListener listener;
        std::string error;
        EXPECT_TRUE(listener.Listen("127.0.0.1", 0, error)) << error;
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        door = listener.Accept(error);
        EXPECT_GE(door, 0) << error;
        ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);
    }
    ~TcpPair() {
        if (peer >= 0) ::close(peer);
    }
    // What the peer can write now without waiting.
    size_t PeerWrite(const void* p, size_t n) {
        const ssize_t w = ::send(peer, p, n, MSG_NOSIGNAL);
        return w > 0 ? static_cast<size_t>(w) : 0;
    }
    // Appends whatever has arrived; false once the door's side is closed.
    bool PeerRead(std::string& into) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
            if (n > 0) {
                into.append(buf, static_cast<size_t>(n));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    void ClosePeer() {
        ::close(peer);
        peer = -1;
    }

    int door = -1;  // handed to the line, which owns it
    int peer = -1;
};

// COM1's UART driven by polling its registers, as a simple DOS program would.
struct PolledUart {
    explicit PolledUart(pc::Machine& machine, uint16_t baseAddress = 0x3F8) : m(machine), base(baseAddress) {}
    uint8_t Lsr() { return m.In(base + 5); }
    uint8_t Msr() { return m.In(base + 6); }
    bool CanWrite() { return Lsr() & 0x20; }
    void Write(uint8_t b) { m.Out(base, b); }
    bool Read(uint8_t& b) {
        if (!(Lsr() & 0x01)) return false;
        b = m.In(base);
        return true;
    }
    void SetMcr(uint8_t v) { m.Out(base + 4, v); }
    void EnableFifo() { m.Out(base + 2, 0xC1); }

    pc::Machine& m;
    uint16_t base;
};

inline pc::PortSpec Com1Spec() {
    pc::PortSpec spec;
    spec.base = 0x3F8;
    spec.irq = 4;
    return spec;
}

}  // namespace host
