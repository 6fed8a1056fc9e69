/*
 * Feeds text through the current machine's stored parser with a fresh executor per call, so a
 * sequence split across writes still completes.
 */
#include "screen/ansi.h"

#include "screen/ansi_commands.h"

namespace screen {

AnsiScreen& Ansi() { return pc::Machine::Current().Get<AnsiScreen>(); }

void AnsiWriteStr(std::string_view text) {
    if (text.empty()) return;
    AnsiScreen& s = Ansi();
    ConsoleExecutor x(s);
    PushAnsi(s.parser, text, x);
}

void AnsiWriteChar(uint8_t c) { AnsiWriteStr(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

void AnsiReset() { ResetParser(Ansi().parser); }

}  // namespace screen
