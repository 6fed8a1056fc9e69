#include "pc/dos_share.h"

namespace pc::dos {

// TODO(h2): enforcement with open file description locks comes next.
uint16_t ShareOpen(int, uint8_t, bool) { return 0; }
bool IsHeld(const std::string&) { return false; }

}  // namespace pc::dos
