/*
 * Runs waits for a key against a simulated clock and checks when the watchdog warns, ends the call
 * or leaves it alone. Keys are queued beforehand, typed ahead through `keys` or due at a set time
 * through `timed`; Run then executes a lambda as the door and returns its exit code, after which
 * the tests read screen rows, beep times and elapsed milliseconds. The time limit is counted by
 * TimeLeft in clock minutes from CallWithMinutes on. It carries state from one reading to the
 * next, so the order of clock changes and readings matters.
 */
#include <gtest/gtest.h>

#include <regex>

#include "session/hotkeys_fixture.h"
#include "session/output.h"
#include "session/watchdog.h"
#include "support/case_name.h"

namespace session {
namespace {

using namespace sysoptest;
using kittest::KeyUp;

constexpr const char* InactivityWarningText = "Warning: Inactivity timeout in 60 sec.";
constexpr const char* TimeWarningText = "Warning: Less then 2 minutes remaining for this call.";
constexpr const char* ExpiredText = "Your time limit has expired, please call back tomorrow.";

class Watchdog : public SysopFixture {
protected:
    // The first row (1-based) whose text contains `text`, or 0.
    int RowWith(const std::string& text) const {
        for (int r = 1; r <= 25; ++r)
            if (Row(r).find(text) != std::string::npos) return r;
        return 0;
    }
    // Each warning rings twice: the local beep starts with 400 Hz.
    std::vector<int64_t> BeepSecs() const {
        std::vector<int64_t> s;
        // The division drops the fraction, so 119 stands for a beep anywhere in the second before
        // 120. One warning adds two entries.
        for (int64_t at : sound->Starts(400)) s.push_back((at - start) / 1000);
        return s;
    }
};

TEST_F(Watchdog, AnIdleWaitWarnsOnceAt120SecondsAndEndsTheCallAt180) {
    // The file has to exist before the run, as it is shown when the call ends.
    WriteFile("TIMEOUT.ASC", "TIMEOUT SCREEN\r\n");
    const int code = Run([] {
        GotoXY(10, 5);
        WaitForKey();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(BeepSecs(), (std::vector<int64_t>{119, 119})) << "two BELs, once, as the 120 s count is reached";
    EXPECT_EQ(Cells(10, 4, 38), InactivityWarningText) << "one row above the cursor, from its column";
    EXPECT_GE(Elapsed(), 179'000);
    EXPECT_LT(Elapsed(), 180'100);
    const int line = RowWith("Vornix: Inactivity");
    ASSERT_GT(line, 0) << Row(5) << "\n" << Row(6) << "\n" << Row(7);
    EXPECT_GT(line, RowWith("TIMEOUT SCREEN")) << "the TIMEOUT screen comes first";
    // The call ends right around 180 s after 10:00, so the time printed may be 10:02:59 or
    // 10:03:00, and the pattern accepts both minutes.
    EXPECT_TRUE(std::regex_match(Row(line), std::regex("Vornix: Inactivity occured at 10:0[23]:[0-9][0-9] on "
                                                       "Monday December 21, 2026\\.")))
        << Row(line);
}

TEST_F(Watchdog, TheWarningLeavesTheCursorWhereItStood) {
    // 130 s lies between the warning at 120 and the end of the call at 180, so the wait returns a
    // key with the warning already on the screen.
    timed->At(AtSecs(130), 'x');
    uint8_t key = 0;
    uint8_t x = 0, y = 0;
    Run([&] {
        GotoXY(10, 5);
        WriteText("abc");
        key = WaitForKey();
        x = pc::crt::WhereX();
        y = pc::crt::WhereY();
    });
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(Cells(13, 4, 38), InactivityWarningText);
    EXPECT_EQ(Row(5), std::string(9, ' ') + "abc") << "the row of the cursor is untouched";
    EXPECT_EQ(BeepSecs().size(), 2u);
}

// A warning goes on the row above the cursor; one that would run past the
// last column starts further left instead of wrapping onto the cursor's
// row, so the prompt there and the cursor stay as they were.
struct WarningCase {
    const char* name;
    bool inactivity;  // else the two-minute warning
    uint8_t column;   // of the cursor, on row 18 after the prompt
    uint8_t from;     // the warning's first column on row 17
};

// GoogleTest finds this overload by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class WarningPlace : public Watchdog, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(WarningPlace, KeepsThePromptRowAndTheCursor) {
    const WarningCase& c = GetParam();
    const std::string text = c.inactivity ? InactivityWarningText : TimeWarningText;
    // The inactivity warning needs a wait of about 120 s, so the key that ends it comes at 125.
    // The two-minute warning is due as soon as the call has two minutes left, and the key typed
    // ahead below is enough to end that wait.
    if (c.inactivity)
        timed->At(AtSecs(125), 'x');
    else
        CallWithMinutes(2);
    keys->Key('x');
    // One character fewer than the column leaves the cursor exactly there: 79 characters for
    // column 80.
    const std::string prompt = std::string(c.column - 1u, '>');
    uint8_t x = 0, y = 0;
    Run([&] {
        GotoXY(1, 17);
        // A full row of dots shows which cells the warning overwrote and that the rest were left
        // alone.
        WriteText(std::string(80, '.'));
        GotoXY(1, 18);
        WriteText(prompt);
        if (c.inactivity) WaitForKey();  // the key typed ahead
        WaitForKey();
        x = pc::crt::WhereX();
        y = pc::crt::WhereY();
    });
    // A warning that has to move left ends in column 79: 27 + 53 - 1 for the two-minute text and
    // 42 + 38 - 1 for the other. With `from` 27 the row is 26 dots, 53 characters of text and 1
    // dot.
    EXPECT_EQ(Row(17), std::string(c.from - 1u, '.') + text + std::string(80 - c.from + 1 - text.size(), '.'));
    EXPECT_EQ(Row(18), prompt);
    EXPECT_EQ(x, c.column);
    EXPECT_EQ(y, 18);
    EXPECT_EQ(Row(19), "");
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, WarningPlace,
    ::testing::Values(WarningCase{"two minutes where it fits", false, 10, 10},
                      WarningCase{"two minutes at the main prompt", false, 32, 27},
                      WarningCase{"two minutes reaching the last column", false, 28, 27},
                      WarningCase{"two minutes at the last column", false, 80, 27},
                      WarningCase{"inactivity where it fits", true, 42, 42},
                      WarningCase{"inactivity past column 42", true, 50, 42}),
    kittest::ByCaseName());

TEST_F(Watchdog, AHandledHotkeyStartsTheCountOverAndTheWarningComesAgain) {
    timed->At(AtSecs(150), F(10));  // handled, and with the bar off it shows nothing
    const int code = Run([] {
        GotoXY(1, 10);
        WaitForKey();
    });
    EXPECT_EQ(code, 0);
    const auto beeps = BeepSecs();
    ASSERT_EQ(beeps.size(), 4u);
    // The hotkey at 150 s sets the idle count back to zero, so the second warning comes at 150 +
    // 119 and the call ends at 150 + 180 = 330 s.
    EXPECT_EQ(beeps[0], 119);
    EXPECT_EQ(beeps[2], 269) << "120 s after the hotkey";
    EXPECT_GE(Elapsed(), 329'000);
    EXPECT_LT(Elapsed(), 330'100);
}

TEST_F(Watchdog, ALocalKeyThatIsNoHotkeyIsReturnedAndMarkedAsLocal) {
    timed->At(AtSecs(1), F(10));
    timed->At(AtSecs(2), KeyUp);  // Up without Shift is the door's
    timed->At(AtSecs(3), 'a');
    std::vector<uint8_t> got;
    Run([&] {
        got.push_back(WaitForKey());
        got.push_back(WaitForKey());
    });
    // F10 is used up by the bar and never returned. Up arrives as 128 plus its scan code 72, which
    // is 200.
    EXPECT_EQ(got, (std::vector<uint8_t>{200, 'a'}));
    EXPECT_FALSE(Session.lastKeyFromCaller);
}

TEST_F(Watchdog, AKeyIsReturnedWithoutSleepingOutTheTimeSlice) {
    keys->Text("ab");
    std::vector<int64_t> at;
    Run([&] {
        for (int i = 0; i < 2; ++i) {
            WaitForKey();
            at.push_back(Elapsed());
        }
    });
    EXPECT_EQ(at, (std::vector<int64_t>{0, 0})) << "keys already typed come back at once";
}

// One start, one limit and one later reading. `left` is 32 bits wide because it has to hold both
// negative counts and values up to 65535.
struct TimeLeftCase {
    const char* name;
    pc::DateTime start;
    uint16_t limit;
    pc::DateTime now;
    int32_t left;
};

void PrintTo(const TimeLeftCase& c, std::ostream* os) { *os << c.name; }

class TimeLeftCount : public SysopFixture, public ::testing::WithParamInterface<TimeLeftCase> {};

TEST_P(TimeLeftCount, CountsWholeMinutesOfTheClock) {
    const TimeLeftCase& c = GetParam();
    // The clock has to be set before CallWithMinutes, which takes the start of the call from it.
    clock->Set(c.start);
    CallWithMinutes(c.limit);
    clock->Set(c.now);
    EXPECT_EQ(TimeLeft(), c.left);
}

// Seconds do not count, only the change of hour and minute: 10:59:50 to 11:00:00 uses one minute,
// 10:00:00 to 10:00:59 none. Over midnight a day is added: 22:30 to 00:10 is 100 minutes, so 120
// leaves 20.
INSTANTIATE_TEST_SUITE_P(
    Watchdog, TimeLeftCount,
    ::testing::Values(
        TimeLeftCase{"the count drops as the minute changes", {2026, 12, 21, 1, 10, 59, 50, 0}, 30,
                     {2026, 12, 21, 1, 11, 0, 0, 0}, 29},
        TimeLeftCase{"not 60 seconds after the start", {2026, 12, 21, 1, 10, 0, 0, 0}, 30,
                     {2026, 12, 21, 1, 10, 0, 59, 0}, 30},
        TimeLeftCase{"past midnight from hour 23", {2026, 12, 21, 1, 23, 50, 0, 0}, 30,
                     {2026, 12, 22, 2, 0, 10, 0, 0}, 10},
        TimeLeftCase{"past midnight from hour 22", {2026, 12, 21, 1, 22, 30, 0, 0}, 120,
                     {2026, 12, 22, 2, 0, 10, 0, 0}, 20},
        TimeLeftCase{"past midnight from hour 21", {2026, 12, 21, 1, 21, 0, 0, 0}, 240,
                     {2026, 12, 22, 2, 0, 30, 0, 0}, 30},
        TimeLeftCase{"time used beyond the limit counts below zero", {2026, 12, 21, 1, 10, 0, 0, 0}, 5,
                     {2026, 12, 21, 1, 10, 9, 0, 0}, -4},
        TimeLeftCase{"a limit beyond 16 signed bits", {2026, 12, 21, 1, 10, 0, 0, 0}, 40000,
                     {2026, 12, 21, 1, 10, 10, 0, 0}, 39990},
        TimeLeftCase{"the largest limit", {2026, 12, 21, 1, 10, 0, 0, 0}, 65535, {2026, 12, 21, 1, 20, 0, 0, 0},
                     64935}),
    kittest::ByCaseName());

// The clock read again and again during a call, as the waits do: only a
// real midnight (the date moving on) adds a day; a clock put back, by a
// correction or the end of summer time, costs the caller nothing and gives
// nothing either.
struct ClockReading {
    pc::DateTime now;
    int32_t left;
};

struct ClockStepCase {
    const char* name;
    pc::DateTime start;
    uint16_t limit;
    // Taken in order within a single call; an expected value depends on the readings before it.
    std::vector<ClockReading> readings;
};

void PrintTo(const ClockStepCase& c, std::ostream* os) { *os << c.name; }

class TimeLeftAsTheClockMoves : public SysopFixture, public ::testing::WithParamInterface<ClockStepCase> {};

TEST_P(TimeLeftAsTheClockMoves, CountsOnlyTheMinutesThatWentBy) {
    const ClockStepCase& c = GetParam();
    clock->Set(c.start);
    CallWithMinutes(c.limit);
    for (const ClockReading& r : c.readings) {
        clock->Set(r.now);
        EXPECT_EQ(TimeLeft(), r.left) << int(r.now.day) << " " << int(r.now.hour) << ":" << int(r.now.minute);
    }
}

// When the clock goes back, the minutes used so far are kept and counting goes on from the new
// time. From 00:05 with 30 minutes, 00:10 leaves 25, 23:58 the day before still leaves 25, and
// 00:01 is three minutes later, leaving 22.
INSTANTIATE_TEST_SUITE_P(
    Watchdog, TimeLeftAsTheClockMoves,
    ::testing::Values(
        ClockStepCase{"a clock put back an hour",
                      {2026, 12, 21, 1, 10, 0, 0, 0},
                      30,
                      {{{2026, 12, 21, 1, 10, 5, 0, 0}, 25},
                       {{2026, 12, 21, 1, 9, 5, 0, 0}, 25},
                       {{2026, 12, 21, 1, 9, 7, 0, 0}, 23}}},
        ClockStepCase{"a clock put back over midnight",
                      {2026, 12, 22, 2, 0, 5, 0, 0},
                      30,
                      {{{2026, 12, 22, 2, 0, 10, 0, 0}, 25},
                       {{2026, 12, 21, 1, 23, 58, 0, 0}, 25},
                       {{2026, 12, 22, 2, 0, 1, 0, 0}, 22}}},
        ClockStepCase{"a real midnight between two readings",
                      {2026, 12, 21, 1, 23, 50, 0, 0},
                      30,
                      {{{2026, 12, 21, 1, 23, 55, 0, 0}, 25}, {{2026, 12, 22, 2, 0, 5, 0, 0}, 15}}},
        ClockStepCase{"a long call over midnight",
                      {2026, 12, 21, 1, 20, 0, 0, 0},
                      600,
                      {{{2026, 12, 21, 1, 22, 0, 0, 0}, 480}, {{2026, 12, 22, 2, 1, 0, 0, 0}, 300}}}),
    kittest::ByCaseName());

TEST_F(Watchdog, AClockPutBackDuringACallDoesNotEndIt) {
    CallWithMinutes(30);
    clock->Advance(5 * 60'000);
    // This reading also makes TimeLeft take note of the five minutes used; the step back to 9:05
    // is then measured from 10:05.
    EXPECT_EQ(TimeLeft(), 25);
    clock->Set(pc::DateTime{2026, 12, 21, 1, 9, 5, 0, 0});
    timed->At(machine->NowMs() + 1000, 'a');
    uint8_t key = 0;
    EXPECT_EQ(Run([&] { key = WaitForKey(); }), 0);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(Row(2), "") << "no expiry";
}

// A host's large limit (a day and more, 65535 for none) read from its file:
// the call runs, and the minutes left go back, not 0.
class LargeLimit : public SysopFixture, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(LargeLimit, RunsAndGoesBackLessTheMinutesUsed) {
    const uint16_t limit = GetParam();
    DoorInfoRecord d;
    d.SetNum(doorinfo::localLogin, 1);
    d.SetNum(doorinfo::minutesRemaining, limit);
    WriteHostRecords(d);
    // The minute changes once between 10:00:00 and 10:01:40, so exactly one minute is taken off
    // the limit.
    timed->At(AtSecs(100), 'a');  // at 10:01:40
    uint8_t key = 0;
    EXPECT_EQ(Start({}, [&] { key = WaitForKey(); }), 0);
    EXPECT_EQ(key, 'a');
    const std::string back = ReadFile("MRVDOOR.DA0");
    std::copy(back.begin(), back.end(), d.bytes.begin());
    EXPECT_EQ(d.Num(doorinfo::minutesRemaining), limit - 1u);
}

// 32768 is the first value that a signed 16-bit number cannot hold, and 65535 is the largest
// unsigned one.
INSTANTIATE_TEST_SUITE_P(Watchdog, LargeLimit, ::testing::Values(32768, 40000, 65535),
                         [](const ::testing::TestParamInfo<uint16_t>& p) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names.
                             return "limit_" + std::to_string(p.param);
                         });

TEST_F(Watchdog, WithoutDoorInformationTheCountIsMinusTheMinutesSinceMidnight) {
    clock->Set(pc::DateTime{2026, 12, 21, 1, 10, 0, 0, 0});
    EXPECT_FALSE(Session.doorInfoLoaded);
    // Limit and start are both zero here, so 10:00 counts as 600 minutes used. The count is below
    // zero, yet the call must not end, which is why the limit is not enforced.
    EXPECT_EQ(TimeLeft(), -600);
    EXPECT_FALSE(TimeLimitEnforced());
}

TEST_F(Watchdog, TheTwoMinuteWarningIsShownOnceEvenWhenTimeIsAdded) {
    // Two minutes are left at 10:01, which brings the warning at 60 s. The added minute makes the
    // limit 4, so two are left again at 10:02 without a second warning, and the call ends at
    // 10:04, after 240 s.
    CallWithMinutes(3);
    timed->At(AtSecs(70), 'a');             // 10:01:10, two minutes left
    timed->At(AtSecs(80), KeyUp, Shift);    // the sysop adds a minute
    timed->At(AtSecs(130), 'b');            // 10:02:10, two minutes left again
    std::vector<uint8_t> got;
    const int code = Run([&] {
        GotoXY(5, 10);
        got.push_back(WaitForKey());
        got.push_back(WaitForKey());
        WaitForKey();  // runs out at 10:04
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(BeepSecs(), (std::vector<int64_t>{60, 60})) << "once, when the minute turned";
    EXPECT_EQ(Cells(5, 9, 53), TimeWarningText);
    EXPECT_TRUE(watchdog.timeWarned);
    EXPECT_GE(Elapsed(), 240'000);
    EXPECT_LT(Elapsed(), 240'100);
    EXPECT_NE(Row(11).find(ExpiredText), std::string::npos) << Row(11);
}

TEST_F(Watchdog, TimeExpiresAtZeroAndBelow) {
    struct Case {
        int16_t limit;
        int minutesUsed;
    };
    // The counts are 0, 0, -7 and -1, so both the exact end and a limit already passed are
    // covered.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{3, 10}, Case{1, 2}}) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", used " << c.minutesUsed);
        // The cases share one screen. Clearing it puts the cursor on row 1, and the message, which
        // starts on a new line, then lands on row 2.
        pc::crt::ClrScr();
        clock->Set(pc::DateTime{2026, 12, 21, 1, 10, 0, 0, 0});
        CallWithMinutes(c.limit);
        clock->Advance(c.minutesUsed * 60'000);
        // Taken after the clock was moved on, so that only the time spent in the wait is measured.
        const int64_t before = machine->NowMs();
        EXPECT_EQ(Run([] { WaitForKey(); }), 0);
        EXPECT_LT(machine->NowMs() - before, 1000) << "ended in the wait's first pass";
        EXPECT_EQ(Row(2), ExpiredText);
    }
}

TEST_F(Watchdog, ANoLimitSessionKeepsRunningWhenTheCountIsZero) {
    // Without door information the count is 0 in the minute after midnight.
    clock->Set(pc::DateTime{2026, 12, 22, 2, 0, 0, 30, 0});
    timed->At(machine->NowMs() + 1000, 'a');
    uint8_t key = 0;
    EXPECT_EQ(Run([&] { key = WaitForKey(); }), 0);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(TimeLeft(), 0);

    // -T: the limit is not enforced even with door information.
    CallWithMinutes(1);
    // Four minutes past the limit, the wait still has to return the key.
    Session.timeLimitOn = false;
    clock->Advance(5 * 60'000);
    timed->At(machine->NowMs() + 1000, 'b');
    EXPECT_EQ(Run([&] { key = WaitForKey(); }), 0);
    EXPECT_EQ(key, 'b');
}

TEST_F(Watchdog, ACallPastMidnightRunsOutWhenItsMinutesAreUsed) {
    clock->Set(pc::DateTime{2026, 12, 21, 1, 22, 30, 0, 0});
    CallWithMinutes(120);
    // 119 minutes have gone since 22:30, which leaves one. The first wait gets its key after 5 s;
    // the second runs until the minute changes at 00:30, 30 s from here.
    clock->Set(pc::DateTime{2026, 12, 22, 2, 0, 29, 30, 0});
    timed->At(machine->NowMs() + 5000, 'a');
    uint8_t key = 0;
    const int64_t before = machine->NowMs();
    const int code = Run([&] {
        key = WaitForKey();
        WaitForKey();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(key, 'a') << "one minute was left at 00:29";
    EXPECT_GE(machine->NowMs() - before, 30'000) << "and it ran out at 00:30";
    EXPECT_LT(machine->NowMs() - before, 30'100);
    EXPECT_NE(RowWith(ExpiredText), 0);
}

}  // namespace
}  // namespace session
