// Makes the line a DOOR_COM<n> value names (backend, then the telnet and
// pacing layers over it), and attaches the machine's COM ports from the
// environment with it.
#pragma once

#include <memory>
#include <string>

#include "pc/com_ports.h"

namespace host {

std::unique_ptr<pc::Line> OpenLine(const pc::PortSpec& spec, pc::Machine& m, std::string& error);

// Every DOOR_COM<n> of the machine's environment; an empty string, or the
// message for the first one that failed.
std::string AttachComLines(pc::Machine& m);

}  // namespace host
