// The sysop's two-row status bar at the top of the local screen: pages of
// the caller's record and of key help, drawn on the local console only.
// While it is shown the rest of the local output runs in a text window from
// row 3 down. The same module switches the console between 25 and 43/50
// rows, because the switch has to rebuild that window.
//
// Bar rows are texts in which "^" does not print but flips the colour
// between `BarTextColor` and `BarHighlightColor` (Session, session.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace session {

// The mark of a flag that is set (a diamond); a space clears it.
inline constexpr char BarMark = 0x04;
inline constexpr uint8_t VipMarkColour = 0x8A;    // blinking light green
inline constexpr uint8_t AlertMarkColour = 0x8C;  // blinking light red: chat, kill user
inline constexpr uint8_t BarColumns = 80;

// The bar's module-level state, one per machine.
struct StatusBar : pc::Service {
    explicit StatusBar(pc::Machine&) {}
    bool barOn = false;
    uint8_t barPage = 0;       // the page last drawn (1-9); 0 until the first
    bool highlightOn = false;  // never reset: a stray "^" carries over
    bool tallScreen = false;
    // Page 2 as last drawn: the widths of the level (row 1) and minutes
    // (row 2) fields, three columns unless a value needed more.
    uint8_t levelWidth = 3, minutesWidth = 3;
    // The cursor (window-relative) and attribute kept around a drawing.
    uint8_t savedColumn = 1, savedRow = 1, savedAttr = 0x07;
};

StatusBar& Bar();

// 1-9 draw that page, 10 removes the bar, anything else does nothing.
void ShowBarPage(uint8_t page);
// Both rows with the highlight convention; turns the bar on.
void DrawBar(std::string_view row1, std::string_view row2);
void RemoveBar();
// A text at one place of the bar (row 1-2, column 1-80; elsewhere ignored),
// without redrawing it. A foreground above 15 blinks.
void WriteBarText(uint8_t foreground, uint8_t background, uint8_t column, uint8_t row, std::string_view text);
// A flag's mark at one place of the bar: set in its colour, cleared with a
// space.
void DrawBarMark(bool set, uint8_t colour, uint8_t column, uint8_t row);
// Page 2's level (row 1) or minutes-left (row 2) field after a sysop key:
// a value of three columns goes over the old one in place; a wider one, or
// one after a wider one, redraws the page, since the rest of the row moves
// with it.
void ShowCountersField(uint8_t row, int32_t value);
// The column of page 2's kill-user mark, inside its "[ ]" as last drawn.
uint8_t KillUserMarkColumn();
void SaveLocalCursor();
void RestoreLocalCursor();
// Shift-End: 25 rows and the 8x8-font mode (43 on an EGA, 50 on a VGA).
void ToggleScreenLines();
bool EgaPresent();

// The text attribute of a foreground (above 15: its low four bits with
// blink) on a background (its low three bits).
constexpr uint8_t BarAttribute(uint8_t foreground, uint8_t background) {
    return static_cast<uint8_t>((foreground & 0x0F) | (foreground > 15 ? 0x80 : 0) | ((background & 7) << 4));
}

// The two rows of pages 1-9, as drawn (built from the record for 1-4).
struct BarRows {
    std::string row1, row2;
};
BarRows BarPageRows(uint8_t page);

}  // namespace session
