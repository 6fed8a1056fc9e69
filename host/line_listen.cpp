/*
 * Turns a host-and-port text into one accepted TCP connection wrapped as a line. OpenListenLine
 * runs the steps in order: parse, listen, announce, accept. Each step that fails writes its
 * message to the shared error string and ends the attempt with a null line. The listening socket
 * lives in a local TcpListener, so its destructor closes it on every return, while the accepted
 * socket goes on to FdLine.
 */
#include "host/line_listen.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/line_fd.h"
#include "pc/parse_number.h"

namespace host {

// Leaves host and port untouched on failure, since both are assigned only after the port number
// has passed.
bool ParseHostPort(std::string_view text, std::string& host, uint16_t& port, std::string& error) {
    std::string_view h, p;
    if (text.starts_with("[")) {
        const size_t close = text.find("]:");
        if (close == std::string_view::npos) {
            error = "\"" + std::string(text) + "\" is not [ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:2323" close is 4, so the host is the 3 characters "::1" and the port text
        // starts at index 6.
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        // The last colon divides, so a host that itself contains colons stays whole; ":2323" gives
        // an empty host.
        const size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            error = "\"" + std::string(text) + "\" is not HOST:PORT";
            return false;
        }
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    unsigned value = 0;
    // The range is checked before narrowing: 65536 cast to uint16_t would become 0, which asks for
    // any free port.
    if (!pc::ParseNumber(p, value) || value > 65535) {
        error = "\"" + std::string(p) + "\" is not a TCP port number (0 to 65535)";
        return false;
    }
    host = std::string(h);
    port = static_cast<uint16_t>(value);
    return true;
}

TcpListener::~TcpListener() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpListener::Listen(const std::string& host, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With a null node AI_PASSIVE yields the wildcard addresses; with a named host it has no
    // effect.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot listen on " + host + ":" + service + ": " + ::gai_strerror(rc);
        return false;
    }
    int lastErrno = 0;
    // One name can resolve to several addresses, IPv4 and IPv6; the first that can be bound and
    // listened on is kept and the rest are not tried.
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
            fd_ = fd;
            break;
        }
        // Saved before close, which may overwrite errno.
        lastErrno = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        error = "cannot listen on " + host + ":" + service + ": " + std::strerror(lastErrno);
        return false;
    }
    // The port is read back from the socket because a request for port 0 lets the kernel choose;
    // the address family decides which structure holds it.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    if (bound.ss_family == AF_INET6)
        port_ = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    else
        port_ = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

int TcpListener::Accept(std::string& error, const Wait& wait) {
    if (wait) {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // A zero timeout makes this a mere check, so any sleeping between checks is up to the
            // wait function, which gets the listening descriptor to watch.
            if (::poll(&p, 1, 0) == 1) break;
            if (!wait(fd_)) {
                error = "no caller: the wait was given up";
                return -1;
            }
        }
    }
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        error = errno == EINTR ? "stopped while waiting for a caller"
                               : std::string("cannot take the call: ") + std::strerror(errno);
    }
    return fd;
}

std::unique_ptr<pc::Line> OpenListenLine(std::string_view hostPort, const pc::Clock& clock, std::string& error,
                                         const std::function<void(const std::string&)>& announce,
                                         const TcpListener::Wait& wait) {
    std::string host;
    uint16_t port = 0;
    if (!ParseHostPort(hostPort, host, port, error)) return nullptr;
    TcpListener listener;
    if (!listener.Listen(host, port, error)) return nullptr;
    // Built after Listen so that it names the port really bound, and announced before Accept,
    // which may block.
    const std::string message = "waiting for a caller on " + (host.empty() ? std::string("*") : host) + ":" +
                                std::to_string(listener.port());
    if (announce) announce(message);
    else std::fprintf(stderr, "%s\n", message.c_str());
    const int fd = listener.Accept(error, wait);
    if (fd < 0) return nullptr;
    return std::make_unique<FdLine>(fd, clock);
}

}  // namespace host
