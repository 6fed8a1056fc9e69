// The SSH gateway against OpenSSH's client: the host key, the caller's
// bytes both ways with and without a pty, the ends of a call, and what a
// client may ask for that a board does not give. A small board stand-in
// listens on a free port and forks the gateway for one connection, as the
// board does, then takes the caller's stream from it.
#include "minihost/ssh_gateway.h"

#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "minihost/gateway.h"

namespace minihost {
namespace {

namespace fs = std::filesystem;

// Bounds on waits for the real client and the forked gateway, so that a
// fault fails the test instead of hanging it.
constexpr int WaitMs = 30000;

std::string MakeScratchDir() {
    char tmpl[] = "/tmp/krv-ssh-XXXXXX";
    return ::mkdtemp(tmpl);
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// Exactly `n` bytes, or fewer when the fd ends or stays silent too long.
std::string ReadBytes(int fd, size_t n) {
    std::string got;
    char buf[65536];
    while (got.size() < n && Readable(fd, WaitMs)) {
        const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

std::string ReadToEnd(int fd) {
    std::string got;
    char buf[4096];
    while (Readable(fd, WaitMs)) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;  // EIO: a pty whose last user closed it
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += static_cast<size_t>(w);
    }
    return true;
}

std::string AllByteValues() {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    return bytes;
}

int ExitCode(pid_t pid) {
    int status = 0;
    for (int waited = 0; waited < WaitMs; waited += 10) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// The board's side of one SSH connection: a listening socket on a free
// port and the gateway forked for the connection it accepts, its log in a
// file of its own.
class BoardStandIn {
public:
    BoardStandIn(SshGateway& gateway, const fs::path& log) : log_(log) {
        listen_ = testing::LoopbackListener(port);
        int control[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control), 0);
        gateway_ = ::fork();
        if (gateway_ == 0) {
            const int connection = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(logFd, 2);
            ::close(listen_);
            ::close(control[0]);
            ::_exit(ServeSshConnection(gateway, connection, control[1]));
        }
        ::close(control[1]);
        control_ = control[0];
    }
    ~BoardStandIn() {
        if (caller >= 0) ::close(caller);
        ::close(control_);
        ::close(listen_);
        if (gateway_ > 0 && ::waitpid(gateway_, nullptr, WNOHANG) == 0) {
            ::kill(gateway_, SIGKILL);
            ::waitpid(gateway_, nullptr, 0);
        }
    }
    BoardStandIn(const BoardStandIn&) = delete;
    BoardStandIn& operator=(const BoardStandIn&) = delete;

    // The caller's stream as the board gets it; false when the gateway
    // ended without one.
    bool TakeCaller() {
        if (Readable(control_, WaitMs)) caller = ReceiveCaller(control_);
        return caller >= 0;
    }
    void HangUp() {
        ::close(caller);
        caller = -1;
    }
    int GatewayExit() {
        const int code = ExitCode(gateway_);
        gateway_ = -1;
        return code;
    }
    std::string Log() const { return ReadWhole(log_); }

    int port = 0;
    int caller = -1;

private:
    fs::path log_;
    int listen_ = -1;
    int control_ = -1;
    pid_t gateway_ = -1;
};

enum class Terminal { Pty, NoPty };

void PrintTo(Terminal t, std::ostream* os) { *os << (t == Terminal::Pty ? "a pty" : "no pty"); }

// How OpenSSH's client is run: in a pty of its own (as a person runs it) or
// on pipes (as a script does, with -T), with options before the usual ones
// (the first value given wins), a command, and variables for its
// environment.
struct Call {
    Terminal terminal = Terminal::NoPty;
    std::vector<std::string> options = {};
    std::vector<std::string> command = {};
    std::vector<std::string> env = {};
};

class Client {
public:
    Client(int port, const Call& call) {
        std::vector<std::string> args = {"ssh", "-F", "/dev/null", "-p", std::to_string(port)};
        args.insert(args.end(), call.options.begin(), call.options.end());
        for (const char* o : {"StrictHostKeyChecking=no", "UserKnownHostsFile=/dev/null", "LogLevel=ERROR",
                              "BatchMode=yes"})
            args.insert(args.end(), {"-o", o});
        args.insert(args.end(), {"-e", "none", "-l", "Any Name at all"});
        if (call.terminal == Terminal::NoPty) args.push_back("-T");
        args.push_back("127.0.0.1");
        args.insert(args.end(), call.command.begin(), call.command.end());
        if (call.terminal == Terminal::Pty) {
            int master = -1;
            pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
            if (pid_ == 0) Exec(args, call.env);
            in = out = master;
        } else {
            int i[2], o[2], e[2];
            EXPECT_EQ(::pipe2(i, O_CLOEXEC) | ::pipe2(o, O_CLOEXEC) | ::pipe2(e, O_CLOEXEC), 0);
            pid_ = ::fork();
            if (pid_ == 0) {
                ::dup2(i[0], 0);
                ::dup2(o[1], 1);
                ::dup2(e[1], 2);
                Exec(args, call.env);
            }
            ::close(i[0]);
            ::close(o[1]);
            ::close(e[1]);
            in = i[1];
            out = o[0];
            err = e[0];
        }
    }
    ~Client() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in, out, err})
            if (fd >= 0 && (fd != out || out != in)) ::close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void CloseInput() {
        ::close(in);
        in = -1;
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    int Exit() {
        const int code = ExitCode(pid_);
        pid_ = -1;
        return code;
    }
    // What the client said on its standard error, up to its end.
    std::string Messages() { return ReadToEnd(err); }

    int in = -1, out = -1, err = -1;

private:
    [[noreturn]] static void Exec(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    pid_t pid_ = -1;
};

class SshGatewayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(MakeScratchDir());
        std::string error;
        fingerprint_ = new std::string;
        gateway_ = new Prepared(PrepareSshGateway({*dir_ + "/ssh_host_key"}, *fingerprint_, error));
        ASSERT_NE(*gateway_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete gateway_;
        gateway_ = nullptr;
        fs::remove_all(*dir_);
        delete dir_;
        delete fingerprint_;
    }
    SshGatewayTest() : board(**gateway_, fs::path(*dir_) / "gateway.log") {}

    // The caller reaches the board; the board's first words reach the
    // caller, so its client is past its set-up (a pty in raw mode).
    void CallIn(Client& client) {
        ASSERT_TRUE(board.TakeCaller()) << board.Log();
        ASSERT_TRUE(WriteAll(board.caller, "Welcome"));
        ASSERT_EQ(ReadBytes(client.out, 7), "Welcome");
    }

    using Prepared = std::unique_ptr<SshGateway, void (*)(SshGateway*)>;
    static Prepared* gateway_;
    static std::string* dir_;
    static std::string* fingerprint_;
    BoardStandIn board;
};

SshGatewayTest::Prepared* SshGatewayTest::gateway_ = nullptr;
std::string* SshGatewayTest::dir_ = nullptr;
std::string* SshGatewayTest::fingerprint_ = nullptr;

TEST_F(SshGatewayTest, TheClientIsShownTheHostKeyWhoseFingerprintTheBoardPrints) {
    const std::string knownHosts = *dir_ + "/known_hosts";
    Client client(board.port, {Terminal::NoPty,
                               {"-o", "StrictHostKeyChecking=accept-new", "-o", "UserKnownHostsFile=" + knownHosts}});
    CallIn(client);
    board.HangUp();
    EXPECT_EQ(client.Exit(), 0);
    FILE* p = ::popen(("ssh-keygen -l -f " + knownHosts).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    ::pclose(p);
    ASSERT_TRUE(read);
    EXPECT_NE(std::string(line).find(*fingerprint_), std::string::npos) << line;
}

class SshCallerBytes : public SshGatewayTest, public ::testing::WithParamInterface<Terminal> {};

TEST_P(SshCallerBytes, EveryByteValueGoesThroughUntouchedBothWays) {
    Client client(board.port, {GetParam()});
    CallIn(client);
    const std::string all = AllByteValues();
    ASSERT_TRUE(WriteAll(board.caller, all));
    EXPECT_EQ(ReadBytes(client.out, all.size()), all);
    ASSERT_TRUE(WriteAll(client.in, all));
    EXPECT_EQ(ReadBytes(board.caller, all.size()), all);
    board.HangUp();
    EXPECT_EQ(client.Exit(), 0);
    EXPECT_EQ(board.GatewayExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, SshCallerBytes, ::testing::Values(Terminal::Pty, Terminal::NoPty),
                         [](const ::testing::TestParamInfo<Terminal>& p) {
                             return p.param == Terminal::Pty ? "WithPty" : "WithoutPty";
                         });

TEST_F(SshGatewayTest, ABulkTransferEachWayAtOnceLosesNothing) {
    Client client(board.port, {});
    CallIn(client);
    // More than the channel windows hold, so both directions wait on the far side.
    const std::string down = RandomBytes(4 << 20, 1), up = RandomBytes(4 << 20, 2);
    std::thread toCaller([&] { WriteAll(board.caller, down); });
    std::thread fromCaller([&] { WriteAll(client.in, up); });
    std::string gotUp;
    std::thread board_reads([&] { gotUp = ReadBytes(board.caller, up.size()); });
    const std::string gotDown = ReadBytes(client.out, down.size());
    toCaller.join();
    fromCaller.join();
    board_reads.join();
    EXPECT_TRUE(gotDown == down) << gotDown.size() << " of " << down.size() << " bytes reached the caller";
    EXPECT_TRUE(gotUp == up) << gotUp.size() << " of " << up.size() << " bytes reached the board";
}

TEST_F(SshGatewayTest, TheCallersEndOfInputReachesTheBoardWhichStillHasTheLastWord) {
    Client client(board.port, {});
    CallIn(client);
    ASSERT_TRUE(WriteAll(client.in, "last keys"));
    client.CloseInput();
    EXPECT_EQ(ReadToEnd(board.caller), "last keys");
    ASSERT_TRUE(WriteAll(board.caller, "Goodbye"));
    board.HangUp();
    EXPECT_EQ(ReadToEnd(client.out), "Goodbye");
    EXPECT_EQ(client.Exit(), 0);
    EXPECT_EQ(board.GatewayExit(), 0);
}

TEST_F(SshGatewayTest, ACallerWhoseClientDiesIsAHangUpForTheBoard) {
    Client client(board.port, {Terminal::Pty});
    CallIn(client);
    client.Kill();
    EXPECT_EQ(ReadToEnd(board.caller), "");
    EXPECT_EQ(board.GatewayExit(), 0);
}

// What a client asks for besides a shell: refused, with a line in the log.
struct Refusal {
    const char* name;
    std::vector<std::string> options;  // besides the client's usual ones
    std::vector<std::string> command;
    const char* clientSays;         // on its standard error
    const char* logged;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class SshRefusals : public SshGatewayTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SshRefusals, AreRefusedWithALogLineAndNoCaller) {
    const Refusal& r = GetParam();
    Client client(board.port, {Terminal::NoPty, r.options, r.command});
    EXPECT_NE(client.Exit(), 0);
    const std::string said = client.Messages();
    EXPECT_NE(said.find(r.clientSays), std::string::npos) << said;
    EXPECT_FALSE(board.TakeCaller());
    EXPECT_NE(board.GatewayExit(), 0);
    // One line of the board's log, with its time, the client's address and what was refused.
    const std::regex line(std::string(R"((^|\n)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )"
                                      R"(krv-minihost: ssh 127\.0\.0\.1:\d+: [^\n]*)") +
                          r.logged);
    EXPECT_TRUE(std::regex_search(board.Log(), line)) << board.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SshRefusals,
    ::testing::Values(
        Refusal{"Exec", {}, {"cat /etc/passwd"}, "exec request failed", "exec refused"},
        Refusal{"Sftp", {"-s"}, {"sftp"}, "subsystem request failed", "subsystem \"sftp\" refused"},
        Refusal{"StdioForward", {"-W", "127.0.0.1:9"}, {}, "stdio forwarding failed", "port forwarding refused"},
        Refusal{"RemoteForward", {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"}, {},
                "remote port forwarding failed", "port forwarding refused"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// Asked for beside the shell: refused with a line in the log, the caller
// served all the same.
class SshBesideTheShell : public SshGatewayTest {
protected:
    void ExpectRefusedAndServed(Client& client, const std::string& logged) {
        CallIn(client);
        EXPECT_NE(board.Log().find(logged), std::string::npos) << board.Log();
        ASSERT_TRUE(WriteAll(client.in, "still here"));
        EXPECT_EQ(ReadBytes(board.caller, 10), "still here");
        board.HangUp();
        EXPECT_EQ(client.Exit(), 0);
    }
};

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

TEST_F(SshBesideTheShell, ALocalPortForward) {
    const int forwarded = FreePort();
    Client client(board.port, {Terminal::NoPty, {"-L", std::to_string(forwarded) + ":127.0.0.1:9"}});
    CallIn(client);
    // The client opens the forward's channel when its port is called.
    const int fd = ConnectTo(forwarded);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadToEnd(fd), "");
    ::close(fd);
    EXPECT_NE(board.Log().find("port forwarding refused"), std::string::npos) << board.Log();
    board.HangUp();
    EXPECT_EQ(client.Exit(), 0);
}

TEST_F(SshBesideTheShell, AgentForwarding) {
    const std::string socket = *dir_ + "/agent.sock";
    const pid_t agent = ::fork();
    if (agent == 0) {
        ::execlp("ssh-agent", "ssh-agent", "-D", "-a", socket.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int waited = 0; waited < WaitMs && !fs::exists(socket); waited += 10) ::usleep(10000);
    {
        Client client(board.port, {Terminal::NoPty, {"-A"}, {}, {"SSH_AUTH_SOCK=" + socket}});
        ExpectRefusedAndServed(client, "agent forwarding refused");
    }
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
}

TEST_F(SshBesideTheShell, X11Forwarding) {
    // Trusted forwarding, so that the client asks without an X server to ask.
    Client client(board.port, {Terminal::NoPty, {"-Y"}, {}, {"DISPLAY=:93"}});
    ExpectRefusedAndServed(client, "X11 forwarding refused");
}

// A client on libssh's own client API, for what OpenSSH's client never
// does: it is in, with a shell, when `in` is true.
class LibsshCaller {
public:
    explicit LibsshCaller(int port) {
        const long seconds = WaitMs / 1000;
        const int no = 0;
        ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session, SSH_OPTIONS_USER, "any");
        ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
        in = ssh_connect(session) == SSH_OK && ssh_userauth_none(session, nullptr) == SSH_AUTH_SUCCESS &&
             (channel = ssh_channel_new(session)) && ssh_channel_open_session(channel) == SSH_OK &&
             ssh_channel_request_shell(channel) == SSH_OK;
    }
    ~LibsshCaller() {
        if (channel) ssh_channel_free(channel);
        ssh_disconnect(session);
        ssh_free(session);
    }
    LibsshCaller(const LibsshCaller&) = delete;
    LibsshCaller& operator=(const LibsshCaller&) = delete;

    ssh_session session = ssh_new();
    ssh_channel channel = nullptr;
    bool in = false;
};

// A client's extended data ("stderr") is no part of a call: left unread it
// would pile up in the gateway and, once the channel's window is spent on
// it, hold back every key behind it.
TEST_F(SshGatewayTest, ExtendedDataFromTheCallerIsDroppedAndTheKeysBehindItArrive) {
    LibsshCaller client(board.port);
    ASSERT_TRUE(client.in) << ssh_get_error(client.session);
    ASSERT_TRUE(board.TakeCaller()) << board.Log();
    const std::string extended(4 << 20, 'e');
    EXPECT_EQ(ssh_channel_write_stderr(client.channel, extended.data(), static_cast<uint32_t>(extended.size())),
              static_cast<int>(extended.size()))
        << ssh_get_error(client.session);
    ASSERT_EQ(ssh_channel_write(client.channel, "keys", 4), 4);
    EXPECT_EQ(ReadBytes(board.caller, 4), "keys");
    EXPECT_NE(board.Log().find("extended data refused"), std::string::npos) << board.Log();
}

// Connections that never become a caller: closed with a line in the log.
class SshLoginBounds : public ::testing::Test {
protected:
    static constexpr int LoginSeconds = 2;
    SshLoginBounds() : dir(MakeScratchDir()) {
        std::string fingerprint, error;
        gateway = PrepareSshGateway({dir + "/ssh_host_key", LoginSeconds}, fingerprint, error);
        EXPECT_NE(gateway, nullptr) << error;
    }
    ~SshLoginBounds() override { fs::remove_all(dir); }

    std::string dir;
    std::unique_ptr<SshGateway, void (*)(SshGateway*)> gateway{nullptr, nullptr};
};

TEST_F(SshLoginBounds, AClientLeavingDuringTheKeyExchange) {
    BoardStandIn board(*gateway, dir + "/gateway.log");
    const int fd = ConnectTo(board.port);
    ASSERT_TRUE(WriteAll(fd, "SSH-2.0-probe\r\n"));
    EXPECT_EQ(ReadBytes(fd, 8), "SSH-2.0-");
    ::close(fd);
    EXPECT_EQ(board.GatewayExit(), 1);
    EXPECT_NE(board.Log().find("key exchange failed"), std::string::npos) << board.Log();
}

TEST_F(SshLoginBounds, AClientSilentFromTheStart) {
    BoardStandIn board(*gateway, dir + "/gateway.log");
    const int fd = ConnectTo(board.port);
    EXPECT_EQ(board.GatewayExit(), 1);
    EXPECT_NE(board.Log().find("key exchange failed"), std::string::npos) << board.Log();
    ::close(fd);
}

TEST_F(SshLoginBounds, AClientThatNeverAsksForAShell) {
    BoardStandIn board(*gateway, dir + "/gateway.log");
    Client client(board.port, {Terminal::NoPty, {"-N"}});
    EXPECT_EQ(board.GatewayExit(), 1);
    EXPECT_NE(board.Log().find("no shell within 2 s"), std::string::npos) << board.Log();
    EXPECT_NE(client.Exit(), 0);
}

}  // namespace
}  // namespace minihost
