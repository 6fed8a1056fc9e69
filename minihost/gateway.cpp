#include "minihost/gateway.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "minihost/fd_passing.h"

namespace minihost {

const char* KindName(CallerKind kind) {
    switch (kind) {
    case CallerKind::Telnet: return "telnet";
    case CallerKind::Ssh: return "ssh";
    case CallerKind::Web: return "web";
    }
    return "?";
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
    // Only a failed read keeps its errno: a gateway that ended, or wrote
    // something else, must not pass for one that has not written yet.
    const int saved = n < 0 ? errno : ECONNRESET;
    for (int fd : fds) ::close(fd);
    errno = saved;
    return -1;
}

}  // namespace minihost
