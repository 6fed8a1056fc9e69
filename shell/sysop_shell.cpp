#include "shell/sysop_shell.h"

#include "session/output.h"
#include "session/watchdog.h"
#include "shell/environment.h"
#include "shell/shell_to_dos.h"

namespace shell {

void SysopShell() {
    session::WriteText("SysOp has left the building...");
    PutEnv(SysopShellPrompt);
    ShellToDos("");
    // The keys the sysop typed for the shell are dropped. What the caller
    // sent meanwhile is kept: the line stayed up and those bytes waited,
    // so the caller's input is not purged.
    while (session::LocalKeyPending()) session::ReadLocalKey();
    session::WriteText("Thnx for waiting.");
}

}  // namespace shell
