#include "session/watchdog.h"

#include <algorithm>
#include <string>

#include "comm/tick_timer.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "screen/format.h"
#include "session/caller_line.h"
#include "session/hotkeys.h"
#include "session/host_records.h"
#include "session/local_console.h"
#include "session/output.h"
#include "session/session.h"
#include "session/show_file.h"

namespace session {

WatchdogState watchdog;

namespace {

// The caller's screen and the console are 80 columns wide.
constexpr size_t ScreenColumns = 80;

std::string CursorLeft(size_t columns) { return std::string{Esc} + "[" + std::to_string(columns) + "D"; }

// On the row above the cursor, from the cursor's column, and back. A
// warning that would reach the last column starts further left instead:
// written into the last column it would wrap onto the cursor's row (the
// prompt) and leave the cursor a row lower.
void WriteWarning(const std::string& warning) {
    const size_t column = pc::crt::WhereX();
    const std::string text = warning.substr(0, ScreenColumns - 1);
    const size_t from = std::min(column, ScreenColumns - text.size());
    WriteText(std::string{Esc} + "[1A");
    WriteText("\a\a");
    std::string s = from < column ? CursorLeft(column - from) : std::string();
    s += text + Esc + "[1B";
    if (from + text.size() > column) s += CursorLeft(from + text.size() - column);
    WriteText(s);
}

[[noreturn]] void TimeExpired() {
    SetColour(7, 0);
    NewLine();
    WriteText("Your time limit has expired, please call back tomorrow.");
    HangUpAndExit();
}

[[noreturn]] void InactivityEnd() {
    ShowFile(HostConfig.Str(hostconfig::screenDir) + "TIMEOUT", false);
    NewLine();
    Session.pipeCodes = true;
    WriteText("|07Vornix: Inactivity occured at " + screen::TimeStr('E'));
    WriteText(" on " + screen::DateStr('L') + ".");
    HangUpAndExit();
}

constexpr int32_t MinutesPerDay = 24 * 60;

// The reading's minute on one count that runs on over midnight.
int64_t MinutesSinceEpoch(const pc::DateTime& t) {
    pc::DateTime minute = t;
    minute.second = minute.hundredths = 0;
    return pc::MakeLocalMs(minute) / 60'000;
}

}  // namespace

uint8_t ExtendedKeyCode(uint8_t scan) {
    if (scan == 0x0F || (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
        (scan >= 0x2C && scan <= 0x32) || (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) ||
        scan == 0x4B || scan == 0x4D || (scan >= 0x4F && scan <= 0x7F))
        return static_cast<uint8_t>(scan + 0x80);
    if (scan >= 0x80 && scan <= 0x8C) return static_cast<uint8_t>(scan + 6);
    return scan;
}

bool LocalKeyPending() {
    pc::Registers r;
    r.setAh(0x01);
    pc::Machine::Current().Intr(0x16, r);
    return !r.zero();
}

uint16_t ReadKeystroke() {
    pc::Registers r;
    r.setAh(0x00);
    pc::Machine::Current().Intr(0x16, r);
    return r.ax;
}

uint8_t ReadLocalKey() {
    const uint16_t keystroke = ReadKeystroke();
    const auto ch = static_cast<uint8_t>(keystroke);
    if (ch != 0) return ch;
    return ExtendedKeyCode(static_cast<uint8_t>(keystroke >> 8));
}

uint8_t ReadCallerChar() { return CallerReadChar(); }

void GiveUpTimeSlice() {
    pc::Machine& m = pc::Machine::Current();
    pc::Registers r;
    r.ax = 0x1000;
    m.Intr(0x15, r);
    r = {};
    r.ax = 0x1680;
    m.Intr(0x2F, r);
}

void FlushInput() {
    while (LocalKeyPending()) ReadLocalKey();
    if (!Session.localMode) CallerPurgeInput();
}

int32_t TimeLeft() {
    const pc::DateTime now = pc::dos::GetDateTime();
    watchdog.currentHour = now.hour;
    watchdog.currentMinute = now.minute;
    const int64_t reading = MinutesSinceEpoch(now);
    CallMinutes& call = watchdog.call;
    if (!call.counting || call.startHour != Session.startHour || call.startMinute != Session.startMinute) {
        // The first reading has only the start's time of day to go by: a
        // clock earlier than it has gone round midnight once.
        int32_t used = (int32_t{now.hour} - Session.startHour) * 60 + now.minute - Session.startMinute;
        if (used < 0) used += MinutesPerDay;
        call = {true, Session.startHour, Session.startMinute, reading, used};
    } else {
        if (reading > call.lastReading) call.used += static_cast<int32_t>(reading - call.lastReading);
        call.lastReading = reading;
    }
    return int32_t{Session.timeLimit} - call.used;
}

bool TimeLimitEnforced() { return Session.timeLimitOn && Session.doorInfoLoaded; }

uint8_t WaitForKey() {
    for (;;) {
        uint8_t key = 0;
        Session.lastKeyFromCaller = true;
        comm::TickTimer inactivityTimer;
        comm::StartTimerSecs(inactivityTimer, InactivityTimeout);
        bool inactivityWarned = false;
        for (;;) {
            if (Session.carrierCheck && !CallerCarrier()) CarrierLost();
            bool readSomething = false;
            if (LocalKeyPending()) {
                key = ReadLocalKey();
                readSomething = true;
                Session.lastKeyFromCaller = false;
                if (HandleSysopKey(key)) break;  // a handled hotkey starts the wait over
            } else if (!Session.localMode && CallerInputReady()) {
                key = ReadCallerChar();
                readSomething = true;  // a NUL too: more may be waiting behind it
            }
            // The slice is given away only in a pass that read nothing: it
            // sleeps until input or 50 ms, and a key just read (or the next
            // one already typed ahead) must not wait that long for its echo.
            if (!readSomething) GiveUpTimeSlice();
            const int32_t elapsed = comm::ElapsedSecs(inactivityTimer);
            if (elapsed >= InactivityWarning && !inactivityWarned) {
                inactivityWarned = true;
                WriteWarning("Warning: Inactivity timeout in " + std::to_string(InactivityTimeout - InactivityWarning) +
                             " sec.");
            }
            if (TimeLimitEnforced()) {
                const int32_t left = TimeLeft();
                // Expired once the count reaches 0 or below: the minute can
                // jump past 0, and the sysop may cut the limit below the
                // time already used.
                if (left <= 0) TimeExpired();
                if (left <= 2 && !watchdog.timeWarned) {
                    watchdog.timeWarned = true;
                    WriteWarning("Warning: Less then 2 minutes remaining for this call.");
                }
            }
            if (elapsed >= InactivityTimeout) InactivityEnd();
            if (key != 0) return key;
        }
    }
}

void HangUpAndExit() {
    if (!Session.localMode) HangUpCaller();
    pc::Halt(0);
}

}  // namespace session
