// The local ANSI screen: everything the caller is sent is also drawn on the
// sysop's console by this interpreter, one character at a time, inside the
// console's current text window (below the status bar while it is shown).
// It also owns the local beep and the shape of the hardware cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/machine.h"
#include "screen/ansi_parser.h"

namespace screen {

// The interpreter's module-level state, one per machine.
struct AnsiScreen : pc::Service {
    explicit AnsiScreen(pc::Machine&) {}

    AnsiParser parser;

    // Rendition flags: they last from one sequence to the next until SGR 0.
    bool reverse = false, bold = false, blink = false;

    // ESC[s / ESC[u, window-relative.
    uint8_t savedColumn = 1, savedRow = 1;

    // The last visible shape set, for ShowCursor.
    char cursorShape = 'U';

    // Settings. Only AnsiScreenWidth changes in the kit's own run (through
    // the mode command, while AnsiIgnoreModes is false).
    bool AnsiIgnoreModes = true;
    bool AnsiEraseDefaultZero = false;
    bool AnsiReverseNoBlink = false;
    bool AnsiHoldLastColumn = false;
    uint8_t AnsiScreenWidth = 80;
    uint8_t AnsiScreenRows = 25;
};

// The current machine's interpreter.
AnsiScreen& Ansi();

// Interpret each character of the text in order.
void AnsiWriteStr(std::string_view text);
void AnsiWriteChar(uint8_t c);
// Parser back to Ground; rendition, saved cursor and attribute stay.
void AnsiReset();

// "B" block, "U" underline, "H" lower half, "N" hidden, in either case;
// any other letter does nothing.
void SetCursorShape(char kind);
void HideCursor();
void ShowCursor();  // the last visible shape set
// 400 Hz for 150 ms, 300 Hz for 100 ms, then silence.
void LocalBeep();

}  // namespace screen
