#include "minihost/ssh_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "minihost/clock.h"

namespace minihost {
namespace {

constexpr size_t Chunk = 32768;
// Chunks moved one way before the other way gets its turn.
constexpr int Turns = 8;
// How far the board's bytes are read ahead of the caller's window. Little:
// the caller's client already holds a window's worth (OpenSSH's is 2 MiB),
// and what waits here would only delay the door's answer to a key.
constexpr size_t Ahead = 2 * Chunk;
// How long the board's last bytes may wait for the caller's window once
// the board has hung up, before the call ends anyway.
constexpr int64_t LastBytesMs = 5000;

// Bytes taken from one side, [head, tail) not yet given to the other.
template <size_t Size>
struct Pending {
    char bytes[Size];
    size_t head = 0, tail = 0;
    size_t Count() const { return tail - head; }
    // Room at the end, moving what is left to the front first.
    size_t Room() {
        if (head > 0) {
            std::memmove(bytes, bytes + head, tail - head);
            tail -= head;
            head = 0;
        }
        return Size - tail;
    }
};

struct Relay {
    ssh_session session;
    ssh_channel channel;
    ssh_event event;
    int stream;
    short watched = 0;  // what the event polls the stream for
    Pending<Chunk> toBoard;
    Pending<Ahead> toCaller;
    bool eofPassed = false;      // the caller's EOF went on as the stream's
    int64_t boardEndedAt = -1;   // when the board closed its end
};

// The loop does the work once the poll returns; the poll only wakes it.
int Woken(socket_t, int, void*) { return 0; }

void Watch(Relay& r, short events) {
    if (events == r.watched) return;
    if (r.watched) ssh_event_remove_fd(r.event, r.stream);
    if (events) ssh_event_add_fd(r.event, r.stream, events, Woken, nullptr);
    r.watched = events;
}

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// Caller to board while the board takes it; false when the board's end is
// gone. What the board does not take yet waits here (the loop then polls
// for the stream's room) and the rest stays in the channel, whose window
// then holds the caller back.
bool ToBoard(Relay& r) {
    Pending<Chunk>& p = r.toBoard;
    for (int turn = 0; turn < Turns; ++turn) {
        while (p.Count() > 0) {
            const ssize_t n = ::send(r.stream, p.bytes + p.head, p.Count(), MSG_NOSIGNAL);
            if (n > 0) p.head += static_cast<size_t>(n);
            else return n < 0 && WouldBlock();
        }
        p.head = p.tail = 0;
        const int n = ssh_channel_read_nonblocking(r.channel, p.bytes, Chunk, 0);
        if (n <= 0) break;
        p.tail = static_cast<size_t>(n);
    }
    return true;
}

// Board to caller, as far as the caller's window goes. The board's end of
// file is noticed while its last bytes still wait for the window.
void ToCaller(Relay& r) {
    Pending<Ahead>& p = r.toCaller;
    for (int turn = 0; turn < Turns; ++turn) {
        bool moved = false;
        if (r.boardEndedAt < 0 && p.Room() > 0) {
            const ssize_t n = ::read(r.stream, p.bytes + p.tail, p.Room());
            if (n > 0) {
                p.tail += static_cast<size_t>(n);
                moved = true;
            } else if (n == 0 || !WouldBlock()) {
                r.boardEndedAt = NowMs();
            }
        }
        const size_t out = std::min<size_t>(ssh_channel_window_size(r.channel), p.Count());
        const int n = out ? ssh_channel_write(r.channel, p.bytes + p.head, static_cast<uint32_t>(out)) : 0;
        if (n > 0) {
            p.head += static_cast<size_t>(n);
            moved = true;
        }
        if (!moved) break;
    }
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
        if (!r.eofPassed && r.toBoard.Count() == 0 && ssh_channel_is_eof(channel)) {
            ::shutdown(stream, SHUT_WR);
            r.eofPassed = true;
        }
        ToCaller(r);
        if (r.boardEndedAt >= 0 && r.toCaller.Count() == 0) {
            end = RelayEnd::BoardDone;
            break;
        }
        if (ssh_channel_is_closed(channel) || !ssh_is_connected(session)) break;
        int timeout = -1;
        if (r.boardEndedAt >= 0) {
            const int64_t left = r.boardEndedAt + LastBytesMs - NowMs();
            if (left <= 0) {
                end = RelayEnd::BoardDone;
                break;
            }
            timeout = static_cast<int>(left);
        }
        short events = 0;
        if (r.boardEndedAt < 0 && r.toCaller.Count() < Ahead) events |= POLLIN;
        if (r.toBoard.Count() > 0) events |= POLLOUT;
        Watch(r, events);
        if (ssh_event_dopoll(event, timeout) == SSH_ERROR) break;
    }
    Watch(r, 0);
    return end;
}

}  // namespace minihost
