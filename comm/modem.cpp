/*
 * Makes and frees the modem record, and hangs up by lowering DTR for a fixed time.
 */
#include "comm/modem.h"

namespace comm {

void CreateModem(Modem*& modem, ComPort* port) {
    SetCommStatus(0);
    modem = nullptr;
    Modem* record = nullptr;
    if (!TryNew(record)) return RaisePortError(port, OutOfMemory);
    record->port = port;
    modem = record;
}

void HangUpPort(ComPort* port) {
    SetCommStatus(0);
    SetDtr(port, false);
    DelayTicks(HangUpTicks);
    SetDtr(port, true);
}

void HangUp(Modem* modem) {
    SetCommStatus(0);
    // A nil record is skipped and leaves status 0.
    if (modem) HangUpPort(modem->port);
}

void ReleaseModem(Modem*& modem) { Delete(modem); }

}  // namespace comm
