// Every wait for a key goes through WaitForKey, the session's heartbeat:
// carrier, inactivity and the caller's time limit are watched there, and
// the sysop's keys reach the hotkey dispatcher.
#pragma once

#include <cstdint>

namespace session {

inline constexpr int InactivityTimeout = 180;  // seconds
inline constexpr int InactivityWarning = 120;  // seconds

// The minutes of the call counted so far, from the clock readings: each
// reading adds the minutes since the one before (a day for each midnight
// the date went past), a clock put back adds none.
struct CallMinutes {
    bool counting = false;
    uint16_t startHour = 0, startMinute = 0;  // the start they count from
    int64_t lastReading = 0;                  // minutes since 1970, local
    int32_t used = 0;
};

struct WatchdogState {
    bool timeWarned = false;
    uint16_t currentHour = 0, currentMinute = 0;
    CallMinutes call;
};
extern WatchdogState watchdog;

uint8_t WaitForKey();
// Minutes left: the limit (up to 65535) less the minutes used; below 0
// once they are used up.
int32_t TimeLeft();
// The caller's time limit is enforced: switched on, and a door information
// record gave one (a session without it has no limit to run out of).
bool TimeLimitEnforced();
uint8_t ReadLocalKey();
// The next BIOS keystroke as it is (INT 16h AH=00h, waiting in the idle
// wait): scan code high, character low.
uint16_t ReadKeystroke();
bool LocalKeyPending();
uint8_t ReadCallerChar();
void GiveUpTimeSlice();
void FlushInput();
[[noreturn]] void HangUpAndExit();

// BIOS scan code of an extended key to the kit's one-byte key code.
uint8_t ExtendedKeyCode(uint8_t scan);

}  // namespace session
