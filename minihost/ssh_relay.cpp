#include "minihost/ssh_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

namespace minihost {
namespace {

constexpr size_t Chunk = 32768;
// Chunks moved one way before the other way gets its turn.
constexpr int Turn = 8;

struct Relay {
    ssh_session session;
    ssh_channel channel;
    ssh_event event;
    int stream;
    short watched = 0;      // what the event polls the stream for
    char fromCaller[Chunk];  // read from the channel, not yet taken by the board
    size_t have = 0, sent = 0;
    bool eofPassed = false;  // the caller's EOF went on as the stream's
};

// The loop does the work once the poll returns; the poll only wakes it.
int Woken(socket_t, int, void*) { return 0; }

void Watch(Relay& r, short events) {
    if (events == r.watched) return;
    if (r.watched) ssh_event_remove_fd(r.event, r.stream);
    if (events) ssh_event_add_fd(r.event, r.stream, events, Woken, nullptr);
    r.watched = events;
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Caller to board while the board takes it; false when the board's end is
// gone. A chunk the board does not take yet waits here (the loop then polls
// for the stream's room) and the rest stays in the channel, whose window
// then stops the caller.
bool ToBoard(Relay& r) {
    for (int turn = 0; turn < Turn; ++turn) {
        while (r.sent < r.have) {
            const ssize_t w = ::send(r.stream, r.fromCaller + r.sent, r.have - r.sent, MSG_NOSIGNAL);
            if (w > 0) r.sent += static_cast<size_t>(w);
            else if (w < 0 && errno == EINTR) continue;
            else return w < 0 && WouldBlock();
        }
        const int n = ssh_channel_read_nonblocking(r.channel, r.fromCaller, Chunk, 0);
        r.have = n > 0 ? static_cast<size_t>(n) : 0;
        r.sent = 0;
        if (n <= 0) return true;
    }
    return true;
}

// Board to caller, as much as the caller's window takes; false when the
// board closed its end.
bool ToCaller(Relay& r) {
    char out[Chunk];
    for (int turn = 0; turn < Turn; ++turn) {
        const uint32_t window = ssh_channel_window_size(r.channel);
        if (window == 0) return true;
        const ssize_t n = ::read(r.stream, out, std::min<size_t>(window, Chunk));
        if (n > 0) {
            if (ssh_channel_write(r.channel, out, static_cast<uint32_t>(n)) == SSH_ERROR) return true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && WouldBlock();
        }
    }
    return true;
}

}  // namespace

RelayEnd RelayCaller(ssh_session session, ssh_channel channel, ssh_event event, int stream) {
    ::fcntl(stream, F_SETFL, ::fcntl(stream, F_GETFL) | O_NONBLOCK);
    auto relay = std::make_unique<Relay>();
    Relay& r = *relay;
    r.session = session;
    r.channel = channel;
    r.event = event;
    r.stream = stream;
    RelayEnd end = RelayEnd::CallerGone;
    for (;;) {
        if (!ToBoard(r)) {
            end = RelayEnd::BoardDone;
            break;
        }
        if (!r.eofPassed && r.sent == r.have && ssh_channel_is_eof(channel)) {
            ::shutdown(stream, SHUT_WR);
            r.eofPassed = true;
        }
        if (!ToCaller(r)) {
            end = RelayEnd::BoardDone;
            break;
        }
        if (ssh_channel_is_closed(channel) || !ssh_is_connected(session)) break;
        short events = 0;
        if (ssh_channel_window_size(channel) > 0) events |= POLLIN;
        if (r.sent < r.have) events |= POLLOUT;
        Watch(r, events);
        if (ssh_event_dopoll(event, -1) == SSH_ERROR) break;
    }
    Watch(r, 0);
    return end;
}

}  // namespace minihost
