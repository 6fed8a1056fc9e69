/*
 * Runs the send command as a whole against the scripted receiver: a caller's session on the fake
 * port, a screen and a keyboard. While a send runs, the machine pumps a ReceiverDevice, which
 * moves the receiver on and then lets the test look at the screen or press keys. The device is a
 * local of each test, so it is added before the command and removed before the test ends. What
 * arrived is then read from the receiver's records, and the screen from video memory.
 */
#include "transfer/send_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_receiver.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "sender_fixture.h"
#include "session/session.h"
#include "session/status_bar.h"

namespace transfer {
namespace {

namespace crt = pc::crt;

struct SendFileTest : testing::SenderTest {
    SendFileTest() {
        pc::InstallBios(*machine);
        crt::TextMode(crt::CO80);
        session::Session.localMode = false;
        session::callerPort = port;
        port->abortCheck = comm::NeverAbort;
    }
    ~SendFileTest() override {
        // The session's state is global and outlives the test, so the pointer to this test's port
        // must not stay behind.
        session::callerPort = nullptr;
        session::Session.localMode = true;
    }
    std::string Row(int row) {
        auto& v = machine->Get<pc::Video>();
        std::string s;
        // Rows count from 1 here and from 0 in Cell; the first byte of a cell is its character.
        for (uint8_t x = 0; x < 80; ++x) s += static_cast<char>(v.Cell(x, static_cast<uint8_t>(row - 1))[0]);
        return s;
    }
};

// The receiver answers at the machine's safe points: a send from the
// command installs its own hooks, so the test's receiver runs as a device.
struct ReceiverDevice : pc::Device {
    explicit ReceiverDevice(testing::FakeReceiver& r) : receiver(r) {}
    void Pump() override {
        receiver.Step();
        if (onPump) onPump(++pumps);
    }
    testing::FakeReceiver& receiver;
    std::function<void(int)> onPump;
    int pumps = 0;
};

TEST_F(SendFileTest, SendsUnderTheWindowAndPutsTheScreenBack) {
    Put("NOTES.TXT", Pattern(30000));
    crt::ClrScr();
    crt::WriteStr("the door's menu");
    const std::string before = Row(1);
    std::string shownDuring;
    ReceiverDevice hook(receiver);
    // The window is gone once SendFile returns, so row 4 is copied the first time the title shows
    // in row 1.
    hook.onPump = [&](int) {
        if (shownDuring.empty() && Row(1).find("DownLoading") != std::string::npos) shownDuring = Row(4);
    };
    machine->AddDevice(&hook);
    EXPECT_TRUE(SendFile("D:\\NOTES.TXT"));
    machine->RemoveDevice(&hook);
    ASSERT_EQ(receiver.files.size(), 1u);
    EXPECT_EQ(receiver.files[0].content, Pattern(30000));
    EXPECT_NE(shownDuring.find("FileSize"), std::string::npos);
    EXPECT_EQ(Row(1), before);
    EXPECT_EQ(port->abortCheck, comm::NeverAbort);  // the Esc check went with the send
}

TEST_F(SendFileTest, EscDuringTheSendCancelsIt) {
    Put("NOTES.TXT", Pattern(300000));
    ReceiverDevice hook(receiver);
    hook.onPump = [&](int pumps) {
        // Esc as the BIOS delivers it: scan code 01h above character 1Bh.
        if (pumps == 200) machine->Get<pc::Keyboard>().Push(0x011B);
    };
    // At 500 bytes a step the 300000 bytes need at least 600 steps, so the key at pump 200 falls
    // inside the transfer.
    receiver.bytesPerStep = 500;
    machine->AddDevice(&hook);
    EXPECT_FALSE(SendFile("D:\\NOTES.TXT"));
    machine->RemoveDevice(&hook);
    // ZMODEM's cancel sequence ends in backspaces that wipe its CANs from a terminal; a run of ten
    // shows that it went out.
    EXPECT_NE(receiver.wire.text.find(std::string(10, '\x08')), std::string::npos);
}

TEST_F(SendFileTest, NothingHappensInALocalSession) {
    Put("NOTES.TXT", "x");
    session::Session.localMode = true;
    EXPECT_FALSE(SendFile("D:\\NOTES.TXT"));
    EXPECT_TRUE(port->output.empty());
}

// What the sysop types at the prompt, and the files (name and content)
// that reach the caller.
struct PromptCase {
    const char* typed;
    std::vector<std::pair<std::string, std::string>> sent;
};

TEST_F(SendFileTest, PromptSendsTheFileOrEveryMatchNamed) {
    Put("NOTES.TXT", "top notes");
    Put("OTHER.TXT", "other");
    Put("SUB/NOTES.TXT", "sub notes");
    Put("SUB/DEEP.DOC", "deep");
    // Names arrive in lower case and without their directory. A mask stays in its own directory:
    // "D:\*.TXT" does not send the notes in SUB. A directory's bare name sends nothing.
    const PromptCase cases[] = {
        {"D:\\NOTES.TXT", {{"notes.txt", "top notes"}}},
        {"SUB/NOTES.TXT", {{"notes.txt", "sub notes"}}},
        {"D:/SUB/NOTES.TXT", {{"notes.txt", "sub notes"}}},
        {"D:\\SUB/NOTES.TXT", {{"notes.txt", "sub notes"}}},
        {"D:\\*.TXT", {{"notes.txt", "top notes"}, {"other.txt", "other"}}},
        {"sub/*.*", {{"deep.doc", "deep"}, {"notes.txt", "sub notes"}}},
        {"D:\\MISSING.TXT", {}},
        {"D:\\*.ZIP", {}},
        {"NOPE/*.*", {}},
        {"SUB", {}},
        {"", {}},
    };
    // The sysop types a key at a time: the keyboard's buffer holds 15.
    auto& kb = machine->Get<pc::Keyboard>();
    std::string typing;
    ReceiverDevice hook(receiver);
    hook.onPump = [&](int) {
        if (!typing.empty() && !kb.HasKey()) {
            kb.Push(static_cast<uint8_t>(typing[0]));
            typing.erase(0, 1);
        }
    };
    machine->AddDevice(&hook);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Assigned in place, so the device's reference stays good while the records start empty
        // for each case.
        receiver = testing::FakeReceiver(*port);
        port->Take();
        typing = std::string(c.typed) + "\r";
        SendFileCommand();
        // One more step takes in what was written after the last pump, before the records are
        // compared.
        receiver.Step();
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& f : receiver.files) got.emplace_back(f.name, f.content);
        EXPECT_EQ(got, c.sent);
        // Nothing to send: the caller's line saw nothing at all.
        if (c.sent.empty()) {
            EXPECT_EQ(receiver.wire.text, "");
        }
        EXPECT_EQ(Row(1).substr(0, 4), std::string(" ") + std::string(3, '\xC4'));
    }
    machine->RemoveDevice(&hook);
}

}  // namespace
}  // namespace transfer
