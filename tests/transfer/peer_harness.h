// A real receiver program on the far side of the door's line: the machine
// (on the real clock) has a UART at COM1 whose line is a TCP connection to
// 127.0.0.1; the receiver is started as a child process that connects
// there (socat with rz, the zmodem.js script, or the relay in front of
// either); the UART driver opens the port as a session would. Used by the
// interoperability tests and the throughput benchmark.
//
// What works for rz: `socat TCP:127.0.0.1:PORT EXEC:"rz -y -q"`, rz with its
// standard input and output on socat's socket pair. No pty is needed (rz
// takes a socket as it is; a pty would only add a line discipline between).
// Without -y rz skips a file it already has, which is how a test gets a
// ZSKIP from it. zmodem.js runs in receive.js, which connects by itself;
// relay.js stands in front of either for noise, telnet or pacing. The
// relay's socket to the door and the receiver's input pipe are made here
// as small as the kernel allows: like a serial link's far end the relay
// holds next to nothing, so what the receiver has not taken waits on the
// door's side, where the door can see it. SlowLink is the relay paced.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/port.h"
#include "comm/port_layer.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "host/line_fd.h"
#include "host/line_paced.h"
#include "host/line_telnet.h"
#include "pc/com_ports.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "transfer/zmodem_sender.h"

namespace transfer::peer {

inline std::string SourceDir() {
#ifdef KIT_SOURCE_DIR
    return KIT_SOURCE_DIR;
#else
    if (const char* s = std::getenv("KIT_SOURCE_DIR")) return s;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
#endif
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct LineOptions {
    bool telnet = false;
    bool paced = false;
    uint32_t speed = 115200;
};

class PeerRun {
public:
    // Files to send are put in src (drive D:), the receiver runs in dst.
    PeerRun() {
        char tmpl[] = "/tmp/zmodem_peer_XXXXXX";
        root = ::mkdtemp(tmpl);
        src = root + "/src";
        dst = root + "/dst";
        std::filesystem::create_directories(src);
        std::filesystem::create_directories(dst);
        machine = std::make_unique<pc::Machine>();
        pc::InstallBios(*machine);
        pc::dos::MapDrive('D', src);
        pc::dos::SetCurrentDrive(3);
    }
    ~PeerRun() {
        if (port) comm::ClosePort(port);
        hw.reset();
        StopReceiver();
        machine.reset();
        if (listenFd >= 0) ::close(listenFd);
        if (!std::getenv("KEEP_PEER_DIRS")) std::filesystem::remove_all(root);
    }
    PeerRun(const PeerRun&) = delete;
    PeerRun& operator=(const PeerRun&) = delete;

    // Starts the receiver (each "{PORT}" in argv becomes the port it must
    // connect to), takes its call and opens COM1 on it. False with a
    // message in error.
    bool Start(std::vector<std::string> argv, const LineOptions& opt = {}) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 1) != 0 ||
            ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return Fail("cannot listen");
        const std::string tcpPort = std::to_string(ntohs(a.sin_port));
        for (auto& s : argv)
            for (size_t at; (at = s.find("{PORT}")) != std::string::npos;) s.replace(at, 6, tcpPort);
        child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            if (::chdir(dst.c_str()) != 0) ::_exit(126);
            for (auto& s : argv) {
                if (const size_t at = s.find("{FD}"); at != std::string::npos) {
                    if (!ConnectSlowly(a, SlowLinkFd)) ::_exit(125);
                    s.replace(at, 4, std::to_string(SlowLinkFd));
                }
                if (const size_t at = s.find("{RIN}"); at != std::string::npos) {
                    if (!SmallPipe(ReceiverInputFds)) ::_exit(125);
                    s.replace(at, 5, std::to_string(ReceiverInputFds[0]) + "," + std::to_string(ReceiverInputFds[1]));
                }
            }
            const int log = ::open((root + "/receiver.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            std::vector<char*> cargv;
            for (auto& s : argv) cargv.push_back(s.data());
            cargv.push_back(nullptr);
            ::execvp(cargv[0], cargv.data());
            ::_exit(127);
        }
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) return Fail("the receiver did not call: " + ReceiverLog());
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return Fail("accept failed");
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::unique_ptr<pc::Line> line = std::make_unique<host::FdLine>(fd, machine->clock());
        if (opt.paced) line = std::make_unique<host::PacedLine>(std::move(line), machine->clock());
        if (opt.telnet) line = std::make_unique<host::TelnetLine>(std::move(line));
        hw = std::make_unique<pc::UartPort>(*machine, std::move(line), pc::UartType::U16550A, 0x3F8, 4, opt.speed);
        comm::SerialStartUp();
        comm::UartStartUp();
        // As a session opens the caller's line: FIFO on first.
        comm::SetFifo(0x3F8, true, 8);
        comm::AttachPort(port, 0, 5000, 5000);
        if (!port) return Fail("cannot open COM1: " + std::to_string(comm::GetCommStatus()));
        // RTS/CTS as the session sets it (the line's CTS is its back-pressure).
        comm::EnableHardwareFlow(port, 4000, 500, 0x0A);
        return true;
    }

    // A ZMODEM send of the mask; CommStatus afterwards.
    uint16_t Send(const std::string& mask, comm::AbortCheck abort = nullptr,
                  const std::function<void(TransferRecord&, bool, bool)>& status = {}) {
        ZmodemSender* s = nullptr;
        ZmodemInit(s, port);
        if (!s) return comm::GetCommStatus();
        SetFileMask(*s->transfer, mask);
        if (status) SetStatusProc(*s->transfer, status);
        if (abort) comm::SetAbortCheck(port, abort);
        ZmodemSend(*s);
        const uint16_t result = comm::GetCommStatus();
        totalErrors = s->transfer->totalErrors;
        ZmodemDone(s);
        comm::SetAbortCheck(port, comm::NeverAbort);
        // What is still queued goes out; the receiver finishes on its own.
        comm::DrainOutput(port, 91);
        return result;
    }

    // The receiver's exit status, waiting at most the given time while the
    // machine keeps the line moving; -1 when it had to be stopped.
    int WaitReceiver(int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (child > 0) {
            int st = 0;
            const pid_t r = ::waitpid(child, &st, WNOHANG);
            if (r == child) {
                child = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            if (std::chrono::steady_clock::now() > end) break;
            // Within a ms, as a shell waiting for sz would notice its exit:
            // the benchmark times both senders to the receiver's end.
            machine->Idle(1);
        }
        StopReceiver();
        return -1;
    }

    void Put(const std::string& name, const std::string& content, int64_t mtime = 1600000000) {
        const std::string path = src + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        const struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), t, 0);
    }
    std::string Received(const std::string& name) const { return ReadFile(dst + "/" + name); }
    bool ReceivedExists(const std::string& name) const { return std::filesystem::exists(dst + "/" + name); }
    int64_t ReceivedMtime(const std::string& name) const {
        struct stat st;
        if (::stat((dst + "/" + name).c_str(), &st) != 0) return -1;
        return st.st_mtime;
    }
    std::string ReceiverLog() const { return ReadFile(root + "/receiver.log"); }

    std::string root, src, dst, error;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::UartPort> hw;
    comm::ComPort* port = nullptr;
    uint16_t totalErrors = 0;

private:
    static constexpr int SlowLinkFd = 3;
    static constexpr int ReceiverInputFds[2] = {4, 5};
    // A pipe of one page on the descriptors given.
    static bool SmallPipe(const int (&at)[2]) {
        int p[2];
        if (::pipe(p) != 0) return false;
        ::fcntl(p[1], F_SETPIPE_SZ, 4096);
        // Above the descriptors wanted, so the two moves cannot clash.
        const int r = ::fcntl(p[0], F_DUPFD, 10), w = ::fcntl(p[1], F_DUPFD, 10);
        ::close(p[0]);
        ::close(p[1]);
        return ::dup2(r, at[0]) == at[0] && ::dup2(w, at[1]) == at[1] && ::close(r) == 0 && ::close(w) == 0;
    }
    // The far end of a slow link on descriptor fd: a socket whose receive
    // buffer (and so the window it offers) is as small as the kernel allows.
    static bool ConnectSlowly(const sockaddr_in& to, int fd) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 1024;
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A network's segment size: with loopback's 64 KB one, a 1 KB
        // window is below a segment and the kernel sends only on its
        // 200 ms probe timer (2.4 KB/s), which no real link does.
        const int mss = 536;
        ::setsockopt(s, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return false;
        if (s == fd) return true;
        const bool moved = ::dup2(s, fd) == fd;
        ::close(s);
        return moved;
    }
    bool Fail(const std::string& why) {
        error = why;
        return false;
    }
    void StopReceiver() {
        if (child <= 0) return;
        ::kill(-child, SIGKILL);
        int st = 0;
        ::waitpid(child, &st, 0);
        child = -1;
    }

    int listenFd = -1;
    pid_t child = -1;
};

// The receivers, as argv with "{PORT}" for the door's port.
inline std::vector<std::string> Rz() { return {"socat", "TCP:127.0.0.1:{PORT}", "EXEC:rz -y -q"}; }
inline std::vector<std::string> Relay(std::vector<std::string> options, std::vector<std::string> receiver) {
    std::vector<std::string> argv = {"node", SourceDir() + "/tests/transfer/zmodemjs/relay.js", "--fd", "{FD}",
                                     "--receiver-input", "{RIN}"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), receiver.begin(), receiver.end());
    return argv;
}
// The receiver behind a link paced to bps that buffers next to nothing.
inline std::vector<std::string> SlowLink(uint32_t bps, std::vector<std::string> options,
                                         std::vector<std::string> receiver) {
    options.insert(options.begin(), {"--pace", std::to_string(bps)});
    return Relay(std::move(options), std::move(receiver));
}
inline std::vector<std::string> ZmodemJs(std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {"node", SourceDir() + "/tests/transfer/zmodemjs/receive.js", "127.0.0.1:{PORT}",
                                     "."};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
inline bool HaveZmodemJs() {
    return std::filesystem::exists(SourceDir() + "/tests/transfer/zmodemjs/node_modules/zmodem.js");
}

// Files to send: bytes of every value, and text in CR LF lines.
inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}
inline std::string Text(size_t n) {
    static const char* words[] = {"the ", "door ", "sends ", "files ", "to ", "its ", "caller\r\n", "over ", "ZMODEM. "};
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + i / 3) % 9];
    s.resize(n);
    return s;
}

}  // namespace transfer::peer
