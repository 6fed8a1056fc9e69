/*
 * Tests what the sysop's keys do in a local call: change the level, the time and the marks, select
 * bar pages, make sounds, clear the screen and end the call. The usual path is Press, which queues
 * the key and a z and runs the door's wait; a returned z means the key was handled and the wait
 * went on. The tests then look at the door information, the session, the screen cells and the
 * logged tones. The last two write host records and run KitStart, because they check the record
 * that is written back when the program ends.
 */
#include <gtest/gtest.h>

#include <set>

#include "pc/environment.h"
#include "session/hotkeys.h"
#include "session/hotkeys_fixture.h"
#include "session/input.h"
#include "session/output.h"
#include "session/startup.h"
#include "session/status_bar.h"

namespace session {
namespace {

using namespace sysoptest;
namespace di = doorinfo;
using kittest::KeyDel;
using kittest::KeyDown;
using kittest::KeyEnd;
using kittest::KeyHome;
using kittest::KeyLeft;
using kittest::KeyRight;
using kittest::KeyUp;

// Tones as (hz, ms from the first) for comparing sweeps and clicks.
std::vector<std::pair<uint16_t, int64_t>> Relative(const std::vector<SoundLog::Sounded>& tones) {
    std::vector<std::pair<uint16_t, int64_t>> v;
    // An empty log gives an empty list, since front() is read only inside the loop.
    for (const auto& t : tones) v.emplace_back(t.hz, t.atMs - tones.front().atMs);
    return v;
}

class Hotkey : public SysopFixture {
protected:
    Hotkey() {
        DoorInfo.SetStr(di::userName, "John Doe");
        // This also restarts the watchdog and counts the limit from the clock's present time.
        CallWithMinutes(30);
    }
    // Presses a key in a wait of the door, then z: the key the door gets.
    uint8_t Press(uint16_t keystroke, uint8_t shift = 0) {
        // Both keys are queued before the wait begins, with no delay between them. If the key ends
        // the program, the wait never returns: the result stays 0 and only `exitCode` tells what
        // happened.
        keys->Key(keystroke, shift);
        keys->Key('z');
        uint8_t got = 0;
        exitCode = Run([&] { got = WaitForKey(); });
        return got;
    }
};

// Up to 255 at most, but a level the host gave above that is never cut.
TEST_F(Hotkey, SecurityLevelKeysStayWithin0And255) {
    struct Case {
        uint16_t from;
        uint16_t key;
        uint16_t to;
    };
    // A step is 5: 253 + 5 = 258 stops at 255, and 3 - 5 stops at 0. Going down from 300 gives
    // 295, which is still above 255, and that becomes 0, not 255.
    for (const Case c : {Case{100, PgUp, 105}, Case{253, PgUp, 255}, Case{255, PgUp, 255}, Case{100, PgDn, 95},
                         Case{3, PgDn, 0}, Case{0, PgDn, 0}, Case{300, PgDn, 0}, Case{300, PgUp, 300},
                         Case{256, PgUp, 256}}) {
        DoorInfo.SetNum(di::securityLevel, c.from);
        EXPECT_EQ(Press(c.key, Shift), 'z') << "handled, not passed on";
        EXPECT_EQ(DoorInfo.Num(di::securityLevel), c.to) << c.from << (c.key == PgUp ? " up" : " down");
    }
}

// Up to 999 at most, but a larger limit the host gave (a day, or 65535 for
// no limit) is never cut by a key meant to add time.
TEST_F(Hotkey, TimeKeysChangeTheLimitWithin0And999) {
    Session.timeLimitOn = false;  // a limit of 0 would end the call at once
    struct Case {
        uint16_t from;
        uint16_t key;
        uint16_t to;
    };
    // Up and Down step by 1, Right and Left by 5. 997 + 5 = 1002 stops at 999, and 3 - 5 stops at
    // 0. Limits above 999 still go down by the normal step, 1440 to 1435, while 65535 must neither
    // be cut nor wrap round to 0 when a key adds to it.
    for (const Case c : {Case{10, KeyUp, 11}, Case{10, KeyDown, 9}, Case{10, KeyRight, 15}, Case{10, KeyLeft, 5},
                         Case{3, KeyLeft, 0}, Case{0, KeyDown, 0}, Case{999, KeyUp, 999}, Case{997, KeyRight, 999},
                         Case{1440, KeyUp, 1440}, Case{1440, KeyRight, 1440}, Case{1000, KeyDown, 999},
                         Case{1440, KeyLeft, 1435}, Case{65535, KeyUp, 65535}, Case{65535, KeyRight, 65535},
                         Case{40000, KeyDown, 39999}}) {
        Session.timeLimit = c.from;
        EXPECT_EQ(Press(c.key, Shift), 'z');
        EXPECT_EQ(Session.timeLimit, c.to) << c.from << " key " << std::hex << c.key;
    }
}

TEST_F(Hotkey, LevelAndTimeAreRedrawnOnPageTwoWithAClick) {
    DoorInfo.SetNum(di::securityLevel, 100);
    // The page has to be on the screen first, because a key redraws only what the current page
    // shows.
    ShowBarPage(2);
    Press(PgUp, Shift);
    EXPECT_EQ(Cells(1, 1, 10), " LvL [105]");
    EXPECT_EQ(AttrAt(7, 1), BarAttribute(Session.BarHighlightColor, Session.BarBackground));
    clock->Advance(25 * 60'000);  // 5 minutes left
    // The limit becomes 35, of which 25 minutes are used, so 10 are left.
    Press(KeyRight, Shift);
    EXPECT_EQ(Cells(1, 2, 10), " Min [ 10]") << "the minutes left, not the limit";
    // Two presses with one click each: a click logs its start and then 0 Hz for its end.
    ASSERT_EQ(sound->tones.size(), 4u);
    EXPECT_EQ(Relative({sound->tones[0], sound->tones[1]}),
              (std::vector<std::pair<uint16_t, int64_t>>{{200, 0}, {0, 5}}))
        << "a click is 200 Hz for 5 ms";
}

// A value wider than its three columns is drawn whole, the rest of the row
// moving with it, and a narrower one after it leaves no old digits behind.
TEST_F(Hotkey, WideLevelsAndMinutesOnPageTwoAreDrawnWhole) {
    DoorInfo.SetNum(di::securityLevel, 1000);
    DoorInfo.SetNum(di::killUser, 1);
    CallWithMinutes(40000);
    ShowBarPage(2);
    EXPECT_EQ(Cells(1, 1, 24), " LvL [1000] UL(#/Mb) [  ");
    EXPECT_EQ(Cells(1, 2, 24), " Min [40000] DL(#/Mb) [ ");
    // 40000 is two digits wider than the usual three columns, so the mark has moved from column 61
    // to 63.
    EXPECT_EQ(Cells(63, 2, 3), "[\x04]") << "the kill-user mark inside its brackets";
    Press(PgUp, Shift);
    EXPECT_EQ(Cells(1, 1, 24), " LvL [1000] UL(#/Mb) [  ");
    Press(PgDn, Shift);  // above 255 after the step: 0
    EXPECT_EQ(Cells(1, 1, 24), " LvL [  0] UL(#/Mb) [   ");
    // The key must find the mark at its moved place, both to clear it and to set it again.
    Press(KeyDel, Shift);  // kill user off
    EXPECT_EQ(Cells(63, 2, 3), "[ ]");
    Press(KeyDel, Shift);
    EXPECT_EQ(Cells(63, 2, 3), "[\x04]");

    // A fresh call with four digits. One step down makes it 999, and the row closes up so that the
    // mark is back at column 61.
    CallWithMinutes(1000);
    ShowBarPage(2);
    EXPECT_EQ(Cells(1, 2, 24), " Min [1000] DL(#/Mb) [  ");
    Press(KeyDown, Shift);
    EXPECT_EQ(Cells(1, 2, 24), " Min [999] DL(#/Mb) [   ");
    EXPECT_EQ(Cells(61, 2, 3), "[\x04]");
    // At 999 the key adds nothing, so the row stays as it was.
    Press(KeyUp, Shift);
    EXPECT_EQ(Cells(1, 2, 24), " Min [999] DL(#/Mb) [   ");
}

TEST_F(Hotkey, CuttingTheTimeToNothingEndsTheCall) {
    // One step of 5 takes the 4 minutes to 0, and the call ends within the same wait.
    Session.timeLimit = 4;
    Press(KeyLeft, Shift);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(Row(2).find("Your time limit has expired"), std::string::npos) << Row(2);
}

TEST_F(Hotkey, ChangesOffThePageAreNotDrawn) {
    ShowBarPage(1);
    // The level and the minutes stand on page 2, so with page 1 showing, neither key may alter
    // these rows.
    const std::string row1 = Row(1), row2 = Row(2);
    Press(PgUp, Shift);
    Press(KeyUp, Shift);
    EXPECT_EQ(Row(1), row1);
    EXPECT_EQ(Row(2), row2);
}

TEST_F(Hotkey, TheShiftKeysWithoutShiftReachTheDoor) {
    struct Case {
        uint16_t key;
        uint8_t code;
    };
    // The door gets 128 plus the scan code: Ins has 0x52 = 82, which gives 210, and PgUp has 0x49
    // = 73, which gives 201.
    for (const Case c : {Case{KeyUp, 200}, Case{KeyDown, 208}, Case{KeyLeft, 203}, Case{KeyRight, 205},
                         Case{KeyHome, 199}, Case{KeyEnd, 207}, Case{PgUp, 201}, Case{PgDn, 209}, Case{Ins, 210},
                         Case{KeyDel, 211}}) {
        keys->Key(c.key);
        uint8_t got = 0;
        Run([&] { got = WaitForKey(); });
        EXPECT_EQ(got, c.code);
    }
    // Without Shift the keys must not act as commands too: no minute is added or taken, and no
    // click sounds.
    EXPECT_EQ(Session.timeLimit, 30);
    EXPECT_TRUE(sound->tones.empty());
}

TEST_F(Hotkey, FunctionKeysSelectPagesAndF10WithTheBarOffDoesNothing) {
    // The text stands where the bar would be drawn, so it shows whether F10 touched the rows.
    WriteText("door text");
    EXPECT_EQ(Press(F(10)), 'z');
    EXPECT_EQ(Row(1), "door text");
    EXPECT_FALSE(Bar().barOn);
    EXPECT_EQ(Press(F(5)), 'z');
    EXPECT_EQ(Row(1).substr(0, 9), " Alt: [C]");
    EXPECT_EQ(Bar().barPage, 5);
    EXPECT_EQ(Press(F(10)), 'z');
    EXPECT_FALSE(Bar().barOn);
}

TEST_F(Hotkey, ShiftInsTogglesVipWithItsMarkOnPageOne) {
    ShowBarPage(1);
    Press(Ins, Shift);
    EXPECT_TRUE(DoorInfo.Flag(di::vip));
    EXPECT_EQ(Cells(77, 1, 3), "[\x04]");
    // The mark has a colour of its own; once it is cleared, the cell goes back to the bar's text
    // colour.
    EXPECT_EQ(AttrAt(78, 1), BarAttribute(VipMarkColour, Session.BarBackground));
    Press(Ins, Shift);
    EXPECT_FALSE(DoorInfo.Flag(di::vip));
    EXPECT_EQ(Cells(77, 1, 3), "[ ]");
    EXPECT_EQ(AttrAt(78, 1), BarAttribute(Session.BarTextColor, Session.BarBackground));
    // Starts counts only the entries of 200 Hz, not the 0 Hz that ends each click.
    EXPECT_EQ(sound->Starts(200).size(), 2u) << "a click each time";
}

TEST_F(Hotkey, ShiftDelTogglesKillUserWithASweepOfTwoSeconds) {
    ShowBarPage(2);
    Press(KeyDel, Shift);
    EXPECT_TRUE(DoorInfo.Flag(di::killUser));
    EXPECT_EQ(Cells(61, 2, 3), "[\x04]");
    EXPECT_EQ(AttrAt(62, 2), BarAttribute(AlertMarkColour, Session.BarBackground));
    auto down = Relative(sound->tones);
    // From 4000 down to 2000, both included, makes 2001 tones, and the closing 0 makes 2002. Entry
    // n therefore sounds at n milliseconds with 4000 - n Hz.
    ASSERT_EQ(down.size(), 2002u);
    EXPECT_EQ(down.front(), (std::pair<uint16_t, int64_t>{4000, 0})) << "setting it sweeps down";
    EXPECT_EQ(down[1000], (std::pair<uint16_t, int64_t>{3000, 1000})) << "1 Hz a millisecond";
    EXPECT_EQ(down[2000], (std::pair<uint16_t, int64_t>{2000, 2000}));
    EXPECT_EQ(down.back().first, 0) << "then silence";

    // Relative measures from the first tone in the log, so the first sweep has to go before the
    // second is compared.
    sound->tones.clear();
    Press(KeyDel, Shift);
    EXPECT_FALSE(DoorInfo.Flag(di::killUser));
    EXPECT_EQ(Cells(61, 2, 3), "[ ]");
    const auto up = Relative(sound->tones);
    ASSERT_EQ(up.size(), 2002u);
    EXPECT_EQ(up.front().first, 2000) << "clearing it sweeps up";
    EXPECT_EQ(up[2000].first, 4000);
    EXPECT_EQ(up.back().first, 0);
}

TEST_F(Hotkey, ShiftHomeRingsTheCallersBellAndTheLocalOneUnlessQuiet) {
    Press(KeyHome, Shift);
    EXPECT_EQ(sound->Starts(400).size(), 1u);
    Session.quietLocal = true;
    Press(KeyHome, Shift);
    // The log was not cleared, so a count still at 1 means the second press added no local beep.
    EXPECT_EQ(sound->Starts(400).size(), 1u);
}

// The sysop's terminal has only its bell for the speaker's tones: with -Q
// the clicks and the sweep are silent too, and take their time all the same.
TEST_F(Hotkey, WithQTheKeysMakeNoSound) {
    Session.quietLocal = true;
    const int64_t before = machine->NowMs();
    // Together these keys cover the click, the sweep and the bell.
    for (const uint16_t key : {KeyUp, PgUp, Ins, KeyDel, KeyHome}) Press(key, Shift);
    // Entries of 0 Hz are allowed, since they only switch the tone off.
    EXPECT_TRUE(std::all_of(sound->tones.begin(), sound->tones.end(), [](const auto& t) { return t.hz == 0; }));
    EXPECT_TRUE(sound->bells.empty());
    EXPECT_TRUE(DoorInfo.Flag(di::killUser));
    EXPECT_GE(machine->NowMs() - before, 2000) << "the sweep's two seconds";
}

TEST_F(Hotkey, ShiftEndSwitchesTheScreenRows) {
    Press(KeyEnd, Shift);
    EXPECT_EQ(pc::crt::ScreenRows(), 50);
    // The same key goes both ways, so the second press must bring back 25 rows.
    Press(KeyEnd, Shift);
    EXPECT_EQ(pc::crt::ScreenRows(), 25);
}

TEST_F(Hotkey, AltSClearsTheScreen) {
    WriteText("some text\r\nmore");
    EXPECT_EQ(Press(AltS), 'z');
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(2), "");
    // The cursor must go back up as well, or the door's next text would start below the top of the
    // empty screen.
    EXPECT_EQ(pc::crt::WhereY(), 1);
}

TEST_F(Hotkey, AltGSendsEightToTwentyTwoRandomCharacters) {
    std::set<size_t> counts;
    // One press could not show that the count varies. There are 15 possible lengths, 8 to 22, and
    // asking for only four different ones in 40 presses leaves little room for a chance failure.
    for (int i = 0; i < 40; ++i) {
        // Each press needs an empty first row, or the characters of the last one would be counted
        // too.
        pc::crt::ClrScr();
        Press(AltG);
        const std::string shown = Row(1);
        EXPECT_GE(shown.size(), 8u);
        EXPECT_LE(shown.size(), 22u);
        for (const char ch : shown) {
            // The lowest code is 33, so no blank is sent and the length of the row is the number
            // of characters.
            EXPECT_GE(static_cast<uint8_t>(ch), 33);
            EXPECT_LE(static_cast<uint8_t>(ch), 254);
        }
        counts.insert(shown.size());
    }
    EXPECT_GT(counts.size(), 3u) << "the count varies";
}

TEST_F(Hotkey, AltZNeverReachesTheDoor) {
    // Whether the send-file command prompts (and takes the Esc) or not yet.
    keys->Key(AltZ);
    keys->Key(kittest::KeyEsc);
    keys->Key('z');
    uint8_t got = 0;
    EXPECT_EQ(Run([&] { got = WaitForKey(); }), 0);
    EXPECT_NE(got, KeyAltZ);
    // With a prompt the Esc is used up there and the z arrives; without one the Esc arrives first.
    EXPECT_TRUE(got == KeyEscape || got == 'z') << int(got);
}

TEST_F(Hotkey, AltQThrowsTheCallerOutWithACountdownAndExitCode1) {
    // The name completes the standby line expected in row 3.
    HostConfig.SetStr(hostconfig::boardName, "The Board");
    WriteText("menu");
    Press(AltQ);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(Row(1), "") << "cleared, then a line with the BEL";
    EXPECT_EQ(Row(2), "The Sysop is throwing you uut of the door!");
    EXPECT_EQ(Row(3), "Standby as control returns to The Board");
    EXPECT_EQ(Row(4), "5 4 3 2 1 Poff!");
    EXPECT_GE(Elapsed(), 1000) << "five steps of 200 ms";
    EXPECT_LT(Elapsed(), 2000);
}

TEST_F(Hotkey, AltHHangsUpWithExitCode0) {
    Press(AltH);
    EXPECT_EQ(exitCode, 0);
    // There is no countdown here, while Alt-Q takes at least 1000 ms.
    EXPECT_LT(Elapsed(), 100);
}

TEST_F(Hotkey, AltLShowsTheLockoutScreenAndWritesLevel0Back) {
    DoorInfoRecord d;
    d.SetStr(di::userName, "John Doe");
    d.SetNum(di::securityLevel, 110);
    d.SetNum(di::localLogin, 1);
    d.SetNum(di::minutesRemaining, 30);
    // KitStart takes the call from the host's record, so the level and the name must be in the
    // file and not just in DoorInfo.
    WriteHostRecords(d);
    WriteFile("LOCKOUT.ASC", "YOU ARE LOCKED OUT\r\n");
    keys->Key(AltL);
    keys->Key('z');
    uint8_t got = 0;
    const int code = Run([&] {
        KitStart();
        got = WaitForKey();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, 0) << "the wait never returned";
    EXPECT_EQ(Row(1), "YOU ARE LOCKED OUT");
    const std::string back = ReadFile("MRVDOOR.DA0");
    // The size is checked before the copy, which writes as many bytes as the file has; a longer
    // one would run past the end of the record.
    ASSERT_EQ(back.size(), DoorInfoRecord::Size);
    std::copy(back.begin(), back.end(), d.bytes.begin());
    EXPECT_EQ(d.Num(di::securityLevel), 0);
    // Only the level is changed by the lockout; the time left goes back as it came.
    EXPECT_EQ(d.Num(di::minutesRemaining), 30);
}

TEST_F(Hotkey, TheSysopsChangesReachTheRecordWrittenBack) {
    DoorInfoRecord d;
    d.SetNum(di::securityLevel, 50);
    d.SetNum(di::localLogin, 1);
    d.SetNum(di::minutesRemaining, 30);
    WriteHostRecords(d);
    // All five keys are queued before the start and handled in order within one wait. Alt-Q has to
    // be the last, because it ends the program and so brings about the writing of the record.
    keys->Key(PgUp, Shift);
    keys->Key(Ins, Shift);
    keys->Key(KeyDel, Shift);
    keys->Key(KeyRight, Shift);
    keys->Key(AltQ);
    EXPECT_EQ(Run([] {
                  KitStart();
                  WaitForKey();
              }),
              1);
    const std::string back = ReadFile("MRVDOOR.DA0");
    std::copy(back.begin(), back.end(), d.bytes.begin());
    // One step each: 50 + 5 = 55 here, and 30 + 5 = 35 for the minutes. The sweep and the
    // countdown take about three seconds of the test clock, which must not cost a whole minute.
    EXPECT_EQ(d.Num(di::securityLevel), 55);
    EXPECT_TRUE(d.Flag(di::vip));
    EXPECT_TRUE(d.Flag(di::killUser));
    EXPECT_EQ(d.Num(di::minutesRemaining), 35);
}

}  // namespace
}  // namespace session
