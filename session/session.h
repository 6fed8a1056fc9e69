// The kit's module-level session state, settled at start-up and read
// everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace comm {
struct ComPort;
}

namespace session {

struct SessionState {
    uint8_t node = 0;
    std::string hostDir;  // at most 79 characters, ends in "\" when not empty
    bool doorInfoLoaded = false;
    bool hostConfigLoaded = false;
    bool localMode = true;
    bool ansiOn = false;
    bool carrierCheck = true;
    bool timeLimitOn = true;
    uint16_t timeLimit = 0;  // minutes, as the host gives them (65535: no limit)
    uint16_t startHour = 0, startMinute = 0;
    bool quietLocal = false;
    bool monoDisplay = false;
    uint8_t savedTextAttr = 0x07;
    uint8_t savedVideoMode = 3;
    // Output switches.
    bool pipeCodes = true;
    bool macrosOn = true;
    bool xCodesOn = true;
    bool lastKeyFromCaller = false;
    bool inputCancelled = false;
    std::string msgBaseDir;
    // Status-bar colours (set from the display at start-up).
    uint8_t BarTextColor = 0, BarHighlightColor = 4, BarBackground = 15;
};

extern SessionState Session;

// The caller's port: nil in a local session.
extern comm::ComPort* callerPort;

// Back to the values the program starts with (the session core's start-up).
void ResetSession();

}  // namespace session
