/*
 * Checks how a text screen of character and attribute pairs is turned into UTF-8 lines with colour
 * escapes. The tests draw into a small blank screen, dump it and compare the whole string, so
 * blanks, colour changes and line ends all count.
 */
#include "host/screen_dump.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

struct Screen {
    // The view points into the vector's storage, so cells must not be resized afterwards.
    Screen(int w, int h) : width(w), cells(size_t(2 * w * h)) {
        for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
        s.cells = cells.data(), s.columns = w, s.rows = h;
    }
    // Nothing is clipped: text past the last column runs on into the next row.
    void Put(int x, int y, const char* text, uint8_t attr) {
        for (; *text; ++text, ++x) {
            cells[size_t(2 * (y * width + x))] = static_cast<uint8_t>(*text);
            cells[size_t(2 * (y * width + x) + 1)] = attr;
        }
    }
    int width;
    std::vector<uint8_t> cells;
    TextScreen s;
};

TEST(ScreenDump, ShowsTextAndColoursWithoutTrailingBlanks) {
    Screen sc(10, 5);
    sc.Put(0, 0, "\xC9\xCD\xBB", 0x1E);  // yellow on blue box corner
    sc.Put(2, 1, "hi", 0x07);
    sc.s.cursorRow = 2;
    EXPECT_EQ(DumpScreen(sc.s),
              "\x1b[0;93;44m╔═╗\x1b[0m\r\n"
              "\x1b[0;37;40m  hi\x1b[0m\r\n"
              "\r\n");  // down to the cursor's row; the rows below are left out
}

TEST(ScreenDump, KeepsTextBelowTheCursorAndColouredBlanks) {
    Screen sc(4, 4);
    sc.Put(0, 3, "x", 0x07);
    sc.Put(2, 1, " ", 0x40);  // a red blank is something to see
    EXPECT_EQ(DumpScreen(sc.s), "\r\n\x1b[0;37;40m  \x1b[0;30;41m \x1b[0m\r\n\r\n\x1b[0;37;40mx\x1b[0m\r\n");
}

// The attribute and SGR number red and blue differently: 4Eh has background 4, red, which is SGR
// 41, and its bright yellow 14 is 93. Bit 7 adds the 5 for blinking.
TEST(ScreenDump, AttributesBecomeSgr) {
    const struct {
        uint8_t attr;
        bool mono;
        const char* sgr;
    } rows[] = {
        {0x07, false, "0;37;40"}, {0x0F, false, "0;97;40"}, {0x4E, false, "0;93;41"}, {0x8A, false, "0;5;92;40"},
        {0x70, false, "0;30;47"}, {0x07, true, "0"},        {0x0F, true, "0;1"},      {0x70, true, "0;7"},
        {0x01, true, "0;4"},      {0x00, true, "0;8"},      {0x8F, true, "0;5;1"},
    };
    for (const auto& r : rows) EXPECT_EQ(SgrFor(r.attr, r.mono), r.sgr) << int(r.attr) << (r.mono ? " mono" : "");
}

}  // namespace
}  // namespace host
