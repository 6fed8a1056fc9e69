#include "minihost/host.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "minihost/clock.h"
#include "minihost/door_process.h"
#include "minihost/host_files.h"
#include "minihost/listener.h"
#include "minihost/log.h"
#include "session/host_records.h"

namespace minihost {
namespace {

// How long the LF or NUL after a caller's CR may take to arrive.
constexpr int64_t EndOfLineMs = 200;
// How long last words may take to reach a caller before we close anyway.
constexpr int64_t ClosingMs = 3000;
// How long doors have to end after we pass on SIGTERM.
constexpr int64_t StopMs = 15000;
// Callers and gateways beyond this are dropped at once: each one costs
// descriptors (a gateway also a process).
constexpr size_t MaxConnections = 64;
// Connections on a gateway's address from one address, still in their
// handshake: a browser loading the page opens up to six at once.
constexpr int HandshakesPerAddress = 8;
// Handshakes from all addresses: half the connections, so that stalled
// ones from a few addresses leave room for telnet callers and for the
// callers the gateways bring in.
constexpr size_t MaxHandshakes = MaxConnections / 2;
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

// A value of the call's line, quoted when it may hold blanks.
std::string Quoted(const std::string& value) {
    std::string q = "\"";
    for (char ch : value) {
        if (ch == '"' || ch == '\\') q += '\\';
        q += ch;
    }
    return q + "\"";
}

std::string NodeText(int node) { return "node " + std::to_string(node); }

// The door runs in the node directory: every path it or we use there must
// not depend on where the host was started.
std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

const std::string BusyText = "All nodes are busy. Please call again later.";
const std::string CrowdedText = "Too many calls from your address. Please call again later.";

}  // namespace

Host::Host(Options o, Gateways g) : o_(std::move(o)), g_(std::move(g)) {}

Host::~Host() {
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    for (auto& g : gateways_)
        if (g.control >= 0) ::close(g.control);
    for (auto& l : listeners_) ::close(l.fd);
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
        LogLine(NodeText(n) + ": " + ConfigName(n) + " copied from " + o_.configTemplate);
    }
    if (o_.ssh.Given() && !g_.ssh) return error = "SSH callers are not served by this krv-minihost", false;
    if (o_.web.Given() && !g_.web) return error = "web callers are not served by this krv-minihost", false;

    if (!o_.headless) {
        const std::string name = o_.board.empty() ? ConsoleName(BoardName(0)) : o_.board;
        if (!console_.Start(name, BoardName(0), o_.nodes, error)) {
            if (error.find("tmux is not installed") == std::string::npos)
                return error += " (--headless runs the doors without consoles)", false;
            LogLine(error + ": the doors run without consoles");
        } else {
            consoles_ = true;
            LogLine("node consoles: " + console_.AttachCommand(0) + " (node 0; -node<n> for the others)");
        }
    }

    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return error = "pipe: " + std::string(std::strerror(errno)), false;
    if (o_.telnet.Given() && !OpenListener(o_.telnet, CallerKind::Telnet, "listening on", error)) return false;
    if (o_.ssh.Given() &&
        !OpenListener(o_.ssh, CallerKind::Ssh, "SSH callers on", error))
        return false;
    if (o_.web.Given() && !OpenListener(o_.web, CallerKind::Web, "web callers on", error)) return false;

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (int sig : {SIGCHLD, SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a caller gone is a failed send, not our end
    return true;
}

bool Host::OpenListener(const Address& a, CallerKind kind, const std::string& what, std::string& error) {
    int port = 0;
    const int fd = ListenOn(a, port, error);
    if (fd < 0) return false;
    listeners_.push_back({fd, kind});
    std::string text = what + " " + a.host + ":" + std::to_string(port) + " with " + std::to_string(o_.nodes) + " nodes";
    if (kind == CallerKind::Ssh && !g_.sshFingerprint.empty()) text += ", host key " + g_.sshFingerprint;
    LogLine(text);
    return true;
}

void Host::Run() {
    // What each polled descriptor is: a listener, a gateway's control
    // socket or a caller's connection.
    enum class What { Listening, Gateway, Caller, Console };
    struct Polled {
        What what;
        size_t index;
    };
    std::vector<pollfd> fds;
    std::vector<Polled> polled;
    for (;;) {
        if (stopping_ && connections_.empty() && gateways_.empty()) break;
        const int64_t now = NowMs();
        fds.clear();
        polled.clear();
        fds.push_back({wakeFds[0], POLLIN, 0});
        int64_t next = -1;
        auto soonest = [&](int64_t at) { next = next < 0 ? at : std::min(next, at); };
        const bool accepting = now >= acceptPausedUntil_;
        if (!accepting && !listeners_.empty()) soonest(acceptPausedUntil_);
        if (stopping_) soonest(stopDeadline_);
        for (size_t i = 0; accepting && i < listeners_.size(); ++i) {
            fds.push_back({listeners_[i].fd, POLLIN, 0});
            polled.push_back({What::Listening, i});
        }
        for (size_t i = 0; i < gateways_.size(); ++i) {
            if (gateways_[i].control < 0) continue;
            fds.push_back({gateways_[i].control, POLLIN, 0});
            polled.push_back({What::Gateway, i});
            soonest(gateways_[i].deadline);
        }
        if (consoles_) {
            std::vector<int> consoleNodes;
            console_.AddPolls(fds, consoleNodes);
            for (int n : consoleNodes) polled.push_back({What::Console, static_cast<size_t>(n)});
            if (const int64_t due = console_.Maintain(now)) soonest(due);
        }
        for (size_t i = 0; i < connections_.size(); ++i) {
            Connection& c = *connections_[i];
            if (c.state == State::InDoor) continue;
            short events = POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
            polled.push_back({What::Caller, i});
            soonest(c.deadline);
        }
        const int timeout = next < 0 ? -1 : static_cast<int>(std::clamp<int64_t>(next - now, 0, 60000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            LogLine(std::string("poll: ") + std::strerror(errno));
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
        if (stopAsked > 1) KillChildren(SIGKILL);  // asked twice: no more waiting
        // Accepting and taking callers add to the lists; what was polled
        // keeps its index.
        const size_t callers = connections_.size();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const Polled p = polled[i - 1];
            switch (p.what) {
                case What::Listening:
                    if (p.index < listeners_.size()) Accept(listeners_[p.index]);
                    break;
                case What::Gateway: TakeCaller(gateways_[p.index]); break;
                case What::Caller:
                    if (p.index < callers) Serve(*connections_[p.index], fds[i].revents);
                    break;
                case What::Console: {
                    const int node = static_cast<int>(p.index);
                    OnConsole(node, console_.Handle(node, NowMs()));
                    break;
                }
            }
        }
        const int64_t later = NowMs();
        for (auto& c : connections_) Expire(*c, later);
        for (auto& g : gateways_) Expire(g, later);
        if (stopping_ && later >= stopDeadline_) {
            KillChildren(SIGKILL);
            stopDeadline_ = later + StopMs;
        }
        std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
        std::erase_if(gateways_, [](const GatewayChild& g) { return g.pid < 0 && g.control < 0; });
    }
    if (consoles_) console_.Close();
    LogLine("stopped");
}

void Host::Accept(const Listener& l) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // Blocking, as a door expects the line it is handed; the board
        // itself never waits on it (MSG_DONTWAIT).
        const int fd = ::accept4(l.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: leave the callers in the backlog a while.
                LogLine(std::string("accept: ") + std::strerror(errno));
                acceptPausedUntil_ = NowMs() + 250;
            }
            // EAGAIN: no more waiting; ECONNABORTED and the like: a caller
            // who was gone before we could take the call.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            return;
        }
        const std::string address = AddressText(peer);
        if (const NoRoom full = RoomFor(l.kind, address); full.why) {
            // No room to keep even a refusal waiting: one try, then hang up.
            if (l.kind == CallerKind::Telnet) {
                const std::string text = *full.text + "\r\n";
                [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            const char* what = l.kind == CallerKind::Telnet ? " caller from " : " connection from ";
            LogLine(std::string("a ") + KindName(l.kind) + what + address + " dropped: " + full.why);
            ::close(fd);
            continue;
        }
        if (l.kind == CallerKind::Telnet) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Welcome(fd, CallerKind::Telnet, address);
        } else {
            StartGateway(fd, l.kind, address);
        }
    }
}

void Host::Welcome(int fd, CallerKind kind, const std::string& address) {
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->kind = kind;
    c->telnet = kind == CallerKind::Telnet && o_.telnetProtocol;
    c->reader = NameReader(c->telnet);
    c->address = address;
    c->since = NowMs();
    const int node = stopping_ ? -1 : FreeNode();
    if (stopping_) {
        Refuse(*c, "The board is going down. Goodbye.", "refused: the board is going down");
    } else if (CallersFrom(address) >= o_.perAddress) {
        Refuse(*c, CrowdedText,
               "refused: " + std::to_string(o_.perAddress) + " calls from that address already");
    } else if (node < 0) {
        Refuse(*c, "All " + std::to_string(o_.nodes) + " nodes are busy. Please call again later.",
               "refused: all nodes busy");
    } else {
        c->node = node;
        nodes_[node] = c.get();
        c->state = State::AskingName;
        c->deadline = NameDeadline();
        if (c->telnet) c->out = TelnetGreeting();
        c->out += "\r\nWelcome to " + BoardName(node) + ", node " + std::to_string(node) + ".\r\n";
        Prompt(*c);
        LogLine(NodeText(node) + ": a " + KindName(kind) + " caller connected from " + address);
    }
    Flush(*c);
    connections_.push_back(std::move(c));
}

void Host::StartGateway(int fd, CallerKind kind, const std::string& address) {
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, control) != 0) {
        LogLine(std::string("a gateway's control socket: ") + std::strerror(errno));
        ::close(fd);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(control[0]);
        RunGateway(kind == CallerKind::Ssh ? g_.ssh : g_.web, fd, control[1]);
    }
    ::close(fd);
    ::close(control[1]);
    if (pid < 0) {
        LogLine(std::string("cannot start a gateway: fork: ") + std::strerror(errno));
        ::close(control[0]);
        return;
    }
    gateways_.push_back({pid, control[0], kind, address, NameDeadline()});
}

void Host::RunGateway(const ServeConnection& serve, int fd, int control) {
    // Ours are not the gateway's: it keeps its connection and its control
    // socket, and its own terminal signals are not the board's (a Ctrl-C
    // at the sysop's terminal must not cut a caller off).
    ::setpgid(0, 0);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    for (auto& l : listeners_) ::close(l.fd);
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    for (auto& g : gateways_)
        if (g.control >= 0) ::close(g.control);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    console_.CloseInChild();
    ::fcntl(control, F_SETFL, ::fcntl(control, F_GETFL) & ~O_NONBLOCK);
    std::fflush(stderr);
    ::_exit(serve(fd, control));
}

void Host::TakeCaller(GatewayChild& g) {
    const int fd = ReceiveCaller(g.control);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ::close(g.control);
    g.control = -1;
    if (fd < 0) return;  // a page served, or a caller who never got in
    Welcome(fd, g.kind, g.address);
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

std::string Host::Who(const Connection& c) const {
    return NodeText(c.node) + ": " + c.name;
}

int Host::CallersFrom(const std::string& address) const {
    int n = 0;
    for (const auto& c : connections_) n += c->fd >= 0 && c->state != State::Closing && c->address == address;
    return n;
}

int Host::HandshakesFrom(const std::string& address) const {
    int n = 0;
    for (const auto& g : gateways_) n += g.control >= 0 && g.address == address;
    return n;
}

size_t Host::Handshakes() const {
    return static_cast<size_t>(
        std::count_if(gateways_.begin(), gateways_.end(), [](const GatewayChild& g) { return g.control >= 0; }));
}

// Besides its callers (--per-address), one address has room for as many
// connections again as a page load's handshakes, whether in their
// handshake or being sent off with a refusal: calling in fast, it cannot
// fill the board.
Host::NoRoom Host::RoomFor(CallerKind kind, const std::string& address) const {
    if (connections_.size() + gateways_.size() >= MaxConnections) return {"too many connections", &BusyText};
    const NoRoom crowded = {"too many at once from that address", &CrowdedText};
    const int handshakes = HandshakesFrom(address);
    int from = handshakes;
    for (const auto& c : connections_) from += c->fd >= 0 && c->address == address;
    if (from >= o_.perAddress + HandshakesPerAddress) return crowded;
    if (kind == CallerKind::Telnet) return {};
    if (handshakes >= HandshakesPerAddress) return crowded;
    if (Handshakes() >= MaxHandshakes) return {"too many handshakes at once", &BusyText};
    return {};
}

int Host::FreeNode() const {
    for (int n = 0; n < o_.nodes; ++n)
        if (!nodes_[n] && (!consoles_ || console_.Ready(n))) return n;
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
            LogCall(c, "left before giving a name");
            CloseNow(c);
            return;
        }
        if (++c.nameBytes > MaxNameBytes) {
            Refuse(c, "\r\nThat is no name. Goodbye.", "sent off: no line end in " + std::to_string(MaxNameBytes) + " bytes");
            return;
        }
        if (c.reader.Feed(b, c.out) == NameReader::Status::More) continue;
        c.name = c.reader.Name();
        if (c.name.empty()) {
            if (++c.emptyAnswers >= EmptyAnswers) {
                Refuse(c, "No name given. Goodbye.", "sent off: no name given");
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
        LogLine(NodeText(c.node) + ": " + error);
        Refuse(c, "Sorry, node " + std::to_string(c.node) + " cannot take your call now.", "the door could not start");
        return;
    }
    const DoorCommand command = MakeDoorCommand(o_, {c.node, c.telnet, WantsFossil(template_)});
    const int output = OpenDoorOutput(o_, c.node, error);
    pid_t pid = -1;
    if (output >= 0) {
        if (consoles_) pid = console_.Call(c.node, command, c.fd, output, error) ? 0 : -1;
        else pid = StartDoor(command, c.fd, output, error);
        ::close(output);
    }
    if (pid < 0) {
        LogLine(NodeText(c.node) + ": cannot start the door: " + error);
        Refuse(c, "Sorry, node " + std::to_string(c.node) + " cannot take your call now.", "the door could not start");
        return;
    }
    c.state = State::InDoor;
    c.deadline = 0;
    // On a console the door's process id comes when it has started.
    if (pid > 0) {
        c.door = pid;
        LogLine(Who(c) + " is in the door (pid " + std::to_string(pid) + ")");
    }
}

void Host::OnConsole(int node, const ConsoleEvent& e) {
    using Kind = ConsoleEvent::Kind;
    if (e.kind == Kind::Lost) LogLine(NodeText(node) + ": the console closed");
    Connection* c = nodes_[node];
    if (e.kind == Kind::None || !c || c->state != State::InDoor) return;
    switch (e.kind) {
        case Kind::Started:
            c->door = e.pid;
            LogLine(Who(*c) + " is in the door (pid " + std::to_string(e.pid) + ")");
            // Handed to the console before the stop began, started after
            // the doors were asked to end: this one is asked too.
            if (stopping_) ::kill(e.pid, SIGTERM);
            break;
        case Kind::Failed:
            LogLine(NodeText(node) + ": cannot start the door: " + e.text);
            c->state = State::AskingName;  // not in the door: Refuse may close it
            Refuse(*c, "Sorry, node " + std::to_string(node) + " cannot take your call now.", "the door could not start");
            break;
        case Kind::Ended: Goodbye(*c, DescribeEnd(e.status)); break;
        case Kind::Lost:
            // The door went with its terminal, or is sent after it.
            if (c->door > 0) ::kill(c->door, SIGTERM);
            Goodbye(*c, "was cut off with the node's console");
            break;
        case Kind::None: break;
    }
}

void Host::Reap() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        for (auto& c : connections_)
            if (c->door == pid && !consoles_) Goodbye(*c, DescribeEnd(status));
        for (auto& g : gateways_)
            if (g.pid == pid) g.pid = -1;
    }
}

void Host::Goodbye(Connection& c, const std::string& end) {
    const int node = c.node;
    const auto sentBy = SentByOf(HostFile(o_.hostDir, DoorInfoName(node)));
    LogCall(c, "the door " + end, sentBy);
    c.door = -1;
    std::string text = "\x1b[0m\r\nBack on " + BoardName(node) + " from node " + std::to_string(node) +
                       ": the door " + end + ".\r\n";
    text += sentBy ? "Your sent-by string: \"" + *sentBy + "\"\r\n" : "The door left no sent-by string.\r\n";
    text += "Goodbye, " + c.name + "!";
    Refuse(c, text, "");
}

void Host::LogCall(Connection& c, const std::string& end, const std::optional<std::string>& sentBy) {
    if (c.logged) return;
    c.logged = true;
    std::string line = "call node=" + (c.node >= 0 ? std::to_string(c.node) : std::string("-")) +
                       " kind=" + KindName(c.kind) + " from=" + c.address + " name=" + Quoted(c.name) +
                       " seconds=" + std::to_string((NowMs() - c.since) / 1000) + " end=" + Quoted(end);
    // Only a door that left its information says what string it chose.
    if (sentBy) line += " sent-by=" + Quoted(*sentBy);
    LogLine(line);
}

void Host::Refuse(Connection& c, const std::string& text, const std::string& why) {
    if (!why.empty()) LogCall(c, why);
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
        if (c.state == State::AskingName) LogCall(c, "left before giving a name");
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
    LogCall(c, "hung up");
    ::close(c.fd);
    c.fd = -1;
}

void Host::Expire(Connection& c, int64_t now) {
    if (c.fd < 0 || !c.deadline || now < c.deadline) return;
    switch (c.state) {
        case State::AskingName:
            Refuse(c, "\r\nNo name given in time. Goodbye.",
                   "sent off: no name in " + std::to_string(o_.nameSeconds) + " seconds");
            break;
        case State::EndOfName: StartCall(c); break;
        case State::Closing: CloseNow(c); break;
        case State::InDoor: break;
    }
}

// In 64 bits: a name time of years is a setting, not an overflow.
int64_t Host::NameDeadline() const { return NowMs() + int64_t{o_.nameSeconds} * 1000; }

// A gateway still in its handshake after the name time holds a process and
// one of its address's handshakes: a caller who stalls there (or opens
// connections and sends nothing) must not keep them, nor with enough of
// them shut every other caller out.
void Host::Expire(GatewayChild& g, int64_t now) {
    if (g.control < 0 || now < g.deadline) return;
    LogLine(std::string("a ") + KindName(g.kind) + " connection from " + g.address + " dropped: no caller in " +
        std::to_string(o_.nameSeconds) + " seconds");
    ::close(g.control);
    g.control = -1;
    if (g.pid > 0) ::kill(g.pid, SIGKILL);
}

void Host::BeginStop() {
    stopping_ = true;
    stopDeadline_ = NowMs() + StopMs;
    LogLine("stopping: no new callers, the doors are asked to end");
    for (auto& l : listeners_) ::close(l.fd);
    listeners_.clear();
    for (auto& c : connections_)
        if (c->state == State::AskingName || c->state == State::EndOfName)
            Refuse(*c, "\r\nThe board is going down. Goodbye.", "sent off: the board is going down");
    KillChildren(SIGTERM);
}

void Host::KillChildren(int sig) {
    for (auto& c : connections_)
        if (c->door > 0) ::kill(c->door, sig);
    // A gateway still in its handshake has no caller to wait for; one that
    // handed its caller over ends when the board lets go of the stream.
    for (auto& g : gateways_)
        if (g.pid > 0 && (g.control >= 0 || sig == SIGKILL)) ::kill(g.pid, sig);
}

}  // namespace minihost
