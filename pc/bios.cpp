#include "pc/bios.h"

#include "pc/machine.h"
#include "pc/video.h"

namespace pc {
namespace {

// INT 15h: only the multitasker's time-slice release (AX=1000h) means
// anything here; it sleeps in the idle wait.
void SystemInterrupt(Machine& m, Registers& r) {
    if (r.ax == 0x1000) {
        m.Idle(TimeSliceMs);
        return;
    }
    r.setAh(0x86);  // function not supported
    r.setCarry(true);
}

// INT 1Ah AH=00h: the tick count and the midnight flag, which reading clears.
void TimeInterrupt(Machine& m, Registers& r) {
    if (r.ah() != 0x00) return;
    const uint32_t ticks = m.BiosTicks();
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks);
    r.setAl(m.Peek(BiosDataSeg, MidnightFlagOfs));
    m.Poke(BiosDataSeg, MidnightFlagOfs, 0);
}

// INT 2Fh AX=1680h releases a virtual machine's slice under Windows; the
// slice was already given away by INT 15h, so only service the devices.
void MultiplexInterrupt(Machine& m, Registers& r) {
    if (r.ax == 0x1680) {
        m.SafePoint();
        r.setAl(0x80);  // "not supported": no Windows here
    }
}

}  // namespace

void InstallBios(Machine& m) {
    m.SetIntVec(0x10, [&m](Registers& r) { VideoInterrupt(m, r); });
    m.SetIntVec(0x16, [&m](Registers& r) { KeyboardInterrupt(m, r); });
    m.SetIntVec(0x15, [&m](Registers& r) { SystemInterrupt(m, r); });
    m.SetIntVec(0x1A, [&m](Registers& r) { TimeInterrupt(m, r); });
    m.SetIntVec(0x2F, [&m](Registers& r) { MultiplexInterrupt(m, r); });
    // The video BIOS sets up its data area and clears the screen at power-on.
    m.Get<Video>();
    // INT 14h with no FOSSIL loaded: the vector leaves the registers as
    // they were, so the 1954h signature never comes back.
}

}  // namespace pc
