// The PC's console on the sysop's terminal: draws an ANSI screen through the
// local ANSI interpreter, then shows the BIOS code and shift flags of each
// key pressed until Esc or q. Ctrl-C ends it with exit code 255.
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "host/frontend_factory.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/registers.h"
#include "pc/runtime.h"
#include "screen/ansi.h"

extern const unsigned char DemoAns[];
extern const std::size_t DemoAnsSize;

namespace {

constexpr uint8_t HelpRow = 23, KeyRow = 24;

void ShowLine(uint8_t row, std::string_view text, uint8_t attr) {
    pc::crt::GotoXY(1, row);
    pc::crt::SetTextAttr(attr);
    pc::crt::WriteStr(text);
    pc::crt::ClrEol();
}

void Demo(pc::Machine& m) {
    screen::AnsiWriteStr(std::string_view(reinterpret_cast<const char*>(DemoAns), DemoAnsSize));
    ShowLine(HelpRow, "Press keys to see their BIOS codes; Esc or q ends.", 0x07);
    for (;;) {
        pc::Registers r;
        r.setAh(0x10);  // wait for a key
        m.Intr(0x16, r);
        const uint8_t shift = m.Peek(pc::BiosDataSeg, pc::ShiftFlagsOfs);
        char line[64];
        std::snprintf(line, sizeof line, "key: scan=%02X char=%02X shift=%02X", r.ah(), r.al(), shift);
        ShowLine(KeyRow, line, 0x0F);
        if (r.ax == 0x011B || r.al() == 'q') return;
    }
}

}  // namespace

int main() {
    pc::Machine m(pc::MakeRealClock());
    host::InstallFrontend(m);
    m.SetIntVec(0x1B, [](pc::Registers&) { pc::Halt(255); });  // Ctrl-Break
    const int code = pc::RunProgram([&m] { Demo(m); });
    m.frontend().Shutdown(m);
    return code;
}
