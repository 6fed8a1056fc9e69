// The board's log: one line each, with the time (UTC), to standard error,
// the journal's under systemd. The gateways' lines are the board's too.
#pragma once

#include <string>

namespace minihost {

void LogLine(const std::string& text);

}  // namespace minihost
