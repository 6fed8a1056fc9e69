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
namespace {

// What is kept of standard error for after the console: the program's
// last messages are a few lines.
constexpr size_t MaxKeptForStderr = 64 * 1024;

}  // namespace

int RunDoorProgram(int argc, char** argv, const std::function<void()>& doorMain) {
    pc::Machine machine(pc::MakeRealClock());
    InstallFrontend(machine);
    // What goes to standard error while the sysop's console is up is shown
    // on the console, as DOS shows it, and written to the host's standard
    // error again once the console has been let go: there the sysop (or the
    // host's log) still reads it after the door has left the screen.
    std::string forStderr;
    if (!machine.frontend().IsHeadless()) {
        machine.consoleWrite = [shown = machine.consoleWrite, &forStderr](int handle, std::string_view bytes) {
            if (handle == 2 && forStderr.size() < MaxKeptForStderr)
                forStderr.append(bytes.substr(0, MaxKeptForStderr - forStderr.size()));
            shown(handle, bytes);
        };
    }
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
    for (std::string_view rest = forStderr; !rest.empty();) {
        const ssize_t written = ::write(2, rest.data(), rest.size());
        if (written <= 0) break;
        rest.remove_prefix(static_cast<size_t>(written));
    }
    return code;
}

}  // namespace host
