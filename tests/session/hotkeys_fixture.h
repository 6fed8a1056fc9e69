// The sysop's side of a local call for the watchdog, status bar, hotkey and
// chat tests: keys pressed at given moments of the test clock, the tones
// and bells the console makes, and the call's door information.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pc/com_ports.h"
#include "pc/console.h"
#include "pc/frontend.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory_line.h"
#include "pc/runtime.h"
#include "session/host_records.h"
#include "session/session.h"
#include "session/session_fixture.h"
#include "session/startup.h"
#include "session/status_bar.h"
#include "session/watchdog.h"

namespace sysoptest {

// BIOS keystrokes of the sysop's keys (scan code high, character low).
inline constexpr uint16_t F(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }
inline constexpr uint16_t Ins = 0x5200, PgUp = 0x4900, PgDn = 0x5100;
inline constexpr uint16_t AltC = 0x2E00, AltQ = 0x1000, AltH = 0x2300, AltG = 0x2200, AltT = 0x1400,
                          AltS = 0x1F00, AltJ = 0x2400, AltZ = 0x2C00, AltL = 0x2600;
inline constexpr uint8_t Shift = pc::LeftShift;

// What the speaker and the bell did, with the test clock's time.
class SoundLog final : public pc::Frontend {
public:
    explicit SoundLog(pc::Machine& m) : m_(m) {}
    struct Sounded {
        int64_t atMs;
        uint16_t hz;
    };
    void Present(const pc::Machine&) override {}
    void Bell() override { bells.push_back(m_.NowMs()); }
    void Tone(uint16_t hz) override { tones.push_back({m_.NowMs(), hz}); }
    // Times at which a tone of hz started.
    std::vector<int64_t> Starts(uint16_t hz) const {
        std::vector<int64_t> at;
        for (const auto& t : tones)
            if (t.hz == hz) at.push_back(t.atMs);
        return at;
    }
    std::vector<Sounded> tones;
    std::vector<int64_t> bells;

private:
    pc::Machine& m_;
};

// Keys that arrive at given moments: the machine's idle wait sleeps until
// the next one is due, as it would for a real keyboard.
class TimedKeys final : public pc::Device {
public:
    explicit TimedKeys(pc::Machine& m) : m_(m) { m_.AddDevice(this); }
    ~TimedKeys() override { m_.RemoveDevice(this); }
    void At(int64_t ms, uint16_t keystroke, uint8_t shift = 0) { queue_.push_back({ms, keystroke, shift}); }
    void Pump() override {
        auto& kb = m_.Get<pc::Keyboard>();
        while (!queue_.empty() && queue_.front().ms <= m_.NowMs() &&
               kb.Push(queue_.front().keystroke, queue_.front().shift))
            queue_.pop_front();
    }
    int64_t NextDeadlineMs() const override {
        return !queue_.empty() && queue_.front().ms > m_.NowMs() ? queue_.front().ms : -1;
    }

private:
    struct Due {
        int64_t ms;
        uint16_t keystroke;
        uint8_t shift;
    };
    pc::Machine& m_;
    std::deque<Due> queue_;
};

class SysopFixture : public sessiontest::SessionFixture {
protected:
    SysopFixture() {
        auto log = std::make_unique<SoundLog>(*machine);
        sound = log.get();
        machine->SetFrontend(std::move(log));
        timed = std::make_unique<TimedKeys>(*machine);
        start = machine->NowMs();
    }
    ~SysopFixture() override { timed.reset(); }

    // A call with door information: the time limit counts from now.
    void CallWithMinutes(uint16_t minutes) {
        session::watchdog = {};
        session::Session.doorInfoLoaded = true;
        session::Session.timeLimit = minutes;
        const pc::DateTime now = machine->Now();
        session::Session.startHour = now.hour;
        session::Session.startMinute = now.minute;
    }
    // Milliseconds of the test clock since the fixture began.
    int64_t Elapsed() const { return machine->NowMs() - start; }
    // Seconds after the fixture began, as a time of the test clock.
    int64_t AtSecs(double s) const { return start + static_cast<int64_t>(s * 1000); }

    std::string Cells(int column, int row, int count) const {
        return Row(row).append(200, ' ').substr(static_cast<size_t>(column - 1), static_cast<size_t>(count));
    }

    // Sysop keys one second apart: the first a second after now, or after
    // the last key queued before.
    void Later(std::initializer_list<std::pair<uint16_t, uint8_t>> seq) {
        for (const auto& [key, shift] : seq) timed->At(machine->NowMs() + 1000 * ++keysQueued_, key, shift);
    }
    // The door's wait for a key, with a 'z' queued after the rest: the key
    // it got; the program's exit code is in `exitCode`.
    uint8_t RunWait() {
        Later({{'z', 0}});
        uint8_t got = 0;
        exitCode = Run([&] { got = session::WaitForKey(); });
        return got;
    }

    SoundLog* sound = nullptr;
    std::unique_ptr<TimedKeys> timed;
    int64_t start = 0;
    int exitCode = -1;

private:
    int keysQueued_ = 0;
};

// The caller types at given moments of the test clock.
class TimedTyping final : public pc::Device {
public:
    TimedTyping(pc::Machine& m, pc::MemoryLine& line) : m_(m), line_(line) { m_.AddDevice(this); }
    ~TimedTyping() override { m_.RemoveDevice(this); }
    void At(int64_t ms, std::string bytes) { queue_.push_back({ms, std::move(bytes)}); }
    void Pump() override {
        while (!queue_.empty() && queue_.front().first <= m_.NowMs()) {
            line_.Type(queue_.front().second);
            queue_.pop_front();
        }
    }
    int64_t NextDeadlineMs() const override {
        return !queue_.empty() && queue_.front().first > m_.NowMs() ? queue_.front().first : -1;
    }

private:
    pc::Machine& m_;
    pc::MemoryLine& line_;
    std::deque<std::pair<int64_t, std::string>> queue_;
};

// A remote call on COM1's UART: the kit starts from the host's records and
// opens the line; the test is the caller at the far end.
class RemoteSysopFixture : public SysopFixture {
protected:
    RemoteSysopFixture() {
        session::DoorInfoRecord d;
        d.SetNum(session::doorinfo::localLogin, 0);
        d.SetNum(session::doorinfo::comPort, 1);
        d.SetNum(session::doorinfo::ansi, 1);
        d.SetNum(session::doorinfo::minutesRemaining, 30);
        d.SetStr(session::doorinfo::userName, "Remote Caller");
        session::HostConfigRecord h;
        h.SetStr(session::hostconfig::sysopChatColour, "\x1b[0;1;33m");
        h.SetStr(session::hostconfig::callerChatColour, "\x1b[0;1;36m");
        WriteHostRecords(d, h);
        line = sessiontest::AttachMemoryLine(*machine);
        typing = std::make_unique<TimedTyping>(*machine, *line);
        session::Session.carrierCheck = true;  // as the kit's start-up leaves it
    }
    ~RemoteSysopFixture() override { typing.reset(); }

    // The kit's start, then `body`; the program's exit code. What the
    // caller was sent is in `sent`.
    int RunCall(const std::function<void()>& body, const std::vector<std::string>& params = {}) {
        const int code = Start(params, [&] {
            line->TakeOutput();
            body();
        });
        sent += line->TakeOutput();
        return code;
    }

    pc::MemoryLine* line = nullptr;
    std::unique_ptr<TimedTyping> typing;
    std::string sent;
};

}  // namespace sysoptest
