/*
 * Displays text files with ShowFile and checks what reaches the emulated screen and a caller's
 * line. The local tests write files into a scratch directory, queue their keys and then read back
 * screen rows. The remote ones run the kit's start inside Run, while their fixture acts as a
 * device that collects the line's output and can drop carrier. The page length and the ANSI flag
 * are global state, and ShowFile returns only when the display has ended, so settings and keys
 * have to be in place before the call.
 */
#include "session/show_file.h"

#include <gtest/gtest.h>

#include "pc/memory_line.h"
#include "pc/runtime.h"
#include "session/host_records.h"
#include "session/input.h"
#include "session/output.h"
#include "session/session.h"
#include "session/session_fixture.h"
#include "session/startup.h"
#include "support/kit_fixture.h"

namespace session {
namespace {

using kittest::KitFixture;

class ShowFileTest : public KitFixture {};

// Lines `prefix`1 to `prefix`n, each ended by CR LF.
std::string NumberedLines(const std::string& prefix, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(ShowFileTest, ChoosesTheFormByTheCallersAnsiSetting) {
    struct Case {
        bool ansi;
        const char* files;  // which of MENU.ANS / MENU.ASC exist: "A", "S", "AS"
        const char* shown;
    } cases[] = {{true, "S", "plain"}, {false, "A", ""}, {true, "AS", "ansi"}, {false, "AS", "plain"}};
    // With ANSI on, MENU.ANS is preferred and MENU.ASC stands in when it is absent. With ANSI off,
    // MENU.ANS is not used even when it is the only file, and nothing is shown.
    for (const Case& c : cases) {
        // Files of the previous row must go, or they would take part in the choice; removing a
        // file that does not exist is no error.
        std::filesystem::remove(dir / "MENU.ANS");
        std::filesystem::remove(dir / "MENU.ASC");
        if (std::string_view(c.files).find('A') != std::string_view::npos) WriteFile("MENU.ANS", "ansi");
        if (std::string_view(c.files).find('S') != std::string_view::npos) WriteFile("MENU.ASC", "plain");
        Session.ansiOn = c.ansi;
        ClearScreen();
        ShowFile("menu", false);
        EXPECT_EQ(Row(1), c.shown) << "ansi " << c.ansi << " files " << c.files;
    }
}

TEST_F(ShowFileTest, ANameWithItsExtensionIsShownWhateverAnsiSays) {
    WriteFile("NOTE.TXT", "note");
    Session.ansiOn = false;
    ShowFile("note.txt", false);
    EXPECT_EQ(Row(1), "note");
}

TEST_F(ShowFileTest, CodesInAFileAreShownLiterallyAndCtrlZEndsIt) {
    // Ctrl-Z stands in the middle of the second line, so the text before it is still shown and the
    // rest of that line is not.
    WriteFile("S.ASC", "|14 @USERNAME@\r\nsecond\x1a hidden");
    ShowFile("S", false);
    EXPECT_EQ(Row(1), "|14 @USERNAME@");
    EXPECT_EQ(Row(2), "second");
    EXPECT_EQ(Row(3), "");
}

TEST_F(ShowFileTest, TheMorePromptComesEveryPageAndNoEndsIt) {
    WriteFile("LONG.ASC", NumberedLines("line ", 10));
    DoorInfo.SetNum(doorinfo::pageLength, 4);
    keys->Key(kittest::KeyEnter);  // go on after the first page
    keys->Key('n');                // stop at the second
    keys->Text("typed ahead");
    ShowFile("LONG", true);
    EXPECT_EQ(Row(1), "line 1");
    EXPECT_EQ(Row(3), "line 3");
    // Six characters are compared, so remains of the longer prompt on this row would not matter.
    EXPECT_EQ(Row(4).substr(0, 6), "line 4") << "the next line is drawn over the prompt";
    EXPECT_EQ(Row(7), "More [Y/n] >");
    EXPECT_EQ(Row(8), "");
    // Keys typed ahead are gone: the next key is whatever comes after them.
    pc::Machine::Current().SafePoint();
    EXPECT_TRUE(keys->Empty());
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(ShowFileTest, AFileWithHostLineEndsIsShownLineByLineWithItsMorePrompts) {
    WriteFile("UNIX.TXT", "one\ntwo\nthree\nfour\n");
    DoorInfo.SetNum(doorinfo::pageLength, 3);
    keys->Key('n');
    ShowFile("UNIX.TXT", true);
    EXPECT_EQ(Row(1), "one");
    EXPECT_EQ(Row(2), "two");
    EXPECT_EQ(Row(3), "More [Y/n] >");
}

TEST_F(ShowFileTest, APageLengthOfZeroNeverPrompts) {
    WriteFile("LONG.ASC", NumberedLines("l", 30));
    DoorInfo.SetNum(doorinfo::pageLength, 0);
    ShowFile("LONG", true);
    // The line end after l30 scrolls the 25-row screen once more, which leaves the last line on
    // row 24 and the cursor's row empty.
    EXPECT_EQ(Row(24), "l30");
}

TEST_F(ShowFileTest, AMissingFileShowsNothing) {
    ShowFile("NOTHERE", true);
    EXPECT_EQ(Row(1), "");
}

// The caller of a remote call on COM1; it hangs up once it has received
// `hangUpAfter` bytes (0: never).
class RemoteShowFile : public sessiontest::SessionFixture, public pc::Device {
protected:
    RemoteShowFile() {
        Session.carrierCheck = true;
        DoorInfoRecord d;
        d.SetNum(doorinfo::localLogin, 0);
        d.SetNum(doorinfo::comPort, 1);
        d.SetNum(doorinfo::minutesRemaining, 30);
        WriteHostRecords(d);
        line = sessiontest::AttachMemoryLine(*machine);
        machine->AddDevice(this);
    }
    ~RemoteShowFile() override { machine->RemoveDevice(this); }
    void Pump() override {
        // TakeOutput hands over what has arrived since the last call, so the pieces are joined
        // here. The limit is compared with the total, not with one piece.
        received += line->TakeOutput();
        if (hangUpAfter && received.size() >= hangUpAfter) line->signals.dcd = false;
    }
    pc::MemoryLine* line = nullptr;
    std::string received;
    size_t hangUpAfter = 0;
};

TEST_F(RemoteShowFile, TheCallerGetsTheFileAsItIsWithTheLineEndsOfNewLine) {
    WriteFile("S.ASC", "|14 @USERNAME@\r\n\x1b[1mbold\r\n\x1a after the end");
    EXPECT_EQ(Run([&] {
                  KitStart();
                  ShowFile("S", false);
                  // One more safe point lets Pump collect the last bytes before the program ends.
                  machine->SafePoint();
              }),
              0);
    EXPECT_EQ(received, "|14 @USERNAME@\r\n\x1b[1mbold\r\n");
}

TEST_F(RemoteShowFile, CarrierLostDuringAFileStopsItSilently) {
    WriteFile("LONG.ASC", std::string(3000, 'x'));  // one line: no line end to write
    hangUpAfter = 100;
    bool returned = false;
    const int code = Run([&] {
        KitStart();
        ShowFile("LONG", false);
        returned = true;
    });
    EXPECT_TRUE(returned) << "the display ends, not the program";
    EXPECT_EQ(code, 0);
    // Pump may take several bytes at once, so the total can pass 100 before carrier drops; it must
    // still fall short of the whole file.
    EXPECT_GE(received.size(), 100u);
    EXPECT_LT(received.size(), 3000u);
}

}  // namespace
}  // namespace session
