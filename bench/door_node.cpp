// One node of the door as a BBS host runs it, measured from outside: the
// door is started with a connected socket as its line (DOOR_COM1=fd:3), and
// this program plays the caller. It prints the start-up time to the first
// byte on the line, the share of a core the door uses while it waits at its
// menu, the echo latency of the caller's keys in the line editor, and the
// door's peak memory.
//
//   bench_door_node DOOR NODE_DIR HOST_DIR [runs]
//
// HOST_DIR must hold MRVDOOR.DA0 saying remote on COM1 (examples/make-host-files
// with localLogin=0 comPort=1) and MEROVIA.CF0.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/process_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads from the door until `text` has arrived or the time is up.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen.find(text) == std::string::npos) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void Send(int fd, const std::string& s) {
    if (::write(fd, s.data(), s.size()) < 0) std::perror("write");
}

struct Run {
    double startMs = 0, idleShare = 0, echoMsMedian = 0, echoMsMax = 0;
    long maxRssKb = 0;
    bool ok = false;
};

Run OneRun(const char* door, const char* nodeDir, const char* hostDir) {
    Run r;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return r;
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(sv[1], 3);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(nodeDir) != 0) ::_exit(127);
        ::setenv("MEROVIA", hostDir, 1);
        ::setenv("DOOR_COM1", "fd:3", 1);
        ::execl(door, door, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sv[1]);
    const int fd = sv[0];
    std::string seen;
    if (!ReadUntil(fd, seen, std::string(1, '\x1b'), 10000)) return r;
    r.startMs = Ms(Clock::now() - t0);
    if (!ReadUntil(fd, seen, "Your choice", 10000)) return r;

    // Idle at the menu for three seconds.
    const double before = bench::CpuSeconds(pid);
    const auto idleStart = Clock::now();
    ::usleep(3'000'000);
    r.idleShare = (bench::CpuSeconds(pid) - before) / (Ms(Clock::now() - idleStart) / 1000.0);

    // The line editor's echo: one key at a time.
    Send(fd, "1");
    if (!ReadUntil(fd, seen, "max. 5)? ", 5000)) return r;
    Send(fd, "1\r");
    if (!ReadUntil(fd, seen, "Enter your string: ", 5000)) return r;
    std::vector<double> echoes;
    for (char c = 'A'; c < 'A' + 20; ++c) {
        seen.clear();
        const auto sent = Clock::now();
        Send(fd, std::string(1, static_cast<char>(c + 32)));  // lower case, echoed upper
        if (!ReadUntil(fd, seen, std::string(1, c), 5000)) return r;
        echoes.push_back(Ms(Clock::now() - sent));
    }
    // A new caller's five slots are taken: the door says so and waits.
    Send(fd, "\r");
    if (!ReadUntil(fd, seen, "NOT ENOUGH SPACE", 5000)) return r;
    Send(fd, "x");
    if (!ReadUntil(fd, seen, "Your choice", 5000)) return r;
    Send(fd, "q");
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ::close(fd);
    std::sort(echoes.begin(), echoes.end());
    r.echoMsMedian = echoes[echoes.size() / 2];
    r.echoMsMax = echoes.back();
    r.maxRssKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DOOR NODE_DIR HOST_DIR [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) {
        const Run r = OneRun(argv[1], argv[2], argv[3]);
        if (!r.ok) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        all.push_back(r);
    }
    auto median = [&](auto field) {
        std::vector<double> v;
        for (const Run& r : all) v.push_back(static_cast<double>(field(r)));
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("start-up to the first byte on the line: %.1f ms\n", median([](const Run& r) { return r.startMs; }));
    std::printf("idle CPU share at the menu: %.2f %% of a core\n", 100 * median([](const Run& r) { return r.idleShare; }));
    std::printf("key echo latency: median %.2f ms, worst %.2f ms\n", median([](const Run& r) { return r.echoMsMedian; }),
                median([](const Run& r) { return r.echoMsMax; }));
    std::printf("peak memory per node: %.1f MiB\n", median([](const Run& r) { return r.maxRssKb; }) / 1024.0);
    return 0;
}
