// The sysop's keys in a remote call: what reaches the caller, and what
// stays on the local screen.
#include <gtest/gtest.h>

#include "session/hotkeys_fixture.h"
#include "session/output.h"

namespace session {
namespace {

using namespace sysoptest;
using kittest::KeyEnter;
using kittest::KeyEsc;
using kittest::KeyHome;

// Whether DTR was ever dropped: the hang-up.
struct DtrDrops final : pc::Device {
    // As a device it is pumped while the machine runs. It must be destroyed before the machine and
    // the line, which it holds by reference; a local in the test body is, since the fixture
    // outlives it.
    DtrDrops(pc::Machine& machine, pc::MemoryLine& l) : m(machine), line(l) { m.AddDevice(this); }
    ~DtrDrops() override { m.RemoveDevice(this); }
    void Pump() override {
        // A low DTR before the line is first seen up is not a drop. Once set, `dropped` stays set
        // even if DTR rises again.
        if (line.dtr()) up = true;
        if (up && !line.dtr()) dropped = true;
    }
    pc::Machine& m;
    pc::MemoryLine& line;
    bool up = false, dropped = false;
};

class RemoteHotkey : public RemoteSysopFixture {
protected:
    // Sysop keys a second apart, then z for the door's wait.
    int Press(std::initializer_list<std::pair<uint16_t, uint8_t>> seq) {
        int n = 0;
        // The times count from the start of the fixture, not from now. In a second Press of the
        // same test they are already past, so the keys arrive at once but still in order.
        for (const auto& [key, shift] : seq) timed->At(AtSecs(++n), key, shift);
        timed->At(AtSecs(++n), 'z');
        return RunCall([&] { got = WaitForKey(); });
    }
    uint8_t got = 0;
};

TEST_F(RemoteHotkey, TheBarAndThePromptStayOnTheLocalScreen) {
    EXPECT_EQ(Press({{F(2), 0}, {PgUp, Shift}, {AltT, 0}, {'x', 0}, {KeyEsc, 0}, {F(10), 0}}), 0);
    EXPECT_EQ(got, 'z');
    // RunCall throws away what the start-up sent, so anything here would come from the keys.
    EXPECT_EQ(sent, "");
}

TEST_F(RemoteHotkey, ATypedFileGoesToTheCaller) {
    WriteFile("NOTE.TXT", "first\r\nsecond\r\n");
    EXPECT_EQ(Press({{AltT, 0}, {'N', 0}, {'O', 0}, {'T', 0}, {'E', 0}, {'.', 0}, {'T', 0}, {'X', 0}, {'T', 0},
                     {KeyEnter, 0}}),
              0);
    // The prompt and the typed name stay local; the caller gets a line end and then the file's
    // text.
    EXPECT_EQ(sent, "\r\nfirst\r\nsecond\r\n");
}

TEST_F(RemoteHotkey, BellClearScreenAndGarbageReachTheCaller) {
    EXPECT_EQ(Press({{KeyHome, Shift}}), 0);
    EXPECT_EQ(sent, "\a");
    // RunCall adds to `sent`, so it is emptied between presses.
    sent.clear();
    EXPECT_EQ(Press({{AltS, 0}}), 0);
    EXPECT_EQ(sent.substr(0, 4), "\x1b[2J");
    sent.clear();
    EXPECT_EQ(Press({{AltG, 0}}), 0);
    EXPECT_GE(sent.size(), 8u);
    EXPECT_LE(sent.size(), 22u);
    // A plain char may be signed, and codes above 127 would then compare as negative without the
    // cast.
    for (const char ch : sent) EXPECT_TRUE(static_cast<uint8_t>(ch) >= 33 && static_cast<uint8_t>(ch) <= 254);
}

TEST_F(RemoteHotkey, ThrowOutLeavesTheLineUp) {
    DtrDrops dtr(*machine, *line);
    EXPECT_EQ(Press({{AltQ, 0}}), 1);
    EXPECT_NE(sent.find("The Sysop is throwing you uut of the door!\r\n"), std::string::npos);
    EXPECT_NE(sent.find("5 4 3 2 1 Poff!"), std::string::npos);
    EXPECT_FALSE(dtr.dropped) << "the caller goes back to the host";
    EXPECT_TRUE(line->dtr());
}

TEST_F(RemoteHotkey, HangUpDropsTheLine) {
    DtrDrops dtr(*machine, *line);
    // Unlike the throw-out, the hang-up sends no farewell and ends with code 0 instead of 1.
    EXPECT_EQ(Press({{AltH, 0}}), 0);
    EXPECT_TRUE(dtr.dropped);
    EXPECT_EQ(sent, "");
}

}  // namespace
}  // namespace session
