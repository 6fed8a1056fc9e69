// Any keystrokes into the line editor, key sequences among them: the text
// never exceeds its field nor takes a DEL, the cursor stays on the screen,
// and the editor ends at Enter.
#include <algorithm>
#include <cstdint>
#include <string>

#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/video.h"
#include "session/input.h"
#include "session/session.h"
#include "session/startup.h"
#include "tests/support/scripted_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static pc::Machine machine(std::make_unique<pc::TestClock>());
    session::KitStartUp();
    session::Session.carrierCheck = false;
    kittest::ScriptedKeys keys(machine);
    const uint8_t max = static_cast<uint8_t>(data[0] % 60 + 1);
    // Each pair of bytes is a keystroke: a character, or an extended key
    // (character 0 and a scan code); Enter ends the input whatever came.
    for (size_t i = 1; i + 1 < size; i += 2) {
        uint16_t k = data[i] ? data[i] : static_cast<uint16_t>(data[i + 1] << 8);
        // A lone Escape would end the run early; one that starts a sequence
        // (ESC [ or ESC O next) is kept.
        const uint8_t next = i + 2 < size ? data[i + 2] : 0;
        if (k == 27 && next != '[' && next != 'O') k = 'x';
        keys.Key(k);
    }
    keys.Key(0x1C0D);
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 8));
    // A sysop's hotkey among the keys may end the session (hang-up, throw
    // out) or wait in chat until the inactivity end: the program's end is
    // an intended outcome, so the editor runs as the program does.
    pc::RunProgram([&] { session::InputLine(text, max, data[1] & 1, data[1] & 2, '.'); });
    pc::Program().exitProc = nullptr;
    if (text.size() > max) __builtin_trap();
    // DEL is Backspace: it never enters a text typed from nothing.
    if ((data[1] & 1) && text.find('\x7f') != std::string::npos) __builtin_trap();
    auto& v = machine.Get<pc::Video>();
    if (v.CursorX() >= v.Columns() || v.CursorY() >= v.Rows()) __builtin_trap();
    return 0;
}
