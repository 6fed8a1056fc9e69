// @-macros: @NAME@ replaced by the caller's and the system's data.
#pragma once

#include <string>

namespace session {

inline constexpr const char* KitVersion = "2.66";
// How many replacements one text may take: a value that contains a macro
// (a caller named "@USERNAME@") would otherwise be replaced without end.
inline constexpr int MaxMacroPasses = 64;

void ExpandMacros(std::string& text);

}  // namespace session
