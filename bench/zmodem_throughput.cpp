// ZMODEM throughput, side by side in one run: the door's sender and lrzsz's
// sz, each sending the same files to lrzsz's rz.
//   (a) over a link paced to 115200 bit/s: efficiency = file bytes per
//       second / 11520. Both go through the same pacing relay; the door's
//       line is paced as well (its own paced option).
//   (b) over an unpaced TCP loopback link: the two throughputs and their
//       ratio.
// Each time runs from starting the receiver to the receiver's exit.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "tests/transfer/peer_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using transfer::peer::PeerRun;

std::string Random(size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string Text(size_t n) {
    std::mt19937 gen(7);
    static const char* words[] = {"the ", "caller ", "reads ", "a ", "bulletin ", "board ", "message, ", "and ",
                                  "answers ", "it.\r\n", "Sysop ", "notes: "};
    std::string s;
    while (s.size() < n) s += words[gen() % 12];
    s.resize(n);
    return s;
}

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

}  // namespace

int main(int argc, char** argv) {
    const size_t pacedSize = argc > 1 ? std::stoul(argv[1]) : 512 * 1024;
    const size_t fastSize = argc > 2 ? std::stoul(argv[2]) : 16 * 1024 * 1024;
    std::printf("ZMODEM to rz; paced files %zu bytes, unpaced files %zu bytes\n", pacedSize, fastSize);
    struct Kind {
        const char* label;
        std::string (*make)(size_t);
    } kinds[] = {{"random", Random}, {"text", Text}};

    std::printf("\n(a) paced to 115200 bit/s: efficiency = bytes/s / 11520\n");
    std::printf("%-8s %10s %10s %8s\n", "file", "ours", "sz", "ours/sz");
    bool good = true;
    for (const auto& k : kinds) {
        const std::string content = k.make(pacedSize);
        const double ours = Ours("p.dat", content, true), theirs = Theirs("p.dat", content, true);
        const double eo = ours > 0 ? content.size() / ours / 11520 : 0, et = theirs > 0 ? content.size() / theirs / 11520 : 0;
        std::printf("%-8s %10.4f %10.4f %8.3f\n", k.label, eo, et, et > 0 ? eo / et : 0);
        good &= eo > 0 && et > 0;
    }

    std::printf("\n(b) unpaced loopback: MB/s\n");
    std::printf("%-8s %10s %10s %8s\n", "file", "ours", "sz", "ours/sz");
    for (const auto& k : kinds) {
        const std::string content = k.make(fastSize);
        const double ours = Ours("f.dat", content, false), theirs = Theirs("f.dat", content, false);
        const double mo = ours > 0 ? content.size() / ours / 1e6 : 0, mt = theirs > 0 ? content.size() / theirs / 1e6 : 0;
        std::printf("%-8s %10.2f %10.2f %8.3f\n", k.label, mo, mt, mt > 0 ? mo / mt : 0);
        good &= mo > 0 && mt > 0;
    }
    return good ? 0 : 1;
}
