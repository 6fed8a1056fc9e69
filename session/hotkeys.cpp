#include "session/hotkeys.h"

#include <algorithm>
#include <string>

#include "comm/tick_timer.h"
#include "pc/console.h"
#include "pc/runtime.h"
#include "screen/format.h"
#include "session/chat.h"
#include "session/host_records.h"
#include "session/input.h"
#include "session/output.h"
#include "session/session.h"
#include "session/show_file.h"
#include "session/status_bar.h"
#include "session/sysop_commands.h"
#include "session/type_file.h"
#include "session/watchdog.h"

namespace session {
namespace {

namespace crt = pc::crt;
namespace di = doorinfo;

constexpr uint16_t SweepLowHz = 2000, SweepHighHz = 4000;

bool BarShowsPage(uint8_t page) { return Bar().barOn && Bar().barPage == page; }

// The speaker, silent with -Q: the sysop's terminal sounds any tone as its
// bell. The tones take their time all the same.
void Speaker(uint16_t hz) {
    if (!Session.quietLocal) crt::Sound(hz);
}

void ToggleVip() {
    const bool set = !DoorInfo.Flag(di::vip);
    DoorInfo.SetNum(di::vip, set ? 1 : 0);
    if (BarShowsPage(1)) DrawBarMark(set, VipMarkColour, 78, 1);
    Click();
}

// Clearing the flag sweeps up, setting it sweeps down: 1 Hz a millisecond.
void ToggleKillUser() {
    const bool wasSet = DoorInfo.Flag(di::killUser);
    DoorInfo.SetNum(di::killUser, wasSet ? 0 : 1);
    if (wasSet)
        for (uint16_t hz = SweepLowHz; hz <= SweepHighHz; ++hz) {
            Speaker(hz);
            crt::Delay(1);
        }
    else
        for (uint16_t hz = SweepHighHz; hz >= SweepLowHz; --hz) {
            Speaker(hz);
            crt::Delay(1);
        }
    crt::NoSound();
    if (BarShowsPage(2)) DrawBarMark(!wasSet, AlertMarkColour, KillUserMarkColumn(), 2);
}

void SetSecurityLevel(uint16_t level) {
    DoorInfo.SetNum(di::securityLevel, level);
    if (BarShowsPage(2)) ShowCountersField(1, level);
    Click();
}

// Up by `step` to at most `max`, or to what it was when that was more.
constexpr uint32_t RaisedTo(uint32_t value, uint32_t step, uint32_t max) {
    return std::min(value + step, std::max(value, max));
}

void RaiseSecurityLevel() {
    const auto level = static_cast<uint32_t>(DoorInfo.Num(di::securityLevel));
    SetSecurityLevel(static_cast<uint16_t>(RaisedTo(level, 5, MaxSecurityLevel)));
}

// In 16-bit unsigned arithmetic, so a level that would go below 0 wraps
// above 255 and becomes 0.
void LowerSecurityLevel() {
    const auto level = static_cast<uint16_t>(DoorInfo.Num(di::securityLevel) - 5);
    SetSecurityLevel(level > MaxSecurityLevel ? 0 : level);
}

// The time allowed, not the time used, moves; the bar shows minutes left.
void SetTimeLimit(uint32_t limit) {
    Session.timeLimit = static_cast<uint16_t>(limit);
    if (BarShowsPage(2)) ShowCountersField(2, TimeLeft());
    Click();
}

void RaiseTimeLimit(uint32_t step) { SetTimeLimit(RaisedTo(Session.timeLimit, step, MaxTimeLimit)); }

void LowerTimeLimit(uint32_t step) { SetTimeLimit(Session.timeLimit - std::min<uint32_t>(Session.timeLimit, step)); }

void Chat() {
    Hotkeys& state = pc::Machine::Current().Get<Hotkeys>();
    // Alt-C inside a chat would start a second one that a single Esc does
    // not end; it is taken and ignored instead.
    if (state.inChat) return;
    struct InChat {
        Hotkeys& s;
        explicit InChat(Hotkeys& h) : s(h) { s.inChat = true; }
        ~InChat() { s.inChat = false; }
    } guard(state);
    SysopChat();
}

[[noreturn]] void ThrowOut() {
    SetColour(15, 0);
    ClearScreen();
    WriteLine("\a");
    WriteLine("The Sysop is throwing you uut of the door!");
    WriteLine("Standby as control returns to " + HostConfig.Str(hostconfig::boardName));
    for (int n = 5; n >= 1; --n) {
        WriteText(std::to_string(n) + " ");
        comm::DelayMs(200);
    }
    WriteText("Poff!");
    pc::Halt(1);
}

void SendGarbage() {
    std::mt19937& random = pc::Machine::Current().Get<Hotkeys>().random;
    const int count = std::uniform_int_distribution<int>(8, 22)(random);
    std::uniform_int_distribution<int> character(33, 254);
    for (int i = 0; i < count; ++i) WriteText(std::string(1, static_cast<char>(character(random))));
}

[[noreturn]] void LockOut() {
    DoorInfo.SetNum(di::securityLevel, 0);
    ShowFile(HostConfig.Str(hostconfig::screenDir) + "LOCKOUT", false);
    HangUpAndExit();
}

// The keys that mean something only with Shift held; false for any other.
bool HandleShiftKey(uint8_t key) {
    switch (key) {
        case KeyIns: ToggleVip(); return true;
        case KeyDel: ToggleKillUser(); return true;
        case KeyHome: WriteText("\a"); return true;
        case KeyEnd: ToggleScreenLines(); return true;
        case KeyPgUp: RaiseSecurityLevel(); return true;
        case KeyPgDn: LowerSecurityLevel(); return true;
        case KeyUp: RaiseTimeLimit(1); return true;
        case KeyDown: LowerTimeLimit(1); return true;
        case KeyRight: RaiseTimeLimit(5); return true;
        case KeyLeft: LowerTimeLimit(5); return true;
        default: return false;
    }
}

}  // namespace

Hotkeys::Hotkeys(pc::Machine& m) : random(static_cast<std::mt19937::result_type>(m.NowMs())) {}

void Click() {
    Speaker(200);
    crt::Delay(5);
    crt::NoSound();
}

bool HandleSysopKey(uint8_t key) {
    if (key >= KeyF1 && key <= KeyF10) {
        ShowBarPage(static_cast<uint8_t>(key - KeyF1 + 1));
        return true;
    }
    if (screen::ShiftPressed() && HandleShiftKey(key)) return true;
    switch (key) {
        case KeyAltC: Chat(); return true;
        case KeyAltQ: ThrowOut();
        case KeyAltH: HangUpAndExit();
        case KeyAltG: SendGarbage(); return true;
        case KeyAltT: TypeFileCommand(); return true;
        case KeyAltS: ClearScreen(); return true;
        case KeyAltJ: ShellCommand(); return true;
        case KeyAltZ: SendFileCommand(); return true;
        case KeyAltL: LockOut();
        default: return false;
    }
}

}  // namespace session
