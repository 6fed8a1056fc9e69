#include "minihost/gateway.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    char tag = 'C';
    iovec iov{&tag, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &stream, sizeof(int));
    ssize_t n;
    do n = ::sendmsg(control, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == 1) return true;
    error = std::string("cannot hand the caller to the board: ") + std::strerror(errno);
    return false;
}

int ReceiveCaller(int control) {
    char tag = 0;
    iovec iov{&tag, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    ssize_t n;
    do n = ::recvmsg(control, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    int fd = -1;
    for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
    if (n == 1 && tag == 'C') return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace minihost
