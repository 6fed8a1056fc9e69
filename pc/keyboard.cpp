#include "pc/keyboard.h"

#include "pc/bios.h"

namespace pc {
void KeyboardInterrupt(Machine&, Registers&) {}
}  // namespace pc
