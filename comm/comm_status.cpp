/*
 * Reads and writes the one status word in the port layer's state.
 */
#include "comm/comm_status.h"

#include "comm/port_driver.h"

namespace comm {

uint16_t GetCommStatus() { return Layer().commStatus; }

void SetCommStatus(uint16_t code) { Layer().commStatus = code; }

}  // namespace comm
