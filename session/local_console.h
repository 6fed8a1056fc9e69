// Messages for the sysop alone: written to standard output, which DOS puts
// on the local console, never to the caller's line.
#pragma once

#include <string_view>

namespace session {

void WriteLocal(std::string_view text);
void WriteLocalLine(std::string_view text);

}  // namespace session
