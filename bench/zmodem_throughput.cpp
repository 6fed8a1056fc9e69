// ZMODEM throughput, side by side in one run: the door's sender and lrzsz's
// sz, each sending the same files to lrzsz's rz.
//   (a) over a link paced to 115200 bit/s: efficiency = file bytes per
//       second / 11520. Both go through the same pacing relay; the door's
//       line is paced as well (its own paced option).
//   (b) over an unpaced TCP loopback link: the two throughputs and their
//       ratio.
// Each time runs from starting the receiver to the receiver's exit. The
// machine's other load moves single runs, so each is made several times,
// the two senders taking turns, and the median is reported.
// usage: bench_zmodem_throughput [PACED_BYTES [UNPACED_BYTES [UNPACED_ROUNDS [PACED_ROUNDS]]]]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/transfer/peer_harness.h"
#include "bench/median.h"

namespace {

using Clock = std::chrono::steady_clock;
using transfer::peer::PeerRun;

std::string Random(size_t n) { return transfer::peer::RandomBytes(n, 42); }
std::string Text(size_t n) { return transfer::peer::Text(n); }

// Seconds for the door's sender; 0 on failure.
double Ours(const std::string& name, const std::string& content, bool paced) {
    PeerRun run;
    run.Put(name, content);
    const auto start = Clock::now();
    const auto receiver = paced ? transfer::peer::Relay({"--pace", "115200"}, {"rz", "-y", "-q"}) : transfer::peer::Rz();
    if (!run.Start(receiver, {.paced = paced})) {
        std::fprintf(stderr, "ours: %s\n", run.error.c_str());
        return 0;
    }
    const uint16_t status = run.Send("D:\\" + name);
    const int rc = run.WaitReceiver(600);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    if (status != 0 || rc != 0 || run.Received(lower) != content) {
        std::fprintf(stderr, "ours: status %u, rz %d, %s\n", status, rc, run.ReceiverLog().c_str());
        return 0;
    }
    return secs;
}

int Run(const std::string& dir, const std::string& command) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// Seconds for sz; 0 on failure.
double Theirs(const std::string& name, const std::string& content, bool paced) {
    char tmpl[] = "/tmp/zmodem_sz_XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/src");
    std::filesystem::create_directories(root + "/dst");
    std::ofstream(root + "/src/" + name, std::ios::binary) << content;
    const std::string relay = transfer::peer::SourceDir() + "/tests/transfer/zmodemjs/relay.js";
    std::string command;
    const auto start = Clock::now();
    int rc;
    if (paced) {
        command = "node '" + relay + "' --sender 'cd ../src && exec sz -q " + name + "' --pace 115200 -- rz -y -q";
        rc = Run(root + "/dst", command);
    } else {
        const int port = 20000 + static_cast<int>(::getpid() % 20000);
        command = "(cd ../src && socat TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr EXEC:'sz -q " +
                  name + "' &) ; socat TCP:127.0.0.1:" + std::to_string(port) +
                  ",retry=100,interval=0.01 EXEC:'rz -y -q'";
        rc = Run(root + "/dst", command);
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ok = rc == 0 && transfer::peer::ReadFile(root + "/dst/" + name) == content;
    std::filesystem::remove_all(root);
    if (!ok) {
        std::fprintf(stderr, "sz: rc %d\n", rc);
        return 0;
    }
    return secs;
}

struct Kind {
    const char* label;
    std::string (*make)(size_t);
};
constexpr Kind Kinds[] = {{"random", Random}, {"text", Text}};

// One table of the two senders over the same link: the median of each's
// figure (bytes per second divided by unit) over the rounds, the two taking
// turns. False when a send failed.
bool Compare(const char* title, bool paced, size_t size, int rounds, double unit, const char* format) {
    std::printf("\n%s (median of %d)\n", title, rounds);
    std::printf("%-8s %10s %10s %8s\n", "file", "ours", "sz", "ours/sz");
    bool good = true;
    for (const Kind& k : Kinds) {
        const std::string content = k.make(size);
        std::vector<double> ours, theirs;
        for (int i = 0; i < rounds; ++i) {
            const double o = Ours("f.dat", content, paced), t = Theirs("f.dat", content, paced);
            good &= o > 0 && t > 0;
            ours.push_back(o > 0 ? content.size() / o / unit : 0);
            theirs.push_back(t > 0 ? content.size() / t / unit : 0);
        }
        const double mo = bench::Median(ours), mt = bench::Median(theirs);
        std::printf(format, k.label, mo, mt, mt > 0 ? mo / mt : 0);
    }
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t pacedSize = argc > 1 ? std::stoul(argv[1]) : 512 * 1024;
    const size_t fastSize = argc > 2 ? std::stoul(argv[2]) : 16 * 1024 * 1024;
    const int fastRounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 5;
    const int pacedRounds = argc > 4 ? std::max(1, std::stoi(argv[4])) : 3;
    std::printf("ZMODEM to rz; paced files %zu bytes, unpaced files %zu bytes\n", pacedSize, fastSize);
    bool good = Compare("(a) paced to 115200 bit/s: efficiency = bytes/s / 11520", true, pacedSize, pacedRounds, 11520,
                        "%-8s %10.4f %10.4f %8.4f\n");
    good &= Compare("(b) unpaced loopback: MB/s", false, fastSize, fastRounds, 1e6, "%-8s %10.2f %10.2f %8.3f\n");
    return good ? 0 : 1;
}
