/*
 * Opens a listening TCP socket for a configured address and turns peer addresses into text.
 * ListenOn tries the resolved addresses in order and keeps the first that both binds and listens,
 * so one call gives one socket, which the caller then owns.
 */
#include "minihost/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace minihost {

int ListenOn(const Address& a, int& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(a.port);
    if (const int e = ::getaddrinfo(a.host.c_str(), service.c_str(), &hints, &found)) {
        error = "cannot resolve " + a.host + ": " + ::gai_strerror(e);
        return -1;
    }
    int listening = -1;
    // This text survives only if no address got as far as bind; otherwise the message carries the
    // last bind or listen failure.
    std::string why = "no address";
    for (addrinfo* ai = found; ai && listening < 0; ai = ai->ai_next) {
        // Both flags are set as the socket is created, so no child can inherit it across an exec
        // in between.
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 32) == 0) {
            listening = fd;
        } else {
            // The reason is saved before close, which may change errno.
            why = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listening < 0) {
        error = "cannot listen on " + a.host + ":" + service + ": " + why;
        return -1;
    }
    // The socket is asked for its port because a request for port 0 learns the real one only after
    // bind.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &len);
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    return listening;
}

// An address family other than IPv4 or IPv6 leaves the text as "?".
std::string AddressText(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        // A v4 caller on a dual-stack socket is shown as the v4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
            ::inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    }
    return text;
}

}  // namespace minihost
