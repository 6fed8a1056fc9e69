// The modem record: the session's modem tied to its port, used to hang the
// caller up by dropping DTR for a moment (no command goes to the modem).
#pragma once

#include <cstdint>

#include "comm/port.h"

namespace comm {

// How long DTR stays low, in BIOS ticks (about 0.44 s).
inline constexpr int32_t HangUpTicks = 8;

struct Modem {
    ComPort* port = nullptr;
};

// The pointer is nil unless the record was made; a failed allocation
// reports 8 through the port's error sink.
void CreateModem(Modem*& modem, ComPort* port);
// DTR low for HangUpTicks, then up again, so the port stays usable; RTS
// is left as it is. The machine keeps running meanwhile.
void HangUp(Modem* modem);
// The same on a port directly, for a session whose modem record could not
// be made.
void HangUpPort(ComPort* port);
void ReleaseModem(Modem*& modem);

}  // namespace comm
