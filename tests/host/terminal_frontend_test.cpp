// The terminal front-end on a real pseudo-terminal: what ncurses decodes
// and what it sends, for the terminal types a sysop has.
#include "host/terminal_frontend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/video.h"

namespace host {
namespace {

struct Pty {
    Pty() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        // The size is set as the pair is opened, so the front-end finds 80 by 25 from the start.
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    // Everything the front-end has sent so far.
    std::string Drain() {
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // A zero timeout takes what is already waiting and returns, so an empty result means
            // that nothing was sent.
            if (::poll(&p, 1, 0) <= 0) break;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    void Type(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
    int master = -1, slave = -1;
};

class FrontendOnPty : public ::testing::TestWithParam<const char*> {
protected:
    // The machine owns the front-end and the test keeps a plain pointer. Since m is declared after
    // pty, it is destroyed first, while the descriptors are still open. The first screen is drawn
    // and thrown away so that tests see only their own output.
    FrontendOnPty() {
        auto f = std::make_unique<TerminalFrontend>(m, pty.slave, pty.slave, GetParam());
        frontend = f.get();
        m.SetFrontend(std::move(f));
        m.PresentNow();
        pty.Drain();
    }
    // One idle wait's worth of reading, as the machine does it.
    void Pump() {
        std::vector<pollfd> fds;
        frontend->AddPollFds(fds);
        frontend->Pump();
    }
    std::vector<std::pair<uint16_t, uint8_t>> Keys() {
        std::vector<std::pair<uint16_t, uint8_t>> v;
        auto& kb = m.Get<pc::Keyboard>();
        while (kb.HasKey()) {
            const uint16_t k = kb.Pop();
            // The shift flags are read straight after each Pop, before the next key is taken, so
            // that each pair holds the flags that go with its key.
            v.emplace_back(k, kb.ShiftFlags());
        }
        return v;
    }

    Pty pty;
    pc::Machine m{std::make_unique<pc::TestClock>()};
    TerminalFrontend* frontend = nullptr;
};

INSTANTIATE_TEST_SUITE_P(TerminalTypes, FrontendOnPty, ::testing::Values("xterm-256color", "screen", "vt100"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string s = p.param;
                             // Test names may hold only letters, digits and underscores, so
                             // xterm-256color becomes xterm_256color.
                             for (char& c : s) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return s;
                         });

using KeyList = std::vector<std::pair<uint16_t, uint8_t>>;

TEST_P(FrontendOnPty, ShiftedKeysInXtermFormArriveWhateverTheTerminalType) {
    // The last escape is a literal of its own because c is a hex digit and would be read as part
    // of \x1b. Escape then c is Alt-C, and F1 must give 3B00h plain but 5400h shifted.
    pty.Type("a\x1b[1;2A\x1b[1;2B\x1b[5;2~\x1b[1;2F\x1bOP\x1b[1;2P\x1b" "c\r");
    Pump();
    EXPECT_EQ(Keys(), (KeyList{{0x1E61, 0},
                               {0x4800, pc::LeftShift},
                               {0x5000, pc::LeftShift},
                               {0x4900, pc::LeftShift},
                               {0x4F00, pc::LeftShift},
                               {0x3B00, 0},
                               {0x5400, pc::LeftShift},
                               {0x2E00, pc::AltKey},
                               {0x1C0D, 0}}));
}

TEST_P(FrontendOnPty, CtrlCIsABreakNotASignal) {
    bool broke = false;
    m.SetIntVec(0x1B, [&](pc::Registers&) { broke = true; });
    // With signals enabled on the terminal, its driver would take this byte and raise SIGINT. It
    // has to arrive as input and end in the interrupt 1Bh handler, leaving no key behind.
    pty.Type("\x03");
    Pump();
    m.SafePoint();
    EXPECT_TRUE(broke);
    EXPECT_TRUE(Keys().empty());
}

TEST_P(FrontendOnPty, OnlyChangedCellsAreSent) {
    pc::crt::GotoXY(1, 1);
    pc::crt::WriteStr("\xC9\xCD\xBB");
    m.PresentNow();
    const std::string first = pty.Drain();
    EXPECT_NE(first.find("╔═╗"), std::string::npos) << first;
    m.PresentNow();
    EXPECT_EQ(pty.Drain(), "");  // nothing changed, nothing sent
    pc::crt::GotoXY(40, 12);
    pc::crt::WriteChar('x');
    m.PresentNow();
    const std::string one = pty.Drain();
    EXPECT_NE(one.find('x'), std::string::npos);
    EXPECT_LT(one.size(), 80u) << one;  // a cursor move, colours and a character, not a screen
}

TEST_P(FrontendOnPty, TheBellRingsForTheBiosBeepAndOnceForEachTone) {
    pc::crt::WriteChar(7);
    // A change of pitch while the tone sounds is no new ring; a Sound after NoSound is. With the
    // BEL character that makes three.
    pc::crt::Sound(400);  // a two-tone beep: one ring
    pc::crt::Sound(300);
    pc::crt::NoSound();
    pc::crt::Sound(200);
    pc::crt::NoSound();
    const std::string out = pty.Drain();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 3) << out;
}

TEST_P(FrontendOnPty, SuspendHandsTheTerminalBackInItsOwnModesAndResumeRedraws) {
    pc::crt::WriteStr("before the shell");
    m.PresentNow();
    pty.Drain();
    termios t{};
    frontend->Suspend();
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);  // cooked again, for the child
    EXPECT_TRUE(t.c_lflag & ECHO);
    pty.Type("typed for the child");
    Pump();  // the child's input is not ours
    EXPECT_TRUE(Keys().empty());
    std::vector<pollfd> fds;
    frontend->AddPollFds(fds);
    EXPECT_TRUE(fds.empty());
    // While echo is on, the text typed for the child comes back to the master. It is drained here
    // so that later output belongs to Resume.
    pty.Drain();
    // The typed text is still unread in the terminal. Without the flush the front-end could take
    // it for keys after Resume.
    tcflush(pty.slave, TCIFLUSH);
    frontend->Resume();
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & ICANON);
    EXPECT_FALSE(t.c_lflag & ECHO);
    EXPECT_NE(pty.Drain().find("before the shell"), std::string::npos);  // the whole screen again
}

TEST_P(FrontendOnPty, ShutdownLeavesTheLastScreenWithTheFinalMessages) {
    pc::crt::WriteStr("door screen\r\n");
    m.consoleWrite(1, "Bye from DOS\n");  // standard output lands on the console
    EXPECT_EQ(m.Get<pc::Video>().Cell(0, 1)[0], 'B');
    frontend->Shutdown(m);
    const std::string out = pty.Drain();
    // The last drawing of the screen is the one that counts: the message must follow it, not
    // merely appear in some earlier update.
    const size_t screen = out.rfind("door screen");
    ASSERT_NE(screen, std::string::npos) << out;
    EXPECT_NE(out.find("Bye from DOS", screen), std::string::npos) << out;
    frontend->Present(m);  // after the end nothing more is drawn
    EXPECT_EQ(pty.Drain(), "");
}

}  // namespace
}  // namespace host
