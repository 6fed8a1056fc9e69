#include "screen/ansi.h"

#include "screen/ansi_commands.h"

namespace screen {
namespace {

// The current machine's interpreter, remembered because a screen file is
// shown one character at a time and the service lookup hashes a type name.
// It holds no state of its own: the interpreter clears it when it goes away.
AnsiScreen* cached = nullptr;

}  // namespace

AnsiScreen::~AnsiScreen() {
    if (cached == this) cached = nullptr;
}

AnsiScreen& Ansi() {
    pc::Machine& m = pc::Machine::Current();
    if (!cached || &cached->machine != &m) cached = &m.Get<AnsiScreen>();
    return *cached;
}

void AnsiWriteStr(std::string_view text) {
    if (text.empty()) return;
    AnsiScreen& s = Ansi();
    ConsoleExecutor x(s);
    PushAnsi(s.parser, text, x);
}

void AnsiWriteChar(uint8_t c) { AnsiWriteStr(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

void AnsiReset() { ResetParser(Ansi().parser); }

}  // namespace screen
