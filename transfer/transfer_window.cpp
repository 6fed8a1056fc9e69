/*
 * Shows a transfer's progress in a window over the top ten rows of the screen.
 * TransferWindowStatus is the status procedure: the starting call saves the screen, cursor and
 * colour and draws the frame, later calls refresh the figures from the transfer record, and the
 * ending call puts everything back. The saved state lives in the TransferWindow of the current
 * Machine, so an ending call needs a starting call before it. EscPressed is separate and polls the
 * keyboard for an abort.
 */
#include "transfer/transfer_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "comm/com_port.h"
#include "comm/tick_timer.h"
#include "pc/console.h"
#include "pc/registers.h"
#include "pc/video.h"
#include "screen/ansi.h"
#include "screen/format.h"
#include "session/session.h"

namespace transfer {
namespace {

namespace crt = pc::crt;
using screen::IntToStr;

constexpr char Line = '\xC4', Shade = '\xB1', Block = '\xDB';
constexpr int BarWidth = 74;
constexpr uint8_t NameField = 80 - 12 + 1;
constexpr double TicksPerSecond = 18.2;

// Packs a text-mode attribute: blink in bit 7, background in bits 4 to 6, foreground in the low
// four. Colours above 15 ask for blinking, so foreground 30 on background 1 gives 9Eh.
uint8_t Attr(uint8_t fg) {
    const uint8_t bg = session::Session.BarBackground & 7;
    const uint8_t blink = fg > 15 ? 0x80 : 0;
    return static_cast<uint8_t>(blink | bg << 4 | (fg & 0x0F));
}
void TextColour() { crt::SetTextAttr(Attr(session::Session.BarTextColor)); }
void HighlightColour() { crt::SetTextAttr(Attr(session::Session.BarHighlightColor)); }

void Put(uint8_t column, uint8_t row, const std::string& text) {
    crt::GotoXY(column, row);
    crt::WriteStr(text);
}

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(std::max(n, 0)), c); }

// Minutes (at least three wide), a colon and two-digit seconds.
std::string MinutesSeconds(int32_t s) {
    // Both forms are six characters wide, so a new value fully covers the old one: 125 gives "
    // 2:05". The cap at 999:59 keeps that width.
    if (s < 0) return "  -:--";
    s = std::min<int32_t>(s, 999 * 60 + 59);
    return IntToStr(s / 60, 3) + ":" + screen::TwoDigits(static_cast<uint16_t>(s % 60));
}

uint8_t* ScreenBuffer() {
    pc::Machine& m = pc::Machine::Current();
    // Video mode 7 is the monochrome text mode, with its memory at B000h; the colour text modes
    // use B800h.
    const uint16_t seg = m.Peek(pc::BiosDataSeg, pc::bda::VideoMode) == 7 ? 0xB000 : 0xB800;
    return m.Ptr(seg, 0);
}

void DrawWindow() {
    const std::string& title = Window().transferTitle;
    const int l = static_cast<int>(title.size());
    crt::SetTextAttr(Attr(session::Session.BarTextColor));
    crt::GotoXY(1, 1);
    // Each row is 79 characters, which keeps the cursor from wrapping at column 80 before the CR
    // LF. The title's length comes out of the line before it: 11 characters leave 64. UpdateWindow
    // writes at fixed columns and rows, so a change of labels here must be matched there.
    const std::string rows[9] = {
        " " + Repeat(Line, 75 - l) + "[" + title + "]-",
        " FileName-:",
        " " + Repeat(Line, 78),
        " Estimated-Time\xC4:       FileSize\xC4\xC4--:         Bytes   TroughPut\xC4\xC4--:      CPS",
        " Elapsed-Time\xC4--:       Transferred-:         Bytes   Efficiency\xC4--:      %",
        " Remaining-Time-:       Remaining\xC4--:         Bytes   Total-Errors-:      #",
        " \xDA" + Repeat(Line, 76) + "\xBF",
        " \xB3 " + Repeat(Shade, BarWidth) + " \xB3",
        " \xC0" + Repeat(Line, 76) + "\xD9",
    };
    for (const std::string& row : rows) {
        crt::ClrEol();
        crt::WriteStr(row);
        crt::WriteStr("\r\n");
    }
    crt::ClrEol();
    crt::WriteStr(" " + Repeat(Line, 7) + "[");
    HighlightColour();
    crt::WriteStr("Vornix");
    TextColour();
    crt::WriteStr(" V2.66 INTERNAL Z-MODEM TRANSFER WINDOW]" + Repeat(Line, 7) + " ");
    // Left in force on purpose: UpdateWindow sets no colour before writing its figures and relies
    // on this one.
    HighlightColour();
}

// Bits a character takes on the line: start, data, parity and stop bits.
unsigned BitsPerChar(const comm::ComPort* port) {
    if (!port) return 10;
    return 1u + port->dataBits + (port->parity != comm::Parity::None ? 1u : 0u) + port->stopBits;
}

void UpdateWindow(TransferRecord& r) {
    TransferWindow& w = Window();
    const int32_t size = TransferFileSize(r);
    const int32_t remaining = BytesRemainingNow(r);
    const uint32_t transferred = BytesTransferredNow(r);
    const uint32_t ticks = ElapsedTransferTicks(r);

    // The name's field runs from column 12 to the row's end, and no further:
    // a character past column 80 would land on the frame below.
    Put(12, 2, " " + screen::PadRight(TransferFileName(r), NameField - 1, ' '));

    const int32_t secs = comm::TicksToSecs(static_cast<int32_t>(ticks));
    Put(18, 5, MinutesSeconds(secs));
    Put(38, 4, IntToStr(size, 8));
    Put(38, 5, IntToStr(static_cast<int32_t>(transferred), 8));
    Put(38, 6, IntToStr(remaining, 8));

    double cps = 0;
    if (ticks > 0) {
        // Only bytes sent in this session count, so a resumed file does not show an inflated rate:
        // 60000 reached from a start of 20000 in 182 ticks is 4000 a second. The subtraction is
        // done in double because the queue allowance can put transferred below the start, where
        // unsigned arithmetic would wrap.
        const double sent = static_cast<double>(transferred) - static_cast<double>(StartPosition(r));
        cps = std::max(0.0, sent / (ticks / TicksPerSecond));
    }
    Put(69, 4, IntToStr(static_cast<int32_t>(std::min(cps, 2e9)), 5));
    // The share of the line's capacity in use: a line at full speed shows
    // 100 (a character takes its start and stop bits too).
    const uint32_t baud = r.port ? r.port->baud : 0;
    // At 57600 baud with 10 bits a character, 4000 characters a second show as 69.
    const double efficiency = baud > 0 ? cps * BitsPerChar(r.port) * 100.0 / baud : 0.0;
    Put(69, 5, screen::RealToStr(std::min(efficiency, 99999.0), 5, 0));
    Put(69, 6, IntToStr(TotalErrors(r), 5));

    const uint32_t left = static_cast<uint32_t>(std::max(remaining, 0));
    // The estimate is for the whole transfer, time already spent plus time to go, so it settles as
    // the rate does.
    Put(18, 4, MinutesSeconds(EstimatedSeconds(static_cast<uint32_t>(std::max(secs, 0)), left, cps)));
    Put(18, 6, MinutesSeconds(RemainingSeconds(left, cps)));

    // Blocks are only ever painted over the shading, so the bar can grow but not shrink. When the
    // count is 0 or has fallen back, as after a resend or with a new file, the shading is laid
    // down again first.
    if (transferred == 0 || transferred < w.lastShownBytes) {
        TextColour();
        Put(4, 8, Repeat(Shade, BarWidth));
        HighlightColour();
    }
    w.lastShownBytes = transferred;
    const double done = size > 0 ? 1.0 - static_cast<double>(remaining) / size : 0.0;
    // Rounded down, so the last cell fills only when nothing remains: three quarters done is 55.5
    // cells and shows 55.
    const int n = std::min(BarWidth, static_cast<int>(std::floor(std::max(done, 0.0) * BarWidth)));
    if (n > 0) Put(4, 8, Repeat(Block, n));
}

}  // namespace

TransferWindow& Window() { return pc::Machine::Current().Get<TransferWindow>(); }

int32_t RemainingSeconds(uint32_t remaining, double cps) {
    // Below one character a second there is no useful forecast, and a rate of 0 would divide by
    // zero; -1 is shown as dashes.
    if (cps < 1.0) return -1;
    // A started second counts as a whole one: 1000 bytes at 300 a second take 4. The cap keeps the
    // value within int32_t, where an oversized double could not be converted.
    return static_cast<int32_t>(std::min(std::ceil(remaining / cps), 2e9));
}

int32_t EstimatedSeconds(uint32_t elapsedSecs, uint32_t remaining, double cps) {
    const int32_t toGo = RemainingSeconds(remaining, cps);
    // Added in 64 bits, since the capped 2e9 plus the elapsed time can pass INT32_MAX.
    return toGo < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(int64_t{elapsedSecs} + toGo, INT32_MAX));
}

void TransferWindowStatus(TransferRecord& r, bool starting, bool ending) {
    TransferWindow& w = Window();
    if (starting) {
        w.savedX = crt::WhereX();
        w.savedY = crt::WhereY();
        w.savedAttr = crt::TextAttr();
        // The copy must come before DrawWindow, which overwrites these rows.
        std::memcpy(w.savedScreen.data(), ScreenBuffer(), w.savedScreen.size());
        screen::HideCursor();
        DrawWindow();
        pc::Machine::Current().MarkScreenDirty();
        return;
    }
    if (ending) {
        std::memcpy(ScreenBuffer(), w.savedScreen.data(), w.savedScreen.size());
        crt::SetTextAttr(w.savedAttr);
        crt::GotoXY(w.savedX, w.savedY);
        screen::ShowCursor();
        pc::Machine::Current().MarkScreenDirty();
        return;
    }
    UpdateWindow(r);
    pc::Machine::Current().MarkScreenDirty();
}

bool EscPressed() {
    pc::Machine& m = pc::Machine::Current();
    pc::Registers r;
    // BIOS function 01h only looks at the keyboard buffer and sets the zero flag when it is empty.
    // Function 00h would wait for a key, so it is called only once one is known to be there.
    r.setAh(0x01);
    m.Intr(0x16, r);
    if (r.zero()) return false;
    pc::Registers k;
    k.setAh(0x00);
    m.Intr(0x16, k);
    // The key has been taken from the buffer by now, so any key other than Esc is lost.
    return k.al() == 0x1B;
}

}  // namespace transfer
