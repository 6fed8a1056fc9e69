// A serial tty behind the UART: a pty pair made by socat, the door on one
// end (tty:PATH), the test as the caller on the other.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/line_factory.h"
#include "host/line_tty.h"
#include "line_peer.h"
#include "pc/machine.h"

extern char** environ;

namespace host {
namespace {

using namespace std::string_literals;

// socat between a pty and the test: what the test writes to socat's input
// comes out of the pty, what goes into the pty comes out of socat's output.
// When its input ends, socat closes the pty: the caller hangs up.
struct SocatPty {
    SocatPty() {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
        const char* argv[] = {"socat", "-d", "-d", "-t", "0.1", "pty,raw,echo=0", "stdio", nullptr};
        if (posix_spawnp(&pid, "socat", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        toPty = in[1];
        fromPty = out[0];
        ::fcntl(fromPty, F_SETFL, O_NONBLOCK);
        messages = ::fdopen(err[0], "r");
        char line[512];
        while (messages && name.empty() && std::fgets(line, sizeof line, messages)) {
            const char* at = std::strstr(line, "PTY is ");
            if (!at) continue;
            name = at + 7;
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        }
        // The message pipe stays open: socat's few later messages fit in it,
        // and a closed one would end socat with SIGPIPE.
    }
    ~SocatPty() {
        CloseInput();
        if (fromPty >= 0) ::close(fromPty);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (messages) std::fclose(messages);
    }
    void CloseInput() {
        if (toPty >= 0) ::close(toPty);
        toPty = -1;
    }
    pid_t pid = -1;
    int toPty = -1, fromPty = -1;
    FILE* messages = nullptr;
    std::string name;
};

struct TtyLineTest : ::testing::Test {
    void SetUp() override {
        ASSERT_GT(socat.pid, 0) << "socat is needed (scripts/install-deps)";
        ASSERT_FALSE(socat.name.empty());
        std::string error;
        auto line = OpenTtyLine(socat.name, m.clock(), error);
        ASSERT_TRUE(line) << error;
        ASSERT_EQ(m.Get<pc::ComPorts>().Attach(Com1Spec(), std::move(line)), "");
        uart.EnableFifo();
    }
    // Runs the machine until `done` or a few seconds of real time.
    template <class F>
    bool RunUntil(F done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            m.Idle(20);
        }
        return true;
    }

    SocatPty socat;
    pc::Machine m;  // the real clock: socat runs in real time
    PolledUart uart{m};
};

TEST_F(TtyLineTest, BytesCrossThePtyBothWays) {
    const std::string hello = "ATZ\r\x00\xFF\x13\x11 all 256?"s;
    ASSERT_EQ(::write(socat.toPty, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    std::string got;
    EXPECT_TRUE(RunUntil([&] {
        uint8_t b;
        while (uart.Read(b)) got += static_cast<char>(b);
        return got.size() >= hello.size();
    }));
    EXPECT_EQ(got, hello);

    for (char c : std::string("CONNECT 9600\r\n")) {
        while (!uart.CanWrite()) m.Idle(1);
        uart.Write(static_cast<uint8_t>(c));
    }
    std::string back;
    EXPECT_TRUE(RunUntil([&] {
        char buf[256];
        const ssize_t n = ::read(socat.fromPty, buf, sizeof buf);
        if (n > 0) back.append(buf, static_cast<size_t>(n));
        return back.size() >= 14;
    }));
    EXPECT_EQ(back, "CONNECT 9600\r\n");
}

TEST_F(TtyLineTest, ClosingTheFarSideDropsCarrier) {
    uart.Msr();
    ASSERT_TRUE(uart.Msr() & 0x80);
    socat.CloseInput();
    EXPECT_TRUE(RunUntil([&] { return !(uart.Msr() & 0x80); }));
    // Writing into the dead line neither blocks nor fails.
    for (int i = 0; i < 1000; ++i) {
        while (!uart.CanWrite()) m.Idle(1);
        uart.Write('x');
    }
}

TEST(TtyLineOpen, APathThatIsNoTtyIsRefused) {
    pc::Machine m{std::make_unique<pc::TestClock>()};
    std::string error;
    EXPECT_FALSE(OpenTtyLine("/nonexistent/tty", m.clock(), error));
    EXPECT_EQ(error, "cannot open /nonexistent/tty: No such file or directory");
    EXPECT_FALSE(OpenTtyLine("/dev/null", m.clock(), error));
    EXPECT_EQ(error, "/dev/null is not a tty");
}

TEST(LineFactory, BadBackendsSayWhy) {
    pc::Machine m{std::make_unique<pc::TestClock>()};
    const struct {
        const char* backend;
        const char* message;
    } cases[] = {
        {"fd:x", "\"x\" is not a descriptor number"},
        {"fd:987", "descriptor 987 is not open"},
        {"listen:2323", "\"2323\" is not HOST:PORT"},
        {"listen:127.0.0.1:99999", "\"99999\" is not a TCP port number (0 to 65535)"},
        {"listen:[::1:23", "\"[::1:23\" is not [ADDRESS]:PORT"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.backend);
        pc::PortSpec spec;
        spec.backend = t.backend;
        std::string error;
        EXPECT_FALSE(OpenLine(spec, m, error));
        EXPECT_EQ(error, t.message);
    }
}

TEST(LineFactory, AnInheritedSocketIsALine) {
    pc::Machine m{std::make_unique<pc::TestClock>()};
    TcpPair pair;
    pc::PortSpec spec = Com1Spec();
    spec.backend = "fd:" + std::to_string(pair.door);
    spec.telnet = true;
    std::string error;
    auto line = OpenLine(spec, m, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(::fcntl(pair.door, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ASSERT_EQ(m.Get<pc::ComPorts>().Attach(spec, std::move(line)), "");
    // The telnet layer speaks first.
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        m.Idle(0);
        pair.PeerRead(got);
    }
    EXPECT_EQ(got.substr(0, 3), "\xFF\xFB\x01");
}

}  // namespace
}  // namespace host
