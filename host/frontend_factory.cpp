#include "host/frontend_factory.h"

#include <unistd.h>

#include <exception>

#include "host/terminal_frontend.h"

namespace host {

std::unique_ptr<pc::Frontend> MakeFrontend(pc::Machine& m) {
    if (::isatty(0) && ::isatty(1)) {
        try {
            return std::make_unique<TerminalFrontend>(m, 0, 1);
        } catch (const std::exception&) {
            // A terminal ncurses does not know: run without a console.
        }
    }
    return std::make_unique<HeadlessFrontend>();
}

void InstallFrontend(pc::Machine& m) { m.SetFrontend(MakeFrontend(m)); }

}  // namespace host
