// The text console the kit draws on, as a DOS program's runtime gives it: a
// text window in whole-screen coordinates, a cursor relative to the window,
// the current text attribute, clear and clear-to-end-of-line, writing a
// character with CR/LF/BS/BEL handling, wrapping and scrolling inside the
// window, text modes, tones and delays. It writes straight into video
// memory, or through the BIOS when direct video is switched off (-D).
// Coordinates are 1-based, as the kit uses them.
//
// As in the runtime this models, the cursor is the BIOS cursor: a program
// that places it through INT 10h (outside the window, say) writes there.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/machine.h"
#include "pc/video.h"

namespace pc::crt {

// Text modes, as the runtime numbers them.
inline constexpr uint16_t BW40 = 0, CO40 = 1, BW80 = 2, CO80 = 3, Mono = 7;
inline constexpr uint16_t Font8x8 = 256;  // added to a mode: 43/50 rows

struct Console : Service {
    explicit Console(Machine& m);
    ~Console() override;
    Machine& machine;
    Video& video;
    // The window, zero-based and inclusive, in whole-screen coordinates.
    uint8_t left = 0, top = 0, right = 79, bottom = 24;
    uint8_t textAttr = 0x07;
    bool directVideo = true;
    uint16_t lastMode = CO80;
    uint16_t soundHz = 0;  // the speaker's tone, 0 when silent
};

Console& Get();

void Window(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);  // 1-based, inclusive
uint8_t WindowWidth();
uint8_t WindowHeight();
uint8_t WhereX();  // window-relative, 1-based
uint8_t WhereY();
// Window-relative; a position outside the window is ignored.
void GotoXY(uint8_t x, uint8_t y);
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
void ClrScr();  // the window, in the current attribute; cursor home
void ClrEol();  // from the cursor to the window's right edge
void WriteChar(uint8_t c);
void WriteStr(std::string_view s);
void TextMode(uint16_t mode);
uint16_t LastMode();
uint8_t ScreenRows();
void SetDirectVideo(bool on);
void Sound(uint16_t hz);
void NoSound();
void Delay(uint16_t ms);

}  // namespace pc::crt
