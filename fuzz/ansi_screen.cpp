// The local ANSI screen takes whatever a caller's screen file or a door's
// text holds. Any bytes, in chunks cut where the input says, must leave the
// console consistent: the cursor inside the window, no cell outside the
// window touched, the parser in a state it can be in.
//
// Input: one byte of configuration, then chunks, each a length byte (its
// low six bits) followed by that many bytes.
//   bits 0-1: window: whole screen, below the two-row bar, a short one
//             above other rows, a narrow one with side margins
//   bit 2:    43/50-row mode
//   bit 3:    AnsiHoldLastColumn   bit 4: AnsiEraseDefaultZero
//   bit 5:    AnsiReverseNoBlink   bit 6: mode commands obeyed
//   bit 7:    through the BIOS instead of direct video
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "screen/ansi.h"

namespace {

struct Rect {
    uint8_t x1, y1, x2, y2;
};

void Fail(const char* what) {
    std::fprintf(stderr, "ansi_screen: %s\n", what);
    std::abort();
}

// Colour text memory: 32 KB from B800:0000, of which a page is in use.
constexpr uint32_t ColourBytes = 0x8000;

// True when a byte outside the window differs between the two buffers:
// whole rows above and below it, its margins, and memory past the page.
bool OutsideChanged(const uint8_t* was, const uint8_t* now, pc::Video& v, const Rect& w) {
    const uint32_t rowBytes = 2u * v.Columns();
    const uint32_t page = rowBytes * v.Rows();
    for (uint32_t y = 0; y < v.Rows(); ++y) {
        const uint32_t row = y * rowBytes;
        if (y < w.y1 - 1u || y > w.y2 - 1u) {
            if (std::memcmp(was + row, now + row, rowBytes) != 0) return true;
            continue;
        }
        const uint32_t left = 2u * (w.x1 - 1u), right = 2u * w.x2;
        if (std::memcmp(was + row, now + row, left) != 0) return true;
        if (std::memcmp(was + row + right, now + row + right, rowBytes - right) != 0) return true;
    }
    return std::memcmp(was + page, now + page, ColourBytes - page) != 0;
}

// A pattern that any stray write would disturb.
const std::vector<uint8_t>& Pattern() {
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> p(ColourBytes);
        for (uint32_t i = 0; i < ColourBytes; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
        return p;
    }();
    return pattern;
}

void CheckConsistent(pc::Video& v) {
    const pc::crt::Console& c = pc::crt::Get();
    if (v.CursorX() < c.left || v.CursorX() > c.right || v.CursorY() < c.top || v.CursorY() > c.bottom)
        Fail("cursor left the window");
    const uint8_t x = pc::crt::WhereX(), y = pc::crt::WhereY();
    if (x < 1 || x > pc::crt::WindowWidth() || y < 1 || y > pc::crt::WindowHeight()) Fail("window-relative cursor out of range");

    const screen::AnsiScreen& s = screen::Ansi();
    const screen::AnsiParser& p = s.parser;
    if (p.state > screen::Digits) Fail("parser state out of range");
    if (p.pendingCount > screen::AnsiPendingSize) Fail("pending overflow");
    if (p.paramCount < 1 || p.paramCount > screen::AnsiMaxParams) Fail("parameter count out of range");
    for (const screen::AnsiParamText& t : p.paramText) {
        if (t.length > screen::AnsiParamDigits) Fail("parameter text overflow");
        for (uint8_t i = 0; i < t.length; ++i)
            if (t.digits[i] < '0' || t.digits[i] > '9') Fail("parameter text holds a non-digit");
    }
    if (p.state == screen::Ground && (p.pendingCount != 0 || p.paramCount != 1)) Fail("Ground with a sequence pending");
    if (s.AnsiScreenWidth != 40 && s.AnsiScreenWidth != 80) Fail("screen width neither 40 nor 80");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t config = data[0];
    ++data, --size;

    pc::Machine m(std::make_unique<pc::TestClock>());
    pc::Video& v = m.Get<pc::Video>();
    if (config & 0x04) pc::crt::TextMode(pc::crt::CO80 + pc::crt::Font8x8);
    const uint8_t rows = v.Rows();
    const Rect windows[4] = {{1, 1, 80, rows}, {1, 3, 80, rows}, {1, 3, 80, 20}, {10, 5, 60, 20}};
    const Rect w = windows[config & 0x03];

    uint8_t* mem = m.Ptr(0xB800, 0);
    std::memcpy(mem, Pattern().data(), ColourBytes);
    pc::crt::Window(w.x1, w.y1, w.x2, w.y2);

    screen::AnsiScreen& s = screen::Ansi();
    s.AnsiHoldLastColumn = config & 0x08;
    s.AnsiEraseDefaultZero = config & 0x10;
    s.AnsiReverseNoBlink = config & 0x20;
    s.AnsiIgnoreModes = !(config & 0x40);
    pc::crt::SetDirectVideo(!(config & 0x80));

    while (size > 0) {
        const size_t n = std::min<size_t>(data[0] & 0x3F, size - 1);
        screen::AnsiWriteStr(std::string_view(reinterpret_cast<const char*>(data + 1), n));
        data += n + 1, size -= n + 1;
        CheckConsistent(v);
    }
    // A mode command resets the window to the whole screen and clears it.
    if (s.AnsiIgnoreModes && OutsideChanged(Pattern().data(), mem, v, w)) Fail("a cell outside the window changed");
    return 0;
}
