// The sysop's hotkeys at the local keyboard.
#pragma once

#include <cstdint>

namespace session {

// Offered every local key first; true when the key was the sysop's and must
// not reach the door.
bool HandleSysopKey(uint8_t key);

}  // namespace session
