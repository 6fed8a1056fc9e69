// Serial ttys: raw mode, the frame and speed the UART is programmed for,
// and opening a tty by path for the tty:PATH line.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/line.h"

namespace host {

// Raw bytes both ways, no echo, no line discipline; modem lines are ours
// to watch (CLOCAL), and closing leaves DTR as the program left it (no
// HUPCL), so the host keeps the caller after the door.
bool MakeRawTty(int fd, std::string& error);
// Speed (the nearest standard rate), data bits, parity and stop bits.
void ApplyTtyParams(int fd, const pc::LineParams& p);
speed_t NearestTtySpeed(uint32_t bitsPerSecond);

std::unique_ptr<pc::Line> OpenTtyLine(const std::string& path, const pc::Clock& clock, std::string& error);

}  // namespace host
