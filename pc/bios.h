// The BIOS services behind the software interrupts the kit issues. Each
// takes the register set as INT nn would and answers in it.
#pragma once

#include "pc/registers.h"

namespace pc {

class Machine;

void VideoInterrupt(Machine& m, Registers& r);     // INT 10h
void KeyboardInterrupt(Machine& m, Registers& r);  // INT 16h

// The length of one time-slice release (INT 15h AX=1000h): the idle wait
// returns sooner when input arrives.
inline constexpr int TimeSliceMs = 50;

}  // namespace pc
