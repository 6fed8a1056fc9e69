// Screen files: the ANSI or plain form of a screen chosen by the caller's
// ANSI setting, sent as they are (their codes are not expanded), with an
// optional More prompt every page.
#pragma once

#include <string>

namespace session {

void ShowFile(const std::string& name, bool withMore);

}  // namespace session
