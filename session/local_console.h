// Messages for the sysop alone: written to standard output, which DOS puts
// on the local console, never to the caller's line. What the sysop must
// still be able to read once the door has left the screen goes to standard
// error: on the console too, and to the host's standard error when the
// program ends.
#pragma once

#include <string_view>

namespace session {

void WriteLocal(std::string_view text);
void WriteLocalLine(std::string_view text);
void WriteLocalErrorLine(std::string_view text);

}  // namespace session
