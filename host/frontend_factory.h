// Picks the sysop's side of the console for the program.
#pragma once

#include <memory>

#include "pc/frontend.h"
#include "pc/machine.h"

namespace host {

// No terminal: nothing is shown and no key is ever typed (tests, CI, a host
// that starts the door without a console).
class HeadlessFrontend final : public pc::Frontend {
public:
    void Present(const pc::Machine&) override {}
};

// The terminal front-end when standard input and output are both a
// terminal ncurses can drive, the headless one otherwise.
std::unique_ptr<pc::Frontend> MakeFrontend(pc::Machine& m);

// m.SetFrontend(MakeFrontend(m)).
void InstallFrontend(pc::Machine& m);

}  // namespace host
