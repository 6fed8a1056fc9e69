#include "session/bar_prompt.h"

#include "pc/console.h"
#include "screen/format.h"
#include "session/session.h"
#include "session/status_bar.h"
#include "session/watchdog.h"

namespace session {
namespace {

constexpr uint8_t Dot = 0xFA;
constexpr uint8_t FirstNameChar = 32, LastNameChar = 154;

}  // namespace

std::string BarFilePrompt(std::string_view title) {
    // Built by appending: GCC 12 at -O2 sees a false overlap (-Wrestrict)
    // in a literal + string concatenation here.
    std::string row1(1, ' ');
    row1 += screen::CenterStr(title, BarColumns, '\xC4');
    std::string row2 = " [^";
    row2.append(BarNameLength, static_cast<char>(Dot));
    row2 += "^]";
    DrawBar(row1, row2);
    SaveLocalCursor();
    pc::crt::SetTextAttr(BarAttribute(Session.BarHighlightColor, Session.BarBackground));
    screen::BiosGotoXY(3, 2);
    std::string name;
    for (;;) {
        const uint16_t keystroke = ReadKeystroke();
        const auto ch = static_cast<uint8_t>(keystroke);
        // An extended key (cursor keys, F-keys, Alt combinations) has no
        // character: it is dropped whole, so its scan code never turns into
        // a letter of the name.
        if (ch == 0) continue;
        if (ch == 27) {
            name.clear();
            break;
        }
        if (ch == 13) break;
        if (ch == 8) {
            if (!name.empty()) {
                name.pop_back();
                pc::crt::WriteChar(8);
                pc::crt::WriteChar(Dot);
                pc::crt::WriteChar(8);
            }
        } else if (ch >= FirstNameChar && ch <= LastNameChar && name.size() < BarNameLength) {
            name += static_cast<char>(ch);
            pc::crt::WriteChar(ch);
        }
    }
    RestoreLocalCursor();
    ShowBarPage(Bar().barPage);
    return name;
}

}  // namespace session
