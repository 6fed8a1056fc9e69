#include "session/caller_line.h"

#include "session/session.h"

namespace session {

// Until the serial layer lands, every session is local.
bool CallerCarrier() { return false; }
bool CallerOutputReady() { return true; }
void CallerWriteChar(uint8_t) {}
bool CallerInputReady() { return false; }
uint8_t CallerReadChar() { return 0; }
void CallerPurgeInput() {}
void HangUpCaller() {}
void CloseCallerLine() {}
void CommStartUp() {}
void OpenCallerLine() {}

}  // namespace session
