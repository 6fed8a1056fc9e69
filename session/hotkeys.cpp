#include "session/hotkeys.h"

namespace session {

bool HandleSysopKey(uint8_t) { return false; }

}  // namespace session
