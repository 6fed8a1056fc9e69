#include "shell/sysop_shell.h"

#include "pc/dos.h"
#include "session/local_console.h"
#include "session/output.h"
#include "session/watchdog.h"
#include "shell/environment.h"
#include "shell/run_program.h"
#include "shell/shell_to_dos.h"

namespace shell {
namespace {

// Why the shell did not run, for the sysop; empty when the command
// processor ran (whatever became of it).
std::string ShellFailure(uint16_t result) {
    const auto kind = static_cast<uint8_t>(result >> 8);
    const auto detail = static_cast<uint8_t>(result);
    std::string why;
    if (result == RunNoCommandProcessor)
        why = "no command processor found (nor COMMAND.COM)";
    else if (kind == RunNotFound >> 8)
        why = "it is not found";
    else if (kind == RunRefused >> 8)
        why = "DOS error " + std::to_string(detail) + ": " + pc::dos::LastErrorReason();
    else if (kind == RunNoEnvironmentMemory >> 8)
        why = "no memory for its environment";
    else if (kind == RunRedirectionFailed >> 8)
        why = "its redirection failed";
    else
        return {};
    return "The shell cannot be run: COMSPEC=" + GetEnv("COMSPEC") + ": " + why + ".";
}

}  // namespace

void SysopShell() {
    session::WriteText("SysOp has left the building...");
    PutEnv(SysopShellPrompt);
    const std::string failure = ShellFailure(ShellToDos(""));
    // The keys the sysop typed for the shell are dropped. What the caller
    // sent meanwhile is kept: the line stayed up and those bytes waited,
    // so the caller's input is not purged.
    while (session::LocalKeyPending()) session::ReadLocalKey();
    session::WriteText("Thnx for waiting.");
    // On a line of its own below the door's text, for the sysop alone.
    if (!failure.empty()) session::WriteLocalLine("\r\n" + failure);
}

}  // namespace shell
