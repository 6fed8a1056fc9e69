// The sysop's hotkeys at the local keyboard. Every local key a wait reads
// is offered here first; a key handled here never reaches the door.
#pragma once

#include <cstdint>
#include <random>

#include "pc/machine.h"

namespace session {

// Key codes of the sysop's keys (scan code + 80h, as ReadLocalKey gives).
enum SysopKey : uint8_t {
    KeyF1 = 187,
    KeyF10 = 196,
    KeyPgUp = 201,
    KeyPgDn = 209,
    KeyIns = 210,
    KeyAltQ = 144,
    KeyAltT = 148,
    KeyAltS = 159,
    KeyAltG = 162,
    KeyAltH = 163,
    KeyAltJ = 164,
    KeyAltL = 166,
    KeyAltZ = 172,
    KeyAltC = 174,
};

// What the keys that add time or level go up to; a host's own value
// above that is kept, never cut.
inline constexpr uint16_t MaxTimeLimit = 999;
inline constexpr uint16_t MaxSecurityLevel = 255;

// The dispatcher's own per-machine state: the garbage key's random source
// and whether a chat is running.
struct Hotkeys : pc::Service {
    explicit Hotkeys(pc::Machine& m);
    std::mt19937 random;
    bool inChat = false;
};

// True when the key was the sysop's and must not reach the door.
// Throw-out, hang-up and lockout end the program and do not return.
bool HandleSysopKey(uint8_t key);

// A tone of 200 Hz for 5 ms: the sysop's confirmation, local only.
void Click();

}  // namespace session
