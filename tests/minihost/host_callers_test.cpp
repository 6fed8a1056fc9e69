// The board with callers of each kind: telnet on its own address, SSH and
// web callers through gateways that hand the board a plain stream. The
// gateways here are stand-ins without a protocol (the real ones have tests
// of their own); the door is a script that says what line it was given,
// reads one line from the caller and ends with exit code 7.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "minihost/clock.h"
#include "minihost/gateway.h"
#include "minihost/host.h"
#include "session/host_records.h"

namespace minihost {
namespace {

constexpr int WaitMs = 20000;  // a loaded machine under the sanitizers is slow

// Copies bytes both ways until either side ends.
void Relay(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[4096];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n) return;
        }
    }
}

// A gateway without a protocol: it hands the caller over at once.
int PlainGateway(int connection, int control) {
    int stream[2];
    std::string error;
    if (!MakeCallerStream(stream, error) || !HandOverCaller(control, stream[0], error)) return 1;
    ::close(stream[0]);
    ::close(control);
    Relay(connection, stream[1]);
    return 0;
}

// A web gateway's stand-in: a first line "GET" gets the page and no
// caller, any other is the handshake of a caller, handed over.
int PageGateway(int connection, int control) {
    char first[4] = {};
    if (::read(connection, first, 4) == 4 && std::string(first, 4) == "GET\n") {
        const std::string page = "the page\n";
        return ::write(connection, page.data(), page.size()) == static_cast<ssize_t>(page.size()) ? 0 : 1;
    }
    return PlainGateway(connection, control);
}

class BoardCallers : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/krv-board-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::mkdir((dir_ + "/bbs").c_str(), 0755);
        ::mkdir((dir_ + "/node").c_str(), 0755);
        std::ofstream(dir_ + "/bbs/MEROVIA.CF0", std::ios::binary)
            << std::string(session::HostConfigRecord::Size, '\0');
        const std::string door = dir_ + "/door";
        std::ofstream(door) << "#!/bin/sh\n"
                               "printf 'door on %s as %s\\r\\n' \"$DOOR_COM1\" \"$1\" >&3\n"
                               "read -r line <&3\n"
                               "printf 'door read %s\\r\\n' \"$line\" >&3\n"
                               "exit 7\n";
        ::chmod(door.c_str(), 0755);
        options_.telnet = {"127.0.0.1", 0};
        options_.ssh = {"127.0.0.1", 0};
        options_.web = {"127.0.0.1", 0};
        options_.door = door;
        options_.hostDir = dir_ + "/bbs";
        options_.nodeDir = dir_ + "/node";
        options_.configTemplate = dir_ + "/bbs/MEROVIA.CF0";
        options_.nodes = 1;
        options_.headless = true;  // the consoles have tests of their own
    }

    void TearDown() override {
        for (int fd : open_) ::close(fd);
        if (board_ > 0) {
            ::kill(board_, SIGTERM);
            int status = 0;
            ::waitpid(board_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
        }
        std::system(("rm -rf " + dir_).c_str());
    }

    // The board in a child of its own, its log in a file; the ports from
    // what it says at start.
    void StartBoard() {
        const std::string log = dir_ + "/board.log";
        board_ = ::fork();
        ASSERT_GE(board_, 0);
        if (board_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            Host host(options_, {PlainGateway, PageGateway, ""});
            std::string error;
            if (!host.Start(error)) {
                std::fprintf(stderr, "start: %s\n", error.c_str());
                ::_exit(1);
            }
            host.Run();
            ::_exit(0);
        }
        const std::regex port(R"(krv-minihost: (listening on|SSH callers on|web callers on) 127\.0\.0\.1:(\d+) )");
        for (const int64_t until = NowMs() + WaitMs; NowMs() < until && ports_.size() < 3;) {
            ports_.clear();
            std::istringstream lines(Log());
            for (std::string line; std::getline(lines, line);) {
                std::smatch m;
                if (std::regex_search(line, m, port)) ports_.push_back(std::stoi(m[2]));
            }
            ::usleep(10000);
        }
        ASSERT_EQ(ports_.size(), 3u) << Log();
    }

    std::string Log() const {
        std::ifstream in(dir_ + "/board.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A connection from `from`, a loopback address of the caller's own.
    int Call(CallerKind kind, const char* from = "127.0.0.1") {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(ports_[static_cast<size_t>(kind)]));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        open_.push_back(fd);
        return fd;
    }

    static void Send(int fd, const std::string& text) {
        if (text.empty()) return;
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Everything that arrives until the text has, or the far side ends
    // (only that, for no text).
    static std::string ReadUntil(int fd, const std::string& want) {
        std::string got;
        for (const int64_t until = NowMs() + WaitMs; want.empty() || got.find(want) == std::string::npos;) {
            pollfd p{fd, POLLIN, 0};
            const int64_t left = until - NowMs();
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    bool LogHas(const std::string& text) const {
        for (const int64_t until = NowMs() + WaitMs; NowMs() < until; ::usleep(10000))
            if (Log().find(text) != std::string::npos) return true;
        return false;
    }

    std::string dir_;
    Options options_;
    pid_t board_ = -1;
    std::vector<int> ports_;  // telnet, SSH, web
    std::vector<int> open_;
};

struct KindCase {
    CallerKind kind;
    const char* line;    // the door's DOOR_COM1
    bool greeting;       // the board's telnet negotiation comes first
    const char* hello;   // what the caller's side of the gateway sends first
};

class EachKind : public BoardCallers, public ::testing::WithParamInterface<KindCase> {};

TEST_P(EachKind, IsAskedTheNameAndReachesTheDoorOnItsStream) {
    StartBoard();
    const KindCase& k = GetParam();
    const int fd = Call(k.kind);
    Send(fd, k.hello);
    const std::string welcome = ReadUntil(fd, "What is your name? ");
    ASSERT_NE(welcome.find("Welcome to the board, node 0.\r\nWhat is your name? "), std::string::npos) << welcome;
    EXPECT_EQ(welcome[0] == '\xff', k.greeting);
    Send(fd, "Ann Example\r");
    const std::string door = ReadUntil(fd, "as -N0\r\n");
    EXPECT_NE(door.find(std::string("door on ") + k.line + " as -N0\r\n"), std::string::npos) << door;
    Send(fd, "hello door\r\n");
    const std::string after = ReadUntil(fd, "Goodbye, Ann Example!");
    EXPECT_NE(after.find("door read hello door"), std::string::npos) << door << after;
    EXPECT_NE(after.find("the door ended with exit code 7."), std::string::npos) << after;
    // The call's one line in the log, once the caller is gone.
    ::close(fd);
    open_.clear();
    EXPECT_TRUE(LogHas(std::string("call node=0 kind=") + KindName(k.kind) + " from=127.0.0.1 name=\"Ann Example\" seconds="))
        << Log();
    EXPECT_TRUE(LogHas("end=\"the door ended with exit code 7\" sent-by=\"\"")) << Log();
}

INSTANTIATE_TEST_SUITE_P(Board, EachKind,
                         ::testing::Values(KindCase{CallerKind::Telnet, "fd:3,telnet", true, ""},
                                           KindCase{CallerKind::Ssh, "fd:3", false, ""},
                                           KindCase{CallerKind::Web, "fd:3", false, "WS!\n"}),
                         [](const auto& p) { return std::string(KindName(p.param.kind)); });

TEST_F(BoardCallers, AConnectionServedWithoutACallerTakesNoNode) {
    StartBoard();
    const int page = Call(CallerKind::Web);
    Send(page, "GET\n");
    EXPECT_EQ(ReadUntil(page, "\n"), "the page\n");
    const int caller = Call(CallerKind::Ssh);
    EXPECT_NE(ReadUntil(caller, "What is your name? ").find("node 0."), std::string::npos);
}

// A browser loads the page on connections that end without a caller, while
// others are open (a caller in its handshake, a door): each ended one is let
// go of, so loading the page again and again never reaches the bound on
// handshakes from the address, and the board is there for the next caller.
TEST_F(BoardCallers, PagesLoadedAgainAndAgainLeaveNoHandshakeBehind) {
    StartBoard();
    const int waiting = Call(CallerKind::Web);
    for (int i = 0; i < 12; ++i) {
        const int page = Call(CallerKind::Web);
        Send(page, "GET\n");
        ASSERT_EQ(ReadUntil(page, "\n"), "the page\n") << "page " << i << "\n" << Log();
        ReadUntil(page, "");  // to its end: the gateway is done with it
    }
    Send(waiting, "WS!\n");
    EXPECT_NE(ReadUntil(waiting, "What is your name? ").find("node 0."), std::string::npos);
}

TEST_F(BoardCallers, AGatewayCallerFindingEveryNodeBusyIsToldSo) {
    StartBoard();
    const int first = Call(CallerKind::Telnet);
    ReadUntil(first, "What is your name? ");
    const int second = Call(CallerKind::Ssh);
    EXPECT_NE(ReadUntil(second, "\n").find("All 1 nodes are busy. Please call again later."), std::string::npos);
}

TEST_F(BoardCallers, CallersFromOneAddressAreBoundAcrossTheKinds) {
    options_.nodes = 3;
    options_.perAddress = 2;
    StartBoard();
    const int first = Call(CallerKind::Telnet);
    ReadUntil(first, "What is your name? ");
    const int second = Call(CallerKind::Ssh);
    ReadUntil(second, "What is your name? ");
    for (CallerKind kind : {CallerKind::Telnet, CallerKind::Ssh}) {
        const int third = Call(kind);
        EXPECT_NE(ReadUntil(third, "\n").find("Too many calls from your address. Please call again later."),
                  std::string::npos)
            << KindName(kind);
    }
    ::shutdown(first, SHUT_WR);  // one leaves: room for the next
    ASSERT_TRUE(LogHas("end=\"left before giving a name\"")) << Log();
    EXPECT_NE(ReadUntil(Call(CallerKind::Telnet), "What is your name? ").find("node 0."), std::string::npos);
}

TEST_F(BoardCallers, GatewayHandshakesFromOneAddressAreBound) {
    StartBoard();
    std::vector<int> waiting;
    for (int i = 0; i < 8; ++i) waiting.push_back(Call(CallerKind::Web));
    const int ninth = Call(CallerKind::Web);
    EXPECT_EQ(ReadUntil(ninth, "\n"), "");  // closed at once
    EXPECT_TRUE(LogHas("a web connection from 127.0.0.1 dropped: too many at once from that address")) << Log();
    Send(waiting.back(), "GET\n");
    EXPECT_EQ(ReadUntil(waiting.back(), "\n"), "the page\n");
}

// Connections no caller comes of, each held open: one address calling in
// fast (its callers refused, each kept for its last words), or gateways'
// handshakes from a few addresses. Either must leave room for the next
// caller from elsewhere.
struct CrowdCase {
    const char* name;
    CallerKind kind;
    int addresses, each;  // from 127.0.0.2 on
    const char* logged;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

class Crowds : public BoardCallers, public ::testing::WithParamInterface<CrowdCase> {};

TEST_P(Crowds, LeaveRoomForTheNextCaller) {
    const CrowdCase& c = GetParam();
    options_.nodes = 2;
    options_.perAddress = 1;
    StartBoard();
    for (int a = 0; a < c.addresses; ++a)
        for (int i = 0; i < c.each; ++i) Call(c.kind, ("127.0.0." + std::to_string(2 + a)).c_str());
    const int caller = Call(CallerKind::Telnet, "127.0.0.200");
    EXPECT_NE(ReadUntil(caller, "What is your name? ").find("What is your name? "), std::string::npos) << Log();
    EXPECT_TRUE(LogHas(c.logged)) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Board, Crowds,
    ::testing::Values(CrowdCase{"OneAddressCallingFast", CallerKind::Telnet, 1, 70,
                                "a telnet caller from 127.0.0.2 dropped: too many at once from that address"},
                      CrowdCase{"HandshakesFromEightAddresses", CallerKind::Web, 8, 8,
                                "dropped: too many handshakes at once"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BoardCallers, TheLongestNameTimeIsNoTimeAtAll) {
    options_.nameSeconds = INT_MAX;
    StartBoard();
    const int fd = Call(CallerKind::Telnet);
    ReadUntil(fd, "What is your name? ");
    Send(fd, "Ann Example\r");
    EXPECT_NE(ReadUntil(fd, "as -N0\r\n").find("door on fd:3,telnet as -N0"), std::string::npos) << Log();
}

TEST_F(BoardCallers, AGatewayConnectionThatBringsNoCallerInTheNameTimeIsClosed) {
    options_.nameSeconds = 1;
    StartBoard();
    const int stalled = Call(CallerKind::Web);  // and sends nothing
    EXPECT_EQ(ReadUntil(stalled, ""), "");  // closed, not left waiting
    EXPECT_TRUE(LogHas("a web connection from 127.0.0.1 dropped: no caller in 1 seconds")) << Log();
}

TEST_F(BoardCallers, ARawCallerWhoSendsNoLineEndIsSentOff) {
    StartBoard();
    const int fd = Call(CallerKind::Ssh);
    ReadUntil(fd, "What is your name? ");
    Send(fd, std::string(5000, 'x'));
    EXPECT_NE(ReadUntil(fd, "Goodbye.").find("That is no name. Goodbye."), std::string::npos);
}

}  // namespace
}  // namespace minihost
