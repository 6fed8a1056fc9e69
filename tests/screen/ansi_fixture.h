// A fresh PC for the local ANSI screen's tests: a test clock, a blank 80x25
// colour screen, a new interpreter. Helpers read the screen back as text
// and check that a byte sequence means the same however it is split.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "screen/ansi.h"

namespace screen::test {

// The input as a failing case prints it: ESC and other controls by name.
inline std::string Show(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0x1B)
            out += "ESC";
        else if (c < 0x20 || c >= 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else
            out += ch;
    }
    return out;
}

// A place in whole-screen coordinates or in the window, 1-based.
struct Pos {
    int x, y;
    bool operator==(const Pos&) const = default;
};

inline void PrintTo(const Pos& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

// Everything the interpreter can change, for comparing two runs.
struct Snapshot {
    std::vector<uint8_t> cells;
    Pos cursor;
    uint8_t attr;
    bool reverse, bold, blink;
    uint8_t savedColumn, savedRow;
    AnsiState state;
    std::string pending;
    uint8_t paramCount;
    bool operator==(const Snapshot&) const = default;
};

struct AnsiFixture {
    pc::Machine machine{std::make_unique<pc::TestClock>()};
    pc::Video& video = machine.Get<pc::Video>();

    pc::TestClock& clock() { return static_cast<pc::TestClock&>(machine.clock()); }

    // Text of whole-screen row y, trailing blanks dropped.
    std::string Row(int y) {
        std::string s;
        for (int x = 0; x < video.Columns(); ++x)
            s += static_cast<char>(video.Cell(static_cast<uint8_t>(x), static_cast<uint8_t>(y - 1))[0]);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    uint8_t AttrAt(int x, int y) { return video.Cell(static_cast<uint8_t>(x - 1), static_cast<uint8_t>(y - 1))[1]; }
    uint8_t CharAt(int x, int y) { return video.Cell(static_cast<uint8_t>(x - 1), static_cast<uint8_t>(y - 1))[0]; }

    // Whole screen rows first..last full of c in attribute 07h.
    void FillRows(int first, int last, char c) {
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < video.Columns(); ++x) {
                uint8_t* cell = video.Cell(static_cast<uint8_t>(x), static_cast<uint8_t>(y - 1));
                cell[0] = static_cast<uint8_t>(c);
                cell[1] = 0x07;
            }
    }
    void Fill(char c) { FillRows(1, video.Rows(), c); }

    Pos Cursor() { return {pc::crt::WhereX(), pc::crt::WhereY()}; }

    Snapshot Snap() {
        const size_t bytes = size_t{2} * video.Columns() * video.Rows();
        const uint8_t* first = video.Cell(0, 0);
        const AnsiScreen& s = Ansi();
        return {std::vector<uint8_t>(first, first + bytes),
                Cursor(),
                pc::crt::TextAttr(),
                s.reverse,
                s.bold,
                s.blink,
                s.savedColumn,
                s.savedRow,
                s.parser.state,
                std::string(s.parser.Pending()),
                s.parser.paramCount};
    }
};

using Setup = std::function<void(AnsiFixture&)>;

// Runs the input whole, cut at every point into two writes, and one
// character at a time; every way must leave the same screen and state.
inline void ExpectSameHoweverSplit(const Setup& setup, std::string_view input) {
    SCOPED_TRACE("input " + Show(input));
    Snapshot whole;
    {
        AnsiFixture f;
        setup(f);
        AnsiWriteStr(input);
        whole = f.Snap();
    }
    for (size_t cut = 1; cut < input.size(); ++cut) {
        AnsiFixture f;
        setup(f);
        AnsiWriteStr(input.substr(0, cut));
        AnsiWriteStr(input.substr(cut));
        EXPECT_TRUE(f.Snap() == whole) << "split after " << Show(input.substr(0, cut));
    }
    AnsiFixture f;
    setup(f);
    for (const char c : input) AnsiWriteChar(static_cast<uint8_t>(c));
    EXPECT_TRUE(f.Snap() == whole) << "one character at a time";
}

}  // namespace screen::test
