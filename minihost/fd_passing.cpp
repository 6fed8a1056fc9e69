/*
 * Passes open descriptors between processes as SCM_RIGHTS control data beside ordinary bytes. The
 * sending and receiving halves share one descriptor limit, retry when a signal interrupts them,
 * and report a message that did not fit as EMSGSIZE.
 */
#include "minihost/fd_passing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace minihost {
namespace {

// Bounds the sender's list and sizes the receiver's control buffer; descriptors beyond that buffer
// raise MSG_CTRUNC, which rejects the message.
constexpr size_t MaxFds = 4;

}  // namespace

bool SendWithFds(int socket, const std::string& bytes, const std::vector<int>& fds) {
    // An empty message would look like the end of the stream to the receiver, which reads 0 bytes
    // as that.
    if (bytes.empty() || fds.size() > MaxFds) {
        errno = EINVAL;
        return false;
    }
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * MaxFds)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (!fds.empty()) {
        msg.msg_control = space;
        // Must be set before CMSG_FIRSTHDR, which returns null when the length cannot hold a
        // header.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t n;
    do n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    if (n >= 0) errno = EMSGSIZE;
    return false;
}

ssize_t ReceiveWithFds(int socket, std::string& bytes, std::vector<int>& fds, size_t limit, int flags) {
    bytes.assign(limit, '\0');
    iovec iov{bytes.data(), limit};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * MaxFds)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = space;
    msg.msg_controllen = sizeof space;
    ssize_t n;
    do n = ::recvmsg(socket, &msg, flags | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    // Decided before the loop, because descriptors that arrived are already open in this process
    // and must be either handed over or closed.
    const bool whole = n > 0 && !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header: with a 16-byte CMSG_LEN(0), a cmsg_len of 24 gives (24 -
        // 16) / 4 = 2 descriptors.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (whole) fds.push_back(fd);
            else ::close(fd);
        }
    }
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0 && !whole) {
        errno = EMSGSIZE;
        return -1;
    }
    return n;
}

}  // namespace minihost
