/*
 * Tests the chat in a local call, which the sysop opens with Alt-C and ends with Esc. The first
 * two tests queue keys a second apart, run the door's wait for a key, and then read the screen's
 * rows and colours. The chat runs inside that wait, so getting the final z shows that the chat
 * ended and that none of its keys reached the door.
 */
#include <gtest/gtest.h>

#include "session/hotkeys_fixture.h"
#include "session/output.h"
#include "session/status_bar.h"

namespace session {
namespace {

using namespace sysoptest;
using kittest::KeyBackspace;
using kittest::KeyEnter;
using kittest::KeyEsc;
using kittest::KeyUp;

class Chat : public SysopFixture {
protected:
    Chat() {
        CallWithMinutes(30);
        HostConfig.SetStr(hostconfig::sysopChatColour, "\x1b[0;1;33m");   // yellow
        HostConfig.SetStr(hostconfig::callerChatColour, "\x1b[0;1;36m");  // light cyan
        WriteFile("CHATSTART.ASC", "CHAT START\r\n");
        WriteFile("CHATEND.ASC", "CHAT END\r\n");
    }
    // The door waits for a key; the sysop's keys arrive a second apart.
    uint8_t ChatThenZ(std::initializer_list<std::pair<uint16_t, uint8_t>> seq) {
        // RunWait queues its z through the same running count, so it falls one second after the
        // last key given here.
        Later(seq);
        return RunWait();
    }
};

TEST_F(Chat, TheSysopsTypingShowsInItsColourWithBackspaceAndEnter) {
    EXPECT_EQ(ChatThenZ({{AltC, 0}, {'h', 0}, {'i', 0}, {KeyBackspace, 0}, {'o', 0}, {KeyEnter, 0}, {'x', 0},
                         {KeyEsc, 0}}),
              'z')
        << "Esc ended the chat and the door's wait went on";
    EXPECT_EQ(Row(1), "CHAT START");
    EXPECT_EQ(Row(2), "ho") << "the backspace erased the i";
    EXPECT_EQ(AttrAt(1, 2), 0x0E);
    EXPECT_EQ(AttrAt(2, 2), 0x0E);
    EXPECT_EQ(Row(3).substr(0, 1), "x") << "Enter began a new line";
    EXPECT_EQ(Row(3), "xCHAT END") << "then the closing screen, the Esc not echoed";
    // The z came from the sysop's keyboard.
    EXPECT_FALSE(Session.lastKeyFromCaller);
}

TEST_F(Chat, SysopKeysDuringAChatAreHandledAndOneEscEndsIt) {
    // The bar takes rows 1 and 2, so the chat begins further down, where its text is not covered.
    GotoXY(1, 10);
    EXPECT_EQ(ChatThenZ({{AltC, 0},
                         {'a', 0},
                         {F(2), 0},
                         {KeyUp, Shift},
                         {AltC, 0},  // no chat inside the chat
                         {AltT, 0},
                         {KeyEsc, 0},  // leaves the prompt, not the chat
                         {'b', 0},
                         {KeyEsc, 0}}),
              'z');
    // The 30 minutes of the call plus one from Shift-Up, which worked in the middle of the chat.
    EXPECT_EQ(Session.timeLimit, 31);
    EXPECT_EQ(Row(1).substr(0, 10), " LvL [  0]") << "the prompt gave the page back";
    EXPECT_EQ(Row(10), "CHAT START");
    EXPECT_EQ(Row(11).substr(0, 2), "ab");
    EXPECT_EQ(Row(12), "") << "CHATSTART shown once";
    EXPECT_NE(Row(11).find("CHAT END"), std::string::npos) << Row(11);
}

TEST_F(Chat, ASilentChatStillTimesOut) {
    WriteFile("TIMEOUT.ASC", "TIMED OUT\r\n");
    timed->At(machine->NowMs() + 1000, AltC);
    const int code = Run([] { WaitForKey(); });
    EXPECT_EQ(code, 0);
    // Alt-C comes at 1 second and no key follows. A silence of 180 seconds counted from there ends
    // at 181, inside this window.
    EXPECT_GE(Elapsed(), 180'000);
    EXPECT_LT(Elapsed(), 181'500);
    EXPECT_EQ(Row(2), "TIMED OUT");
}

}  // namespace
}  // namespace session
