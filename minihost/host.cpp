#include "minihost/host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "minihost/door_process.h"
#include "minihost/host_files.h"
#include "session/host_records.h"

namespace minihost {
namespace {

// How long the LF or NUL after a caller's CR may take to arrive.
constexpr int64_t EndOfLineMs = 200;
// How long last words may take to reach a caller before we close anyway.
constexpr int64_t ClosingMs = 3000;
// How long doors have to end after we pass on SIGTERM.
constexpr int64_t StopMs = 15000;
// Callers beyond this are dropped at once: each one costs a descriptor.
constexpr size_t MaxConnections = 64;
constexpr int EmptyAnswers = 3;
// Telnet answers and editing included, a name is far shorter than this.
constexpr int MaxNameBytes = 4096;

// What a signal handler may touch: flags and a pipe that wakes the poll.
volatile sig_atomic_t childEnded = 0, stopAsked = 0;
int wakeFds[2] = {-1, -1};

void OnSignal(int sig) {
    const int saved = errno;
    if (sig == SIGCHLD) childEnded = 1;
    else stopAsked = stopAsked + 1;
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds[1], &b, 1);
    errno = saved;
}

int64_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void Log(const std::string& text) { std::fprintf(stderr, "krv-minihost: %s\n", text.c_str()); }

std::string NodeText(int node) { return "node " + std::to_string(node); }

// The door runs in the node directory: every path it or we use there must
// not depend on where the host was started.
std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool IsDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Host::Host(Options o) : o_(std::move(o)) {}

Host::~Host() {
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    if (listenFd_ >= 0) ::close(listenFd_);
}

bool Host::Start(std::string& error) {
    if (::access(o_.door.c_str(), X_OK) != 0) return error = "cannot run the door " + o_.door, false;
    if (!IsDir(o_.hostDir)) return error = "the host directory " + o_.hostDir + " does not exist", false;
    if (!IsDir(o_.nodeDir)) return error = "the node directory " + o_.nodeDir + " does not exist", false;
    if (!o_.logDir.empty() && !IsDir(o_.logDir)) return error = "the log directory " + o_.logDir + " does not exist", false;
    for (std::string* path : {&o_.door, &o_.hostDir, &o_.nodeDir, &o_.logDir})
        if (!path->empty()) *path = Absolute(*path);
    if (o_.doorInfoTemplate.empty()) template_ = BuiltInDoorInfo();
    else if (!LoadDoorInfoTemplate(o_.doorInfoTemplate, template_, error)) return false;

    // A node without its configuration would run the door as a local
    // session while the caller waits on the line: every node needs one.
    std::vector<uint8_t> config;
    if (!o_.configTemplate.empty() && !ReadWholeFile(o_.configTemplate, config, error)) return false;
    for (int n = 0; n < o_.nodes; ++n) {
        const std::string path = HostFile(o_.hostDir, ConfigName(n));
        if (::access(path.c_str(), R_OK) == 0) continue;
        if (o_.configTemplate.empty())
            return error = o_.hostDir + " has no " + ConfigName(n) +
                           ": every node needs its configuration (--config FILE copies one in, --nodes N uses fewer)",
                   false;
        if (!WriteWholeFile(path, config, error)) return false;
        Log(NodeText(n) + ": " + ConfigName(n) + " copied from " + o_.configTemplate);
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(o_.listenPort);
    if (const int e = ::getaddrinfo(o_.listenHost.c_str(), port.c_str(), &hints, &found))
        return error = "cannot resolve " + o_.listenHost + ": " + ::gai_strerror(e), false;
    std::string why = "no address";
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 32) == 0) {
            listenFd_ = fd;
        } else {
            why = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listenFd_ < 0) return error = "cannot listen on " + o_.listenHost + ":" + port + ": " + why, false;

    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    const uint16_t actual = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                               : reinterpret_cast<sockaddr_in&>(bound).sin_port);

    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return error = "pipe: " + std::string(std::strerror(errno)), false;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (int sig : {SIGCHLD, SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a caller gone is a failed send, not our end

    Log("listening on " + o_.listenHost + ":" + std::to_string(actual) + " with " + std::to_string(o_.nodes) +
        " nodes");
    return true;
}

void Host::Run() {
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    for (;;) {
        if (stopping_ && connections_.empty()) break;
        const int64_t now = NowMs();
        fds.clear();
        polled.clear();
        fds.push_back({wakeFds[0], POLLIN, 0});
        const bool accepting = listenFd_ >= 0 && now >= acceptPausedUntil_;
        if (accepting) fds.push_back({listenFd_, POLLIN, 0});
        int64_t next = -1;
        auto soonest = [&](int64_t at) { next = next < 0 ? at : std::min(next, at); };
        if (listenFd_ >= 0 && !accepting) soonest(acceptPausedUntil_);
        if (stopping_) soonest(stopDeadline_);
        for (auto& c : connections_) {
            if (c->state == State::InDoor) continue;
            short events = POLLIN;
            if (!c->out.empty()) events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
            polled.push_back(c.get());
            soonest(c->deadline);
        }
        const int timeout = next < 0 ? -1 : static_cast<int>(std::clamp<int64_t>(next - now, 0, 60000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            Log(std::string("poll: ") + std::strerror(errno));
            break;
        }

        if (fds[0].revents) {
            char buf[64];
            while (::read(wakeFds[0], buf, sizeof buf) > 0) {
            }
        }
        if (childEnded) {
            childEnded = 0;
            Reap();
        }
        if (stopAsked > 0 && !stopping_) BeginStop();
        if (stopAsked > 1) KillDoors(SIGKILL);  // asked twice: no more waiting
        const size_t first = accepting ? 2 : 1;
        if (accepting && fds[1].revents) Accept();
        for (size_t i = first; i < fds.size(); ++i)
            if (fds[i].revents) Serve(*polled[i - first], fds[i].revents);
        const int64_t later = NowMs();
        for (auto& c : connections_) Expire(*c, later);
        if (stopping_ && later >= stopDeadline_) {
            KillDoors(SIGKILL);
            stopDeadline_ = later + StopMs;
        }
        std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
    }
    Log("stopped");
}

void Host::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: leave the callers in the backlog a while.
                Log(std::string("accept: ") + std::strerror(errno));
                acceptPausedUntil_ = NowMs() + 250;
            }
            // EAGAIN: no more waiting; ECONNABORTED and the like: a caller
            // who was gone before we could take the call.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            return;
        }
        if (connections_.size() >= MaxConnections) {
            // No room to keep even a refusal waiting: one try, then hang up.
            const std::string text = "All nodes are busy. Please call again later.\r\n";
            [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        const int node = FreeNode();
        if (node < 0) {
            Log("a caller refused: all nodes busy");
            Refuse(*c, "All " + std::to_string(o_.nodes) + " nodes are busy. Please call again later.");
        } else {
            c->node = node;
            nodes_[node] = c.get();
            c->state = State::AskingName;
            c->deadline = NowMs() + o_.nameSeconds * 1000;
            if (o_.telnet) c->out = TelnetGreeting();
            c->out += "\r\nWelcome to " + BoardName(node) + ", node " + std::to_string(node) + ".\r\n";
            Prompt(*c);
            Log(NodeText(node) + ": a caller connected");
        }
        Flush(*c);
        connections_.push_back(std::move(c));
    }
}

void Host::Prompt(Connection& c) { c.out += "What is your name? "; }

std::string Host::BoardName(int node) const {
    std::vector<uint8_t> config;
    std::string error;
    if (ReadWholeFile(HostFile(o_.hostDir, ConfigName(node)), config, error) &&
        config.size() >= session::HostConfigRecord::Size) {
        const std::string name = session::GetString(config, session::hostconfig::boardName);
        if (!name.empty()) return name;
    }
    return "the board";
}

int Host::FreeNode() const {
    for (int n = 0; n < o_.nodes; ++n)
        if (!nodes_[n]) return n;
    return -1;
}

void Host::Serve(Connection& c, short revents) {
    if (revents & POLLOUT) Flush(c);
    if (c.fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
    switch (c.state) {
        case State::AskingName: ReadName(c); break;
        case State::EndOfName: EndOfName(c); break;
        case State::Closing: {
            // Whatever the caller still sends is read and dropped: closing
            // with unread bytes would reset the connection and could lose
            // the last words.
            char buf[512];
            for (;;) {
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) continue;
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                CloseNow(c);
                break;
            }
            break;
        }
        case State::InDoor: break;
    }
}

void Host::ReadName(Connection& c) {
    for (;;) {
        uint8_t b = 0;
        // One byte at a time: what follows the name stays in the socket.
        const ssize_t n = ::recv(c.fd, &b, 1, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            Log(NodeText(c.node) + ": the caller left before giving a name");
            CloseNow(c);
            return;
        }
        if (++c.nameBytes > MaxNameBytes) {
            Log(NodeText(c.node) + ": the caller sent no line end in " + std::to_string(MaxNameBytes) + " bytes");
            Refuse(c, "\r\nThat is no name. Goodbye.");
            return;
        }
        if (c.reader.Feed(b, c.out) == NameReader::Status::More) continue;
        c.name = c.reader.Name();
        if (c.name.empty()) {
            if (++c.emptyAnswers >= EmptyAnswers) {
                Refuse(c, "No name given. Goodbye.");
                return;
            }
            c.reader.Clear();
            c.out += "\r\n";
            Prompt(c);
            continue;
        }
        c.out += "\r\n";
        if (b == '\r') {
            c.state = State::EndOfName;
            c.deadline = NowMs() + EndOfLineMs;
            EndOfName(c);
        } else {
            StartCall(c);
        }
        return;
    }
    Flush(c);
}

void Host::EndOfName(Connection& c) {
    uint8_t b = 0;
    const ssize_t n = ::recv(c.fd, &b, 1, MSG_DONTWAIT | MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;  // wait, up to the deadline
    if (n == 1 && NameReader::EndsLine(b)) ::recv(c.fd, &b, 1, MSG_DONTWAIT);
    // Anything else, the end of the connection included, is the door's to find.
    StartCall(c);
}

void Host::StartCall(Connection& c) {
    // The echo still unsent goes now or never: it must not follow the
    // door's screens. A caller gone by now is the door's to find: it ends
    // for want of a carrier and frees the node.
    if (!c.out.empty()) ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    c.out.clear();
    const std::string path = HostFile(o_.hostDir, DoorInfoName(c.node));
    std::string error;
    if (!WriteWholeFile(path, DoorInfoForCall(template_, c.name, c.node), error)) {
        Log(NodeText(c.node) + ": " + error);
        Refuse(c, "Sorry, node " + std::to_string(c.node) + " cannot take your call now.");
        return;
    }
    const pid_t pid = StartDoor(o_, {c.node, c.fd, WantsFossil(template_)}, error);
    if (pid < 0) {
        Log(NodeText(c.node) + ": cannot start the door: " + error);
        Refuse(c, "Sorry, node " + std::to_string(c.node) + " cannot take your call now.");
        return;
    }
    c.state = State::InDoor;
    c.door = pid;
    c.deadline = 0;
    Log(NodeText(c.node) + ": " + c.name + " is in the door (pid " + std::to_string(pid) + ")");
}

void Host::Reap() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        for (auto& c : connections_)
            if (c->door == pid) Goodbye(*c, status);
    }
}

void Host::Goodbye(Connection& c, int status) {
    const int node = c.node;
    const std::string end = DescribeEnd(status);
    const auto sentBy = SentByOf(HostFile(o_.hostDir, DoorInfoName(node)));
    Log(NodeText(node) + ": the door for " + c.name + " " + end +
        (sentBy ? ", sent-by string \"" + *sentBy + "\"" : ", no door information back"));
    c.door = -1;
    std::string text = "\x1b[0m\r\nBack on " + BoardName(node) + " from node " + std::to_string(node) +
                       ": the door " + end + ".\r\n";
    text += sentBy ? "Your sent-by string: \"" + *sentBy + "\"\r\n" : "The door left no sent-by string.\r\n";
    text += "Goodbye, " + c.name + "!";
    Refuse(c, text);
}

void Host::Refuse(Connection& c, const std::string& text) {
    if (c.node >= 0 && nodes_[c.node] == &c) nodes_[c.node] = nullptr;
    c.state = State::Closing;
    c.out += text + "\r\n";
    c.deadline = NowMs() + ClosingMs;
    Flush(c);
}

void Host::Flush(Connection& c) {
    while (c.fd >= 0 && !c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The caller is gone. One who gave a name still gets the door,
        // which finds no carrier and ends; the node is free again then.
        if (c.state == State::EndOfName) {
            c.out.clear();
            StartCall(c);
            return;
        }
        if (c.state == State::AskingName) Log(NodeText(c.node) + ": the caller left before giving a name");
        CloseNow(c);
        return;
    }
    if (c.fd >= 0 && c.state == State::Closing && !c.writeShut) {
        ::shutdown(c.fd, SHUT_WR);
        c.writeShut = true;
    }
}

void Host::CloseNow(Connection& c) {
    if (c.fd < 0) return;
    if (c.state == State::InDoor) return;  // the door's until it ends
    if (c.node >= 0 && nodes_[c.node] == &c) nodes_[c.node] = nullptr;
    ::close(c.fd);
    c.fd = -1;
}

void Host::Expire(Connection& c, int64_t now) {
    if (c.fd < 0 || !c.deadline || now < c.deadline) return;
    switch (c.state) {
        case State::AskingName:
            Log(NodeText(c.node) + ": no name in " + std::to_string(o_.nameSeconds) + " seconds");
            Refuse(c, "\r\nNo name given in time. Goodbye.");
            break;
        case State::EndOfName: StartCall(c); break;
        case State::Closing: CloseNow(c); break;
        case State::InDoor: break;
    }
}

void Host::BeginStop() {
    stopping_ = true;
    stopDeadline_ = NowMs() + StopMs;
    Log("stopping: no new callers, the doors are asked to end");
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    for (auto& c : connections_)
        if (c->state == State::AskingName || c->state == State::EndOfName)
            Refuse(*c, "\r\nThe board is going down. Goodbye.");
    KillDoors(SIGTERM);
}

void Host::KillDoors(int sig) {
    for (auto& c : connections_)
        if (c->door > 0) ::kill(c->door, sig);
}

}  // namespace minihost
