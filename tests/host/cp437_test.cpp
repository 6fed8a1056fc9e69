/*
 * Samples the byte-to-glyph table, checks that glyphs from 0x20 up are unique and map back to
 * their bytes, and checks UTF-8 output.
 */
#include "host/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace host {
namespace {

TEST(Cp437, DrawsTheGlyphsThePcShows) {
    const struct {
        uint8_t byte;
        char32_t glyph;
    } rows[] = {
        {0x00, U' '},  {0x01, U'☺'}, {0x04, U'♦'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1A, U'→'}, {0x1B, U'←'},
        {0x41, U'A'},  {0x7F, U'⌂'}, {0x82, U'é'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xB3, U'│'},
        {0xBA, U'║'},  {0xBB, U'╗'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xD9, U'┘'}, {0xDA, U'┌'},
        {0xDB, U'█'},  {0xDC, U'▄'}, {0xDF, U'▀'}, {0xE1, U'ß'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'},
        {0xFF, U'\u00A0'},
    };
    for (const auto& r : rows) EXPECT_EQ(Cp437[r.byte], r.glyph) << int(r.byte);
}

TEST(Cp437, EveryPrintableByteComesBackFromItsGlyph) {
    std::set<char32_t> seen;
    // Starts at 0x20 because lower bytes have glyphs but no way back: 0x01 draws ☺, yet ☺ yields
    // no byte.
    for (int b = 0x20; b < 256; ++b) {
        EXPECT_TRUE(seen.insert(Cp437[size_t(b)]).second) << "glyph of " << b << " is used twice";
        EXPECT_EQ(UnicodeToCp437(Cp437[size_t(b)]), b);
    }
    EXPECT_FALSE(UnicodeToCp437(U'€'));
    EXPECT_FALSE(UnicodeToCp437(U'☺'));  // typed, it would be a control code
}

TEST(Cp437, EncodesUtf8) {
    std::string s;
    // One character for each UTF-8 length, from A in one byte to 😀 in four.
    for (const char32_t c : {U'A', U'é', U'─', U'😀'}) AppendUtf8(s, c);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace host
