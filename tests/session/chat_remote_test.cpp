// Chat with a caller on the line: each side's typing in its own colour on
// both screens, the caller's backspace (BS or DEL), and the caller's Esc
// ending it.
#include <gtest/gtest.h>

#include "session/hotkeys_fixture.h"
#include "session/output.h"

namespace session {
namespace {

using namespace sysoptest;

// Both colours must equal the ones RemoteSysopFixture writes to the host's record. Bold adds 8 to
// the colour: 33 becomes 6 + 8 = 0x0E on the local screen, and 36 becomes 3 + 8 = 0x0B.
constexpr const char* SysopColour = "\x1b[0;1;33m";
constexpr const char* CallerColour = "\x1b[0;1;36m";

class RemoteChat : public RemoteSysopFixture {
protected:
    RemoteChat() {
        // The line end puts the cursor on row 2, which is where the tests look for the typing.
        WriteFile("CHATSTART.ANS", "START\r\n");
        WriteFile("CHATEND.ANS", "END\r\n");
    }
};

TEST_F(RemoteChat, BothSidesTypeInTheirColoursAndTheCallersEscEndsIt) {
    timed->At(AtSecs(1), AltC);
    typing->At(AtSecs(2), "hi");
    typing->At(AtSecs(3), "\b");
    timed->At(AtSecs(4), 'y');
    // Nothing follows for two seconds, so this cannot be the start of a key sequence such as
    // \x1b[A. The z comes later still, when the chat is over, so it goes to the door.
    typing->At(AtSecs(5), "\x1b");  // a lone Esc from the caller
    timed->At(AtSecs(7), 'z');
    uint8_t got = 0;
    EXPECT_EQ(RunCall([&] { got = WaitForKey(); }), 0);
    EXPECT_EQ(got, 'z') << "the door's wait went on after the chat";
    const std::string c = CallerColour, s = SysopColour;
    // Each character is sent with its side's colour in front. The backspace goes out as a step
    // left, a blank over the i, and a BS to step back over that blank.
    EXPECT_EQ(sent, "START\r\n" + c + "h" + c + "i" + "\x1b[1D " + c + "\b" + s + "y" + "END\r\n")
        << "the closing Esc is not echoed";
    EXPECT_EQ(Row(2).substr(0, 3), "hyE") << "the caller's backspace erased the i; the closing screen follows";
    EXPECT_EQ(AttrAt(1, 2), 0x0B) << "the caller in light cyan";
    EXPECT_EQ(AttrAt(2, 2), 0x0E) << "the sysop in yellow";
}

TEST_F(RemoteChat, TheCallersCursorKeysAreWrittenAsTheirKeyCodes) {
    timed->At(AtSecs(1), AltC);
    typing->At(AtSecs(2), "\x1b[A");
    // The sysop's Esc ends the chat, and with no key queued after it the door's wait has nothing
    // to return.
    timed->At(AtSecs(3), kittest::KeyEsc);
    EXPECT_EQ(RunCall([] { WaitForKey(); }, {"-T"}), 0) << "ends at the inactivity timeout";
    EXPECT_NE(sent.find(std::string(CallerColour) + "\xC8"), std::string::npos) << "Up is code 200";
}

TEST_F(RemoteChat, TheCallersDelErasesAndKeysWithoutACharacterShowNothing) {
    timed->At(AtSecs(1), AltC);
    typing->At(AtSecs(2), "hi\x7f");
    // Insert, Page Up, Page Down and a mode setting: each begins with Esc, yet none may end the
    // chat.
    typing->At(AtSecs(3), "\x1b[2~\x1b[5~\x1b[6~\x1b[?1h");
    // The o and the Esc arrive together, so the o must still be shown before the chat ends.
    typing->At(AtSecs(4), "o\x1b");
    timed->At(AtSecs(6), 'z');
    EXPECT_EQ(RunCall([] { WaitForKey(); }), 0);
    const std::string c = CallerColour;
    EXPECT_EQ(sent, "START\r\n" + c + "h" + c + "i" + "\x1b[1D " + c + "\b" + c + "o" + "END\r\n");
    EXPECT_EQ(Row(2).substr(0, 3), "hoE");
}

// A bell in the kit's screens (here the chat's) rings the caller's
// terminal; with -Q the sysop's console stays quiet.
TEST_F(RemoteChat, ABellInTheChatScreenRingsLocallyOnlyWithoutQ) {
    // The second bell stands inside an unfinished escape sequence and must ring all the same.
    const std::string screen = "\aSTART\x1b[5\a\r\n";
    WriteFile("CHATSTART.ANS", screen);
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-Q" : "without -Q");
        sound->tones.clear();
        sound->bells.clear();
        sent.clear();
        // Both rounds share one clock, so the times count from now; AtSecs would give moments
        // already past in the second round.
        timed->At(machine->NowMs() + 1000, AltC);
        timed->At(machine->NowMs() + 2000, kittest::KeyEsc);
        timed->At(machine->NowMs() + 3000, 'z');
        std::vector<std::string> params = {"-T"};
        if (quiet) params.push_back("-Q");
        EXPECT_EQ(RunCall([] { WaitForKey(); }, params), 0);
        EXPECT_EQ(sent.substr(0, screen.size()), screen) << "the caller gets both bells";
        EXPECT_EQ(sound->Starts(400).size(), quiet ? 0u : 2u) << "the local beep";
        EXPECT_TRUE(sound->bells.empty());
    }
}

}  // namespace
}  // namespace session
