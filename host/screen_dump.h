// The PC's text screen as terminal text: CP437 as UTF-8, the attributes
// as SGR colours. What the sysop's terminal is left showing when the
// program ends, once the full-screen front-end has let the terminal go.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct TextScreen {
    const uint8_t* cells = nullptr;  // character, attribute; row by row
    int columns = 80, rows = 25;
    bool mono = false;  // mode 7: underline, bright, reverse instead of colours
    int cursorRow = 0;  // rows down to the cursor's are kept even when blank
};

// Rows end with CR LF; trailing blanks on a black background and blank
// rows below the cursor and the last text are left out.
std::string DumpScreen(const TextScreen& s);

// The SGR parameters for a PC attribute byte ("0;1;34;47"), 16 colours.
std::string SgrFor(uint8_t attr, bool mono);

}  // namespace host
