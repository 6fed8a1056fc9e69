// The real door idling at a key wait on a pseudo-terminal, as the sysop's
// console runs it: the share of a core it uses while nobody types, how often
// it wakes, and how long a typed key takes to come back as its echo on the
// terminal. Prints figures; bench/watchdog_idle.sh sets up the sample
// installation and runs it.
//
//   bench_watchdog_idle DOOR NODE_DIR HOST_DIR [IDLE_SECONDS] [KEYS]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(2);
}

struct Door {
    pid_t pid = -1;
    int master = -1;
};

Door Start(const char* door, const char* nodeDir, const char* hostDir) {
    Door d;
    d.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (d.master < 0 || grantpt(d.master) != 0 || unlockpt(d.master) != 0) Die("pty");
    const std::string slave = ptsname(d.master);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(d.master, TIOCSWINSZ, &ws);
    d.pid = fork();
    if (d.pid < 0) Die("fork");
    if (d.pid == 0) {
        setsid();
        const int s = open(slave.c_str(), O_RDWR);
        if (s < 0) _exit(127);
        ioctl(s, TIOCSCTTY, 0);
        dup2(s, 0);
        dup2(s, 1);
        dup2(s, 2);
        if (s > 2) close(s);
        close(d.master);
        if (chdir(nodeDir) != 0) _exit(127);
        setenv("MEROVIA", hostDir, 1);
        setenv("TERM", "xterm-256color", 1);
        execl(door, door, static_cast<char*>(nullptr));
        _exit(127);
    }
    fcntl(d.master, F_SETFL, fcntl(d.master, F_GETFL) | O_NONBLOCK);
    return d;
}

// Reads what the door drew within ms; appends it to `out`.
bool ReadFor(int fd, int ms, std::string& out) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
}

// Drains output until the terminal has been quiet for quietMs.
void Settle(int fd, int quietMs, int limitMs = 10000) {
    std::string sink;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < end && ReadFor(fd, quietMs, sink)) {
    }
}

// The voluntary context switches: each one a sleep the process woke from.
long Wakeups(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long wakeups = 0;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakeups = std::stol(line.substr(24));
    return wakeups;
}

void MeasureIdle(const Door& d, const char* where, int seconds) {
    const double cpuBefore = bench::CpuSeconds(d.pid);
    const long wakeupsBefore = Wakeups(d.pid);
    const auto t0 = Clock::now();
    Settle(d.master, seconds * 1000, seconds * 1000);  // whatever it draws, nothing typed
    const double wall = Ms(Clock::now() - t0) / 1000;
    const double cpu = bench::CpuSeconds(d.pid) - cpuBefore;
    std::printf("idle at %-22s %6.3f %% of a core over %.1f s, %5.1f wakeups/s\n", where, 100.0 * cpu / wall, wall,
                static_cast<double>(Wakeups(d.pid) - wakeupsBefore) / wall);
}

void Type(int fd, std::string_view s) {
    if (write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) Die("write");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DOOR NODE_DIR HOST_DIR [IDLE_SECONDS] [KEYS]\n", argv[0]);
        return 2;
    }
    const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 5;
    const int keys = argc > 5 ? std::atoi(argv[5]) : 40;
    signal(SIGPIPE, SIG_IGN);
    Door d = Start(argv[1], argv[2], argv[3]);
    Settle(d.master, 1000);
    MeasureIdle(d, "the main menu", idleSeconds);

    // Menu 1 asks a one-character answer with the line editor: each key is
    // echoed (upper-cased), each backspace takes it away again.
    Type(d.master, "1");
    Settle(d.master, 500);
    MeasureIdle(d, "the line editor", idleSeconds);
    std::vector<double> latency;
    for (int i = 0; i < keys; ++i) {
        std::string out;
        const auto t0 = Clock::now();
        Type(d.master, "x");
        while (out.find('X') == std::string::npos)
            if (!ReadFor(d.master, 2000, out)) {
                std::fprintf(stderr, "no echo for key %d\n", i);
                return 1;
            }
        latency.push_back(Ms(Clock::now() - t0));
        Type(d.master, "\x7f");
        Settle(d.master, 30);
    }
    std::sort(latency.begin(), latency.end());
    auto at = [&](double q) { return latency[static_cast<size_t>(q * static_cast<double>(latency.size() - 1))]; };
    std::printf("key to echo on the terminal   median %.2f ms, p90 %.2f ms, max %.2f ms over %zu keys\n", at(0.5),
                at(0.9), latency.back(), latency.size());

    Type(d.master, "\x1bh");  // Alt-H: the sysop hangs up
    int status = 0;
    for (int i = 0; i < 50 && waitpid(d.pid, &status, WNOHANG) == 0; ++i) Settle(d.master, 100, 100);
    if (waitpid(d.pid, &status, WNOHANG) == 0) {
        kill(d.pid, SIGKILL);
        waitpid(d.pid, &status, 0);
    }
    std::printf("door ended with exit code %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
