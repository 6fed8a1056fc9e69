#include "pc/video.h"

#include "pc/bios.h"

namespace pc {
void VideoInterrupt(Machine&, Registers&) {}
}  // namespace pc
