// An SSH caller beside a telnet caller, measured from outside on loopback:
//
//  - key-to-echo latency in the door's line editor, through the real board
//    (krv-minihost): a telnet caller on a plain socket, and OpenSSH's
//    client (ssh -T on pipes) through the board's SSH gateway;
//  - an idle caller at the door's menu: the share of a core that the board
//    and, for SSH, the caller's gateway use while nothing happens (the
//    door's own share shown apart);
//  - a ZMODEM download: the door sends a file with the sysop's Alt-Z to
//    lrzsz's rz, over a TCP connection as a telnet caller has (without the
//    telnet layer, which only adds bytes), and through the SSH gateway and
//    OpenSSH's client. For this one the program plays the board (the door
//    on fd:3 with its console on a pty, where the sysop's keys are typed):
//    once a caller is in the door the board is not in the bytes' path.
//
//   bench_ssh_caller DOOR MINIHOST NODE_DIR HOST_DIR [MIB [ROUNDS]]
//
// The machine's other load moves single runs: each figure is the median
// of ROUNDS, the two kinds of caller taking turns (BENCH_VERBOSE=1 shows
// each download's time).
// HOST_DIR must hold MRVDOOR.DA0 saying remote on COM1 (examples/make-host-files
// with localLogin=0 comPort=1) and MEROVIA.CF0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/process_cpu.h"
#include "minihost/gateway.h"
#include "minihost/ssh_gateway.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int IdleSeconds = 5;
constexpr int EchoKeys = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "bench_ssh_caller: %s\n", why.c_str());
    std::exit(1);
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads `fd` until `text` has arrived or the time is up.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int timeoutMs = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void Send(int fd, const std::string& s) {
    if (::write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) Fail("a short write to a caller");
}

// Runs argv with the given descriptors as its standard ones (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, int err, const std::string& dir = "") {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(in >= 0 ? in : null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(err >= 0 ? err : null, 2);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// The child's exit status, waiting in the kernel (its pidfd becomes
// readable at its exit) so the wait costs nothing beside what is measured.
int WaitExit(pid_t pid, int timeoutMs) {
    int status = 0;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (pidfd >= 0) ::close(pidfd);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pidfd, POLLIN, 0};
        if (pidfd < 0 || ::poll(&p, 1, static_cast<int>(left.count())) < 0) ::usleep(10000);
    }
    if (pidfd >= 0) ::close(pidfd);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::vector<std::string> SshCall(int port) {
    return {"ssh", "-F", "/dev/null", "-p", std::to_string(port), "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
            "-e", "none", "-T", "-l", "bench", "127.0.0.1"};
}

int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) Fail("listen");
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One caller's two ends, as the caller's program has them: what it writes
// to and what it reads from (the same socket for telnet).
struct Caller {
    int in = -1, out = -1;
    pid_t client = -1;  // OpenSSH's client, for an SSH caller
    void Close() {
        if (in >= 0) ::close(in);
        if (out >= 0 && out != in) ::close(out);
        in = out = -1;
        if (client > 0) WaitExit(client, 10000);
        client = -1;
    }
};

Caller SshCaller(int port) {
    int toSsh[2], fromSsh[2];
    if (::pipe2(toSsh, O_CLOEXEC) != 0 || ::pipe2(fromSsh, O_CLOEXEC) != 0) Fail("pipe");
    Caller c;
    // A telnet caller's receiver reads a socket that holds megabytes: the
    // pipes between the client and its receiver get room too, else the
    // figure is of the pipes' 64 KiB.
    for (int fd : {toSsh[1], fromSsh[1]}) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    c.client = Spawn(SshCall(port), toSsh[0], fromSsh[1], -1);
    ::close(toSsh[0]);
    ::close(fromSsh[1]);
    c.in = toSsh[1];
    c.out = fromSsh[0];
    return c;
}

// ---- Through the real board: echo and idle ----

struct Board {
    pid_t pid = -1;
    int telnetPort = 0, sshPort = 0;
};

Board StartBoard(const std::string& minihost, const std::string& door, const std::string& nodeDir,
                 const std::string& hostDir, const fs::path& log) {
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Board b;
    b.pid = Spawn({minihost, "--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0", "--door", door, "--host-dir", hostDir,
                   "--node-dir", nodeDir, "--config", hostDir + "/MEROVIA.CF0", "--nodes", "2"},
                  -1, -1, logFd);
    ::close(logFd);
    auto portAfter = [&](const std::string& text, const std::string& what) {
        const size_t at = text.find(what);
        if (at == std::string::npos) return 0;
        const size_t colon = text.find(':', at + what.size());
        return std::atoi(text.c_str() + colon + 1);
    };
    for (int i = 0; i < 2000 && (!b.telnetPort || !b.sshPort); ++i) {
        const std::string text = ReadWhole(log);
        b.telnetPort = portAfter(text, "listening on ");
        b.sshPort = portAfter(text, "SSH callers on ");
        ::usleep(10000);
    }
    if (!b.telnetPort || !b.sshPort) Fail("the board did not start: " + ReadWhole(log));
    return b;
}

std::vector<pid_t> Children(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> kids;
    for (pid_t k; in >> k;) kids.push_back(k);
    return kids;
}

bool RunsProgram(pid_t pid, const std::string& program) {
    std::error_code e;
    return fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e), program, e);
}

struct CallFigures {
    double hostIdleShare = 0;  // the board, and the gateway for SSH
    double doorIdleShare = 0;
    double echoMedianMs = 0, echoWorstMs = 0;
};

CallFigures OneCall(const Board& b, Caller c, const std::string& name, const std::string& door) {
    CallFigures f;
    std::string seen;
    if (!ReadUntil(c.out, seen, "What is your name?")) Fail(name + ": no name question");
    Send(c.in, name + "\r");
    if (!ReadUntil(c.out, seen, "Your choice")) Fail(name + ": not in the door");

    // Idle at the menu: the board, the gateway (a child of the board that
    // runs the board's program) and the door.
    ::usleep(500000);  // the door's start-up settles
    std::vector<pid_t> host = {b.pid}, doors;
    for (pid_t k : Children(b.pid)) (RunsProgram(k, door) ? doors : host).push_back(k);
    auto cpu = [](const std::vector<pid_t>& pids) {
        double s = 0;
        for (pid_t p : pids) s += bench::CpuSeconds(p);
        return s;
    };
    const double hostBefore = cpu(host), doorBefore = cpu(doors);
    const auto idleStart = Clock::now();
    ::sleep(IdleSeconds);
    const double idleSecs = Ms(Clock::now() - idleStart) / 1000;
    f.hostIdleShare = (cpu(host) - hostBefore) / idleSecs;
    f.doorIdleShare = (cpu(doors) - doorBefore) / idleSecs;

    Send(c.in, "1");
    if (!ReadUntil(c.out, seen, "max. 5)? ")) Fail(name + ": no count question");
    Send(c.in, "1\r");
    if (!ReadUntil(c.out, seen, "Enter your string: ")) Fail(name + ": no string prompt");
    std::vector<double> echoes;
    for (char key = 'a'; key < 'a' + EchoKeys; ++key) {
        seen.clear();
        const auto sent = Clock::now();
        Send(c.in, std::string(1, key));
        if (!ReadUntil(c.out, seen, std::string(1, static_cast<char>(key - 32)), 5000)) Fail(name + ": no echo");
        echoes.push_back(Ms(Clock::now() - sent));
    }
    f.echoMedianMs = bench::Median(echoes);
    f.echoWorstMs = *std::max_element(echoes.begin(), echoes.end());
    // A new caller's five slots are taken: the door says so and waits.
    Send(c.in, "\r");
    if (!ReadUntil(c.out, seen, "NOT ENOUGH SPACE")) Fail(name + ": no full slots");
    Send(c.in, "x");
    if (!ReadUntil(c.out, seen, "Your choice")) Fail(name + ": not back at the menu");
    Send(c.in, "q");
    ReadUntil(c.out, seen, "Goodbye");
    c.Close();
    return f;
}

// ---- The door on a console of its own: ZMODEM with Alt-Z ----

// The door as the board starts it, on `line` as fd:3, its console a pty
// whose output a thread drains (and keeps, for the prompts).
class ConsoleDoor {
public:
    ConsoleDoor(const std::string& door, const std::string& nodeDir, const std::string& hostDir,
                const std::string& filesDir, int line) {
        winsize size{25, 80, 0, 0};
        pid_ = ::forkpty(&console_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::dup2(line, 3);
            if (::chdir(nodeDir.c_str()) != 0) ::_exit(126);
            ::setenv("MEROVIA", hostDir.c_str(), 1);
            ::setenv("DOOR_COM1", "fd:3", 1);
            ::setenv("DOOR_DRIVE_F", filesDir.c_str(), 1);
            ::setenv("TERM", "xterm", 1);
            ::execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        drain_ = std::thread([this] {
            char buf[4096];
            for (ssize_t n; (n = ::read(console_, buf, sizeof buf)) > 0;) {
                std::lock_guard lock(m_);
                shown_.append(buf, static_cast<size_t>(n));
                more_.notify_all();
            }
        });
    }
    ~ConsoleDoor() {
        if (WaitExit(pid_, 10000) < 0) std::fprintf(stderr, "bench_ssh_caller: the door did not end\n");
        ::close(console_);
        drain_.join();
    }
    ConsoleDoor(const ConsoleDoor&) = delete;
    ConsoleDoor& operator=(const ConsoleDoor&) = delete;

    // Up to 20 s for the text on the console, woken by each read of it.
    bool WaitFor(const std::string& text) {
        std::unique_lock lock(m_);
        size_t at = std::string::npos;
        const bool shown = more_.wait_for(lock, std::chrono::seconds(20),
                                          [&] { return (at = shown_.find(text)) != std::string::npos; });
        if (shown) shown_.erase(0, at + text.size());
        return shown;
    }
    void Keys(const std::string& keys) { Send(console_, keys); }

private:
    pid_t pid_ = -1;
    int console_ = -1;
    std::thread drain_;
    std::mutex m_;
    std::condition_variable more_;
    std::string shown_;
};

enum class Path { Tcp, Ssh };

// Seconds from the sysop's Enter to rz's end; 0 when the file did not
// arrive whole.
double Download(Path path, minihost::SshGateway& gateway, const std::string& door, const std::string& nodeDir,
                const std::string& hostDir, const fs::path& files, const std::string& content, const fs::path& dst) {
    fs::remove_all(dst);
    fs::create_directories(dst);
    int port = 0;
    const int listener = Listen(port);
    int line = -1, rzIn = -1, rzOut = -1;
    Caller ssh;
    pid_t gatewayPid = -1;
    if (path == Path::Tcp) {
        const int caller = Connect(port);
        line = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        rzIn = rzOut = caller;
    } else {
        int control[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) Fail("socketpair");
        gatewayPid = ::fork();
        if (gatewayPid == 0) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(control[0]);
            ::_exit(minihost::ServeSshConnection(gateway, connection, control[1]));
        }
        ::close(control[1]);
        ssh = SshCaller(port);
        pollfd p{control[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1 || (line = minihost::ReceiveCaller(control[0])) < 0) Fail("no SSH caller");
        ::close(control[0]);
        rzIn = ssh.out;
        rzOut = ssh.in;
    }
    ::close(listener);
    double seconds = 0;
    {
        ConsoleDoor d(door, nodeDir, hostDir, files.string(), line);
        ::close(line);
        if (!d.WaitFor("Your choice")) Fail("the door's menu never showed on its console");
        d.Keys("\x1bz");
        if (!d.WaitFor("Esc=Quit")) Fail("no Alt-Z prompt");
        const pid_t rz = Spawn({"rz", "-y", "-q"}, rzIn, rzOut, -1, dst.string());
        const auto start = Clock::now();
        d.Keys("F:\\BIG.BIN\r");
        const int rc = WaitExit(rz, 600000);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::string got;
        for (const auto& e : fs::directory_iterator(dst)) got = ReadWhole(e.path());
        if (rc != 0 || got != content) seconds = 0;
        // The caller hangs up; the door ends on the lost carrier.
        if (path == Path::Tcp) ::close(rzIn);
        else ssh.Close();
    }
    if (path == Path::Ssh) WaitExit(gatewayPid, 10000);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DOOR MINIHOST NODE_DIR HOST_DIR [MIB [ROUNDS]]\n", argv[0]);
        return 2;
    }
    const std::string door = fs::absolute(argv[1]), minihost = fs::absolute(argv[2]);
    const std::string nodeDir = fs::absolute(argv[3]), hostDir = fs::absolute(argv[4]);
    const size_t mib = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 16;
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 3;
    ::signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/krv-bench-ssh-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);

    // ZMODEM first: the board writes node 0's door information later.
    std::string fingerprint, error;
    auto gateway = minihost::PrepareSshGateway({(work / "ssh_host_key").string()}, fingerprint, error);
    if (!gateway) Fail(error);
    const fs::path files = work / "files";
    fs::create_directories(files);
    std::string content(mib << 20, '\0');
    std::mt19937 gen(7);
    for (char& ch : content) ch = static_cast<char>(gen());
    std::ofstream(files / "big.bin", std::ios::binary) << content;
    std::vector<double> tcp, ssh;
    for (int r = 0; r < rounds; ++r)
        for (Path p : {Path::Tcp, Path::Ssh}) {
            const double s = Download(p, *gateway, door, nodeDir, hostDir, files, content, work / "got");
            if (s <= 0) Fail(std::string("the ZMODEM download through ") + (p == Path::Tcp ? "TCP" : "SSH") + " failed");
            (p == Path::Tcp ? tcp : ssh).push_back(s);
            if (std::getenv("BENCH_VERBOSE")) std::fprintf(stderr, "%s: %.3f s\n", p == Path::Tcp ? "TCP" : "SSH", s);
        }
    const double mb = static_cast<double>(content.size()) / 1e6;
    const double tcpRate = mb / bench::Median(tcp), sshRate = mb / bench::Median(ssh);

    const Board b = StartBoard(minihost, door, nodeDir, hostDir, work / "board.log");
    std::vector<CallFigures> telnet, secure;
    for (int r = 0; r < rounds; ++r) {
        const int fd = Connect(b.telnetPort);
        telnet.push_back(OneCall(b, Caller{fd, fd}, "Telnet Bench " + std::to_string(r), door));
        secure.push_back(OneCall(b, SshCaller(b.sshPort), "Ssh Bench " + std::to_string(r), door));
    }
    ::kill(b.pid, SIGTERM);
    WaitExit(b.pid, 20000);
    fs::remove_all(work);

    auto median = [](const std::vector<CallFigures>& v, double CallFigures::*field) {
        std::vector<double> x;
        for (const auto& f : v) x.push_back(f.*field);
        return bench::Median(x);
    };
    std::printf("key echo latency through the board: telnet median %.2f ms (worst %.2f), SSH median %.2f ms (worst %.2f)\n",
                median(telnet, &CallFigures::echoMedianMs), median(telnet, &CallFigures::echoWorstMs),
                median(secure, &CallFigures::echoMedianMs), median(secure, &CallFigures::echoWorstMs));
    std::printf("idle caller at the menu: telnet, the board %.3f %% of a core; SSH, the board and its gateway %.3f %% "
                "(target: under 0.2 %%); the door %.3f %% and %.3f %%\n",
                100 * median(telnet, &CallFigures::hostIdleShare), 100 * median(secure, &CallFigures::hostIdleShare),
                100 * median(telnet, &CallFigures::doorIdleShare), 100 * median(secure, &CallFigures::doorIdleShare));
    std::printf("ZMODEM download of %zu MiB with Alt-Z to rz: TCP %.1f MB/s, SSH %.1f MB/s, SSH/TCP %.2f "
                "(target: at least 0.90)\n",
                mib, tcpRate, sshRate, sshRate / tcpRate);
    return 0;
}
