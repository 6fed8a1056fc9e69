#include "minihost/gateway.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "minihost/fd_passing.h"
#include "minihost/listener.h"

namespace minihost {

const char* KindName(CallerKind kind) {
    switch (kind) {
    case CallerKind::Telnet: return "telnet";
    case CallerKind::Ssh: return "ssh";
    case CallerKind::Web: return "web";
    }
    return "?";
}

std::string PeerText(int connection) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "?";
    const std::string host = AddressText(a);
    const uint16_t port = a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                                  : reinterpret_cast<const sockaddr_in&>(a).sin_port;
    return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(ntohs(port));
}

bool MakeCallerStream(int fds[2], std::string& error) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) return true;
    error = std::string("cannot make a caller stream: ") + std::strerror(errno);
    return false;
}

bool HandOverCaller(int control, int stream, std::string& error) {
    if (SendWithFds(control, "C", {stream})) return true;
    error = std::string("cannot hand the caller to the board: ") + std::strerror(errno);
    return false;
}

int ReceiveCaller(int control) {
    std::string tag;
    std::vector<int> fds;
    const ssize_t n = ReceiveWithFds(control, tag, fds, 1, MSG_DONTWAIT);
    if (n == 1 && tag == "C" && fds.size() == 1) return fds[0];
    // The end of the socket, or a message that is no hand-over, sets no
    // errno of its own: one left over from an earlier call (EAGAIN, often)
    // would say "nothing yet" and keep a dead socket polled for ever.
    const int why = n < 0 ? errno : EPIPE;
    for (int fd : fds) ::close(fd);
    errno = why;
    return -1;
}

}  // namespace minihost
