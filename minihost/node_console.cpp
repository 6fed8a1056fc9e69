/*
 * Runs one tmux session per node, each holding this program as a node console, and talks to it
 * over a Unix socket. Start makes the sockets and sessions and waits until every console has
 * connected. After that the owner polls what AddPolls lists, passes ready nodes to Handle and
 * calls Maintain for restarts that are due. Call sends a door command with the caller's
 * descriptors, and the outcome comes back later as an event from Handle. A node's agent descriptor
 * is the shared state: negative means a connection is awaited on the listening socket.
 */
#include "minihost/node_console.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "minihost/fd_passing.h"

namespace minihost {
namespace {

// How long the consoles may take to connect at start.
constexpr int64_t StartMs = 20000;
// A console lost is started again after this, and tried again after the
// longer wait when that fails.
constexpr int64_t RestartMs = 1000;
constexpr int64_t RetryMs = 10000;

// Monotonic time, so setting the system clock neither shortens nor stretches a wait.
int64_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool IsDir(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs tmux with the arguments and waits for it; false with what it said.
bool Tmux(const std::vector<std::string>& args, std::string& said) {
    int out[2];
    // Close-on-exec applies to the pipe's own two descriptors; the copies dup2 puts on 1 and 2
    // lose the flag, and those are what tmux writes to.
    if (::pipe2(out, O_CLOEXEC) != 0) return said = std::strerror(errno), false;
    std::vector<char*> argv{const_cast<char*>("tmux")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A board started inside tmux still runs a server of its own.
        ::unsetenv("TMUX");
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execvp("tmux", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    if (pid > 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    // Read after the end: the server tmux starts may keep a copy open.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    char buf[1024];
    said.clear();
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (pid < 0) return said = std::string("fork: ") + std::strerror(errno), false;
    // 127 is the child's own exit code after a failed execvp, which prints nothing; with output
    // present, tmux's words are kept.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.empty()) said = "tmux is not installed";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Leaves lower-case ASCII letters, digits and single inner dashes, clear of the ':' and '.' that
// separate parts of a tmux target. "Krv's  Board!" becomes "krv-s-board": the second space adds
// nothing after a dash, and the dash made from "!" is trimmed. A name with nothing usable becomes
// "board".
std::string ConsoleName(const std::string& boardName) {
    std::string name;
    for (char ch : boardName) {
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u) && u < 128) name += static_cast<char>(std::tolower(u));
        else if (!name.empty() && name.back() != '-') name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name.empty() ? "board" : name;
}

NodeConsoles::~NodeConsoles() { Close(); }

std::string NodeConsoles::SessionName(size_t node) const { return name_ + "-node" + std::to_string(node); }

std::string NodeConsoles::AttachCommand(int node) const {
    return "tmux -L " + name_ + " attach -t " + SessionName(static_cast<size_t>(node));
}

// On failure, what was already made stays recorded in the members, and Close or the destructor
// releases it.
bool NodeConsoles::Start(const std::string& name, const std::string& boardName, int nodes, std::string& error) {
    name_ = name;
    boardName_ = boardName;
    char exe[PATH_MAX];
    // readlink adds no terminating NUL, so the returned length marks the end of the path.
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) return error = "cannot find our own program: " + std::string(std::strerror(errno)), false;
    self_.assign(exe, static_cast<size_t>(len));

    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // mkdtemp replaces the six X in place and creates the directory for this user alone.
    std::string dir = std::string(IsDir(runtime) ? runtime : "/tmp") + "/krv-minihost-XXXXXX";
    if (!::mkdtemp(dir.data())) return error = "cannot make " + dir + ": " + std::strerror(errno), false;
    dir_ = dir;
    nodes_.resize(static_cast<size_t>(nodes));
    // All sockets listen before the first session starts, so a console can connect as soon as it
    // runs.
    for (size_t n = 0; n < nodes_.size(); ++n) {
        Node& node = nodes_[n];
        node.socketPath = dir_ + "/node" + std::to_string(n);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The path needs room for its NUL too: in a 108-byte sun_path, 107 characters fit and 108
        // do not.
        if (node.socketPath.size() >= sizeof a.sun_path) return error = node.socketPath + ": path too long", false;
        std::strcpy(a.sun_path, node.socketPath.c_str());
        // SOCK_SEQPACKET keeps message boundaries, so one receive yields one message and no
        // framing is needed.
        node.listening = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (node.listening < 0 || ::bind(node.listening, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(node.listening, 1) != 0)
            return error = node.socketPath + ": " + std::strerror(errno), false;
    }
    for (size_t n = 0; n < nodes_.size(); ++n)
        if (!StartSession(n, error)) return false;

    // Every console connected before the first caller is taken.
    for (const int64_t until = NowMs() + StartMs;;) {
        // Rebuilt each round, because a node that connects moves from its listening socket to its
        // agent socket.
        std::vector<pollfd> fds;
        std::vector<int> which;
        AddPolls(fds, which);
        size_t waiting = 0;
        for (size_t n = 0; n < nodes_.size(); ++n) waiting += nodes_[n].agent < 0;
        if (!waiting) return true;
        const int64_t left = until - NowMs();
        if (left <= 0) return error = "the node consoles did not start (see " + AttachCommand(0) + ")", false;
        // After an interrupted poll the revents are still the zeros AddPolls set, so nothing is
        // handled and the loop recomputes the time left.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR)
            return error = std::string("poll: ") + std::strerror(errno), false;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents) Handle(which[i], NowMs());
    }
}

// Success means tmux has created the detached session; the console's connection is seen later, in
// Handle.
bool NodeConsoles::StartSession(size_t node, std::string& error) {
    const std::string session = SessionName(node);
    const std::string title = boardName_ + ", node " + std::to_string(node);
    // The board's own server: no sysop's configuration, a terminal type
    // whose keys the door's console knows, a quick Esc, no status line in
    // the way of the door's 25 rows.
    std::string said;
    // Each ";" is an argument of its own, which tmux reads as a command separator, so the options
    // are in force before new-session opens the pane. The pane's command is given as separate
    // arguments and runs without a shell, so spaces in the title survive.
    const std::vector<std::string> args{
        "-L", name_, "-f", "/dev/null", "start-server", ";",
        "set-option", "-s", "escape-time", "50", ";",
        "set-option", "-g", "default-terminal", "tmux-256color", ";",
        "set-option", "-g", "status", "off", ";",
        "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
        self_, "--node-console", nodes_[node].socketPath, title};
    if (Tmux(args, said)) return true;
    error = "cannot start the console of node " + std::to_string(node) + ": " + said;
    if (said.find("duplicate session") != std::string::npos)
        error += " (another board runs with the consoles named " + name_ + ": --board NAME names ours)";
    return false;
}

// Socket files go before the directory, since rmdir removes only an empty one. The lists are
// emptied at the end, so a second Close, such as the destructor's, does nothing.
void NodeConsoles::Close() {
    std::string said;
    for (size_t n = 0; n < nodes_.size(); ++n) {
        Node& node = nodes_[n];
        if (node.agent >= 0) ::close(node.agent);
        if (node.listening >= 0) ::close(node.listening);
        node.agent = node.listening = -1;
        if (!node.socketPath.empty()) ::unlink(node.socketPath.c_str());
        Tmux({"-L", name_, "kill-session", "-t", SessionName(n)}, said);
    }
    nodes_.clear();
    if (!dir_.empty()) ::rmdir(dir_.c_str());
    dir_.clear();
}

// True means the command was sent, not that the door runs. The node must be a valid index; it is
// not checked here.
bool NodeConsoles::Call(int node, const DoorCommand& c, int connection, int output, std::string& error) {
    Node& n = nodes_[static_cast<size_t>(node)];
    std::string message = console::Call;
    message.push_back('\0');
    message += EncodeDoorCommand(c);
    if (n.agent >= 0 && SendWithFds(n.agent, message, {connection, output})) return true;
    error = "the node's console is gone: " + std::string(std::strerror(errno));
    return false;
}

void NodeConsoles::AddPolls(std::vector<pollfd>& fds, std::vector<int>& which) const {
    for (size_t n = 0; n < nodes_.size(); ++n) {
        const Node& node = nodes_[n];
        // While a console is connected its listening socket is not polled, so another connection
        // waits until the first is lost.
        const int fd = node.agent >= 0 ? node.agent : node.listening;
        if (fd < 0) continue;
        fds.push_back({fd, POLLIN, 0});
        which.push_back(static_cast<int>(n));
    }
}

// Does one step per call: accepts a console if none is connected, otherwise reads a single
// message. The index is a node number from AddPolls' second list, not a position in the poll list.
ConsoleEvent NodeConsoles::Handle(int index, int64_t now) {
    Node& node = nodes_[static_cast<size_t>(index)];
    ConsoleEvent e;
    if (node.agent < 0) {
        const int fd = ::accept4(node.listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return e;
        // Only our own user's programs reach the directory; this says so
        // for certain.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);
            return e;
        }
        node.agent = fd;
        node.restartAt = 0;
        return e;
    }
    std::string text;
    std::vector<int> fds;
    const ssize_t n = ReceiveWithFds(node.agent, text, fds, console::MaxMessage, MSG_DONTWAIT);
    for (int fd : fds) ::close(fd);  // a console sends none
    // A wakeup with nothing to read is no loss, so the console stays connected.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return e;
    if (n <= 0) {
        ::close(node.agent);
        node.agent = -1;
        // The listening socket stays open, so the restarted console connects to the same path. A
        // loss at 50000 makes the restart due at 51000.
        node.restartAt = now + RestartMs;
        e.kind = ConsoleEvent::Kind::Lost;
        return e;
    }
    // The first space splits verb from argument; without one the whole text is the verb and the
    // argument is empty. An unknown verb leaves the event's kind as constructed.
    const size_t space = text.find(' ');
    const std::string verb = text.substr(0, space);
    e.text = space == std::string::npos ? std::string() : text.substr(space + 1);
    if (verb == console::Started) {
        e.kind = ConsoleEvent::Kind::Started;
        e.pid = static_cast<pid_t>(std::atol(e.text.c_str()));
    } else if (verb == console::Ended) {
        e.kind = ConsoleEvent::Kind::Ended;
        e.status = std::atoi(e.text.c_str());
    } else if (verb == console::Failed) {
        e.kind = ConsoleEvent::Kind::Failed;
    }
    return e;
}

// Returns the earliest time at which there is work again, or 0 when no restart is pending: nodes
// due at 51000 and 58000 give 51000. The time passed in must come from the same clock as the one
// given to Handle.
int64_t NodeConsoles::Maintain(int64_t now) {
    int64_t due = 0;
    for (size_t n = 0; n < nodes_.size(); ++n) {
        Node& node = nodes_[n];
        if (node.agent >= 0 || !node.restartAt) continue;
        // restartAt also serves as the deadline to connect: a session started at 51000 that has
        // not connected by 71000 is killed and started again.
        if (now >= node.restartAt) {
            std::string said, error;
            // A leftover session would make new-session fail as a duplicate, so it goes first.
            Tmux({"-L", name_, "kill-session", "-t", SessionName(n)}, said);
            // Started again, it has as long to connect as at the start.
            node.restartAt = StartSession(n, error) ? now + StartMs : now + RetryMs;
            if (!error.empty()) std::fprintf(stderr, "krv-minihost: %s\n", error.c_str());
        }
        if (node.restartAt) due = due ? std::min(due, node.restartAt) : node.restartAt;
    }
    return due;
}

// For a forked child: drops only its copies of the descriptors. Close would also remove the socket
// files and kill the sessions the board still uses.
void NodeConsoles::CloseInChild() const {
    for (const Node& node : nodes_) {
        if (node.agent >= 0) ::close(node.agent);
        if (node.listening >= 0) ::close(node.listening);
    }
}

}  // namespace minihost
