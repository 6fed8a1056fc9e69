/*
 * Keeps a two-row status bar at the top of the local screen, filled from DoorInfo and TimeLeft and
 * not sent to the caller. ShowBarPage builds a page's rows, has DrawBar write them and then adds
 * the marks. Showing the bar makes the crt window start at row 3 and removing it gives the rows
 * back, so the saved cursor row shifts by 2. Cells go through the BIOS in screen coordinates,
 * because crt positions count from the window's corner. Drawing ends by restoring the local cursor
 * and colour.
 */
#include "session/status_bar.h"

#include "pc/console.h"
#include "pc/registers.h"
#include "screen/ansi.h"
#include "screen/format.h"
#include "session/host_records.h"
#include "session/session.h"
#include "session/watchdog.h"

namespace session {
namespace {

namespace crt = pc::crt;
namespace di = doorinfo;
using screen::IntToStr;
using screen::PadRight;

// A new foreground over the background already set.
void SetForeground(uint8_t fg) {
    crt::SetTextAttr(static_cast<uint8_t>((crt::TextAttr() & 0x70) | BarAttribute(fg, 0)));
}

// Cells written as they are, through the BIOS at screen (column, row): a
// control byte in a caller's record is a glyph here, never a cursor move
// that would let the bar spill into the caller's screen.
void PutCells(uint8_t column, uint8_t row, uint8_t ch, uint16_t count) {
    // Service 09h writes count cells in the given colour and does not move the cursor, so the
    // position is set for each call.
    screen::BiosGotoXY(column, row);
    pc::Registers r;
    r.setAh(0x09);
    r.setAl(ch);
    r.setBh(0);
    r.setBl(crt::TextAttr());
    r.cx = count;
    pc::Machine::Current().Intr(0x10, r);
}

// A text from (column, row), cut at the screen's right edge; the column
// after it.
uint8_t PutText(uint8_t column, uint8_t row, std::string_view text) {
    for (const char ch : text) {
        if (column > BarColumns) break;
        PutCells(column++, row, static_cast<uint8_t>(ch), 1);
    }
    return column;
}

// One bar row with the highlight convention; the rest of the row is
// cleared in the colour the row ends with.
void WriteBarRow(uint8_t row, std::string_view text) {
    StatusBar& bar = Bar();
    uint8_t column = 1;
    for (const char ch : text) {
        // A ^ takes no cell and is handled past the right edge too, so pairs stay balanced.
        // highlightOn carries over into the next row and the next draw, so a row with an odd
        // number of ^ would swap the colours after it.
        if (ch == '^') {
            bar.highlightOn = !bar.highlightOn;
            SetForeground(bar.highlightOn ? Session.BarHighlightColor : Session.BarTextColor);
        } else if (column <= BarColumns) {
            PutCells(column++, row, static_cast<uint8_t>(ch), 1);
        }
    }
    if (column <= BarColumns) PutCells(column, row, ' ', static_cast<uint16_t>(BarColumns + 1 - column));
}

uint8_t WindowBottom() { return static_cast<uint8_t>(crt::Get().bottom + 1); }

// Monochrome: a light grey background keeps only the blink of the
// foreground; any other becomes black under a light foreground.
void MapMonochrome(uint8_t& fg, uint8_t& bg) {
    // 14 on 4 becomes 15 on 0, and blinking 0x84 becomes 0x87; on 7, 14 becomes 0 and 0x8E becomes
    // 0x80.
    if (bg == 7) {
        fg = fg > 0x80 ? 0x80 : 0;
        return;
    }
    bg = 0;
    if (fg <= 6) fg = 7;
    else if (fg >= 8 && fg <= 14) fg = 15;
    else if (fg >= 0x80 && fg <= 0x86) fg = 0x87;
    else if (fg >= 0x88 && fg <= 0x8E) fg = 0x8F;
}

std::string Str(const Field& f) { return DoorInfo.Str(f); }
int32_t Num(const Field& f) { return static_cast<int32_t>(DoorInfo.Num(f)); }
// Whole millions with the rest dropped: 2750000 bytes show as 2.
std::string Mb(const Field& f) { return IntToStr(Num(f) / 1000000, 5); }

// The padding keeps the gap in the last brackets of both rows at column 78, where ShowBarPage
// draws its marks: 7 + 30 + 2 + 30 + 8 cells come before it in the first.
BarRows UserPage() {
    return {" User [^" + PadRight(Str(di::userName), 30, ' ') + "^][^" + PadRight(Str(di::location), 30, ' ') +
                "^]  Vip [ ]",
            " Comment [^" + PadRight(Str(di::comment), 45, ' ') + "^]  Help F5-F8   Chat [ ]"};
}

// Page 2's level and minutes fields: three columns, more for a value that
// needs them. Each row's first field is the one between its first "^" pair.
constexpr uint8_t CountersWidth = 3;

// Counts the characters between the first two ^, which the row must have: 45 minutes padded to
// three columns give 3, 1440 minutes give 4.
uint8_t FieldWidth(std::string_view row) {
    const size_t from = row.find('^') + 1;
    return static_cast<uint8_t>(row.find('^', from) - from);
}

// Six cells come before the first field of both rows, so it starts at column 7, where
// ShowCountersField overwrites it.
BarRows CountersPage() {
    return {" LvL [^" + IntToStr(Num(di::securityLevel), CountersWidth) + "^] UL(#/Mb) [^" +
                IntToStr(Num(di::uploads), 5) + "^/^" + Mb(di::uploadBytes) + "^] Posted  [^" +
                IntToStr(Num(di::messagesPosted), 5) + "^] Calls [^" + IntToStr(Num(di::timesCalled), 5) + "^]",
            " Min [^" + IntToStr(TimeLeft(), CountersWidth) + "^] DL(#/Mb) [^" + IntToStr(Num(di::downloads), 5) +
                "^/^" + Mb(di::downloadBytes) + "^] Recived [^" + IntToStr(Num(di::messagesReceived), 5) +
                "^] Kill User [ ]"};
}

BarRows BytesPage() {
    return {" UL Week [^" + IntToStr(Num(di::uploadBytesWeek), 11) + "^]      UL Month [^" +
                IntToStr(Num(di::uploadBytesMonth), 11) + "^]      Byte Cred [^" + IntToStr(Num(di::byteCredit), 11) +
                "^]",
            " DL Week [^" + IntToStr(Num(di::downloadBytesWeek), 11) + "^]      UL Month [^" +
                IntToStr(Num(di::downloadBytesMonth), 11) + "^]      File Cred [^" +
                IntToStr(Num(di::fileCredit), 11) + "^]"};
}

BarRows LinePage() {
    return {" Baud rate  [^" + IntToStr(Num(di::baudRate), 5) + "^] Top UL CPS [^" + IntToStr(Num(di::topUploadCps), 4) +
                "^] Lastdate [^" + Str(di::lastDate) + "^] First date [^" + Str(di::firstDate) + "^]",
            " Lock rate [^" + IntToStr(Num(di::lockedRate), 6) + "^] Top DL CPS [^" +
                IntToStr(Num(di::topDownloadCps), 4) + "^] Lasttime [^" + Str(di::lastTime) + "^] Birthdate  [^" +
                Str(di::birthDate) + "^]"};
}

}  // namespace

// Held by the current machine and not by Session, so ResetSession leaves it alone.
StatusBar& Bar() { return pc::Machine::Current().Get<StatusBar>(); }

// Pages 1 to 4 are built from the session's data at the time of the call, while 5 to 9 are fixed
// text.
BarRows BarPageRows(uint8_t page) {
    switch (page) {
        case 1: return UserPage();
        case 2: return CountersPage();
        case 3: return BytesPage();
        case 4: return LinePage();
        case 5:
            return {" Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
                    "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout"};
        case 6:
            return {" Shift: [^\x18^] Inc Time 1 Min    [^\x1A^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]",
                    "        [^\x19^] Dec Time 1 Min    [^\x1B^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]"};
        case 7:
            return {" Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)",
                    "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode"};
        case 8:
            return {" [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
                    " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar"};
        case 9: return {"", " \xC4\xC4^[^ Using ^Vornix^ Version 2.66 ^]^\xC4\xC4"};
        default: return {};
    }
}

// There is one slot, so a second save before the restore loses the first.
void SaveLocalCursor() {
    StatusBar& bar = Bar();
    bar.savedColumn = crt::WhereX();
    bar.savedRow = crt::WhereY();
    bar.savedAttr = crt::TextAttr();
}

void RestoreLocalCursor() {
    const StatusBar& bar = Bar();
    crt::GotoXY(bar.savedColumn, bar.savedRow);
    crt::SetTextAttr(bar.savedAttr);
}

void DrawBar(std::string_view row1, std::string_view row2) {
    StatusBar& bar = Bar();
    SaveLocalCursor();
    screen::HideCursor();
    crt::SetTextAttr(BarAttribute(Session.BarTextColor, Session.BarBackground));
    WriteBarRow(1, row1);
    WriteBarRow(2, row2);
    // Done on the first draw only: with the bar already on, shifting the row again would make the
    // cursor creep upwards.
    if (!bar.barOn) {
        crt::Window(1, 3, BarColumns, WindowBottom());
        // The cursor keeps its place on the screen; one that stood on the
        // bar's rows goes to the window's first row.
        bar.savedRow = bar.savedRow > 2 ? static_cast<uint8_t>(bar.savedRow - 2) : 1;
    }
    bar.barOn = true;
    RestoreLocalCursor();
    screen::ShowCursor();
}

void RemoveBar() {
    StatusBar& bar = Bar();
    if (!bar.barOn) return;
    SaveLocalCursor();
    screen::HideCursor();
    // The window is widened first, since GotoXY and ClrEol could not reach rows 1 and 2 from
    // inside the old one.
    crt::Window(1, 1, BarColumns, WindowBottom());
    for (uint8_t row = 1; row <= 2; ++row) {
        crt::GotoXY(1, row);
        crt::ClrEol();
    }
    // The same screen row counted from the new top: 8 becomes 10.
    bar.savedRow = static_cast<uint8_t>(bar.savedRow + 2);
    bar.barOn = false;
    RestoreLocalCursor();
    screen::ShowCursor();
}

void ShowBarPage(uint8_t page) {
    if (page == 10) {
        RemoveBar();
        return;
    }
    if (page < 1 || page > 9) return;
    const BarRows rows = BarPageRows(page);
    DrawBar(rows.row1, rows.row2);
    Bar().barPage = page;
    if (page == 1) {
        // Marks go on after DrawBar, which has just written blanks between the brackets.
        if (DoorInfo.Flag(di::vip)) DrawBarMark(true, VipMarkColour, 78, 1);
        if (DoorInfo.Flag(di::chatRequested)) DrawBarMark(true, AlertMarkColour, 78, 2);
    } else if (page == 2) {
        StatusBar& bar = Bar();
        // Both widths are set before KillUserMarkColumn, which reads minutesWidth.
        bar.levelWidth = FieldWidth(rows.row1);
        bar.minutesWidth = FieldWidth(rows.row2);
        if (DoorInfo.Flag(di::killUser)) DrawBarMark(true, AlertMarkColour, KillUserMarkColumn(), 2);
    }
}

// Overwrites the field in place when old and new text are both three wide, and otherwise redraws
// the page so that the cells after it shift, as when 1000 drops to 999. The redraw takes its
// numbers from DoorInfo and TimeLeft and not from value, so those must be up to date first.
void ShowCountersField(uint8_t row, int32_t value) {
    const std::string text = IntToStr(value, CountersWidth);
    const uint8_t drawn = row == 1 ? Bar().levelWidth : Bar().minutesWidth;
    if (text.size() == CountersWidth && drawn == CountersWidth)
        WriteBarText(Session.BarHighlightColor, Session.BarBackground, 7, row, text);
    else
        ShowBarPage(2);
}

// 62 with a three-wide minutes field; 1440 minutes push the mark to 63.
uint8_t KillUserMarkColumn() { return static_cast<uint8_t>(62 + Bar().minutesWidth - CountersWidth); }

// Unlike WriteBarRow, this draws a ^ as a character.
void WriteBarText(uint8_t foreground, uint8_t background, uint8_t column, uint8_t row, std::string_view text) {
    if (row < 1 || row > 2 || column < 1 || column > BarColumns) return;
    if (Session.monoDisplay) MapMonochrome(foreground, background);
    SaveLocalCursor();
    screen::HideCursor();
    crt::SetTextAttr(BarAttribute(foreground, background));
    PutText(column, row, text);
    RestoreLocalCursor();
    screen::ShowCursor();
}

void DrawBarMark(bool set, uint8_t colour, uint8_t column, uint8_t row) {
    if (set)
        WriteBarText(colour, Session.BarBackground, column, row, std::string(1, BarMark));
    else
        WriteBarText(Session.BarTextColor, Session.BarBackground, column, row, " ");
}

// An EGA or later BIOS answers this call with its own value in CX; an older one leaves the FFFF
// put there.
bool EgaPresent() {
    pc::Registers r;
    r.ax = 0x1200;
    r.bx = 0x0010;
    r.cx = 0xFFFF;
    pc::Machine::Current().Intr(0x10, r);
    return r.cx != 0xFFFF;
}

void ToggleScreenLines() {
    StatusBar& bar = Bar();
    // The mode set resets the colour, so it is kept here and put back afterwards.
    const uint8_t attr = crt::TextAttr();
    if (EgaPresent() && !bar.tallScreen) {
        crt::TextMode(crt::CO80 + crt::Font8x8);
        bar.tallScreen = true;
    } else {
        crt::TextMode(Session.monoDisplay ? crt::Mono : crt::CO80);
        bar.tallScreen = false;
    }
    crt::SetTextAttr(attr);
    // The mode set cleared the screen and gave the window the whole of it.
    const uint8_t rows = crt::ScreenRows();
    if (bar.barOn) {
        // barOn is still true, so DrawBar will not narrow the window; it has to happen here.
        crt::Window(1, 3, BarColumns, rows);
        ShowBarPage(bar.barPage);
    } else {
        crt::Window(1, 1, BarColumns, rows);
    }
}

}  // namespace session
