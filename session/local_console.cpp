/*
 * Writes text to DOS standard output piece by piece, as one call takes a 16-bit count.
 */
#include "session/local_console.h"

#include <algorithm>
#include <string>

#include "pc/dos.h"
#include "session/session.h"

namespace session {

void WriteLocal(std::string_view text) {
    // -Q keeps the console's bell quiet here too.
    std::string quiet;
    if (Session.quietLocal && text.find('\a') != std::string_view::npos) {
        quiet.assign(text);
        std::erase(quiet, '\a');
        text = quiet;
    }
    while (!text.empty()) {
        uint16_t n = 0;
        const auto want = static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFF0));
        // An error or a write that takes nothing drops the rest silently; going on after 0 bytes
        // would loop for ever.
        if (pc::dos::Write(pc::dos::StdOut, text.data(), want, n) || n == 0) return;
        text.remove_prefix(n);
    }
}

void WriteLocalLine(std::string_view text) {
    WriteLocal(text);
    WriteLocal("\r\n");
}

}  // namespace session
