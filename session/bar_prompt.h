// A file name typed by the sysop into the status bar's two rows: the title
// on row 1, a field of 76 dots on row 2. Keys come straight from the local
// keyboard, so neither the watchdog nor the caller's line runs meanwhile.
// Shared by the type-file and send-file commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace session {

inline constexpr size_t BarNameLength = 76;

// Shows the prompt, edits the name, then puts the cursor back and redraws
// the current bar page. Empty when the sysop pressed Esc.
std::string BarFilePrompt(std::string_view title);

}  // namespace session
