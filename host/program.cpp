#include "host/program.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "host/frontend_factory.h"
#include "host/line_factory.h"
#include "host/signals.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace host {

int RunDoorProgram(int argc, char** argv, const std::function<void()>& doorMain) {
    pc::Machine machine(pc::MakeRealClock());
    InstallFrontend(machine);
    // The caller's lines named by DOOR_COM<n>. A bad setting is reported
    // and leaves that port without a UART, so a remote session ends with
    // "Failed to open port..." instead of talking to the wrong place.
    if (const std::string error = AttachComLines(machine); !error.empty()) {
        const std::string text = "krvsent: " + error + "\r\n";
        machine.consoleWrite(2, text);
    }
    SignalWatcher signals(machine);
    auto& args = pc::Program().args;
    args.assign(argv, argv + argc);
    // The report names the program by its full path, as DOS gives it.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) args[0].assign(self, static_cast<size_t>(n));
    const int code = pc::RunProgram(doorMain);
    machine.PresentNow();
    machine.frontend().Shutdown(machine);
    return code;
}

}  // namespace host
