#include "shell/shell_to_dos.h"

#include <string>

#include "comm/port_driver.h"
#include "session/session.h"
#include "shell/run_program.h"

namespace shell {
namespace {

bool RemoteSession() { return !session::Session.localMode && session::callerPort != nullptr; }

// The port's interrupt disarmed and its vector given back, so that nothing
// of the door runs while the child does. The line itself stays up: the
// caller is not hung up, and what the caller sends meanwhile waits.
void TakeCallerPortDown(comm::UartSnapshot& saved) {
    comm::SaveUartState(session::callerPort, saved);
    comm::SuspendPort(session::callerPort, true);
}

void BringCallerPortBack(const comm::UartSnapshot& saved) {
    comm::RestoreUartState(session::callerPort, saved);
    comm::ResumePort(session::callerPort, true);
}

}  // namespace

uint16_t ShellToDos(std::string_view command) {
    const bool remote = RemoteSession();
    comm::UartSnapshot saved;
    if (remote) TakeCallerPortDown(saved);
    const std::string arguments = command.empty() ? std::string() : "/C " + std::string(command);
    const uint16_t result = RunProgram("", arguments, ShellSwapFlags, 0xFFFF, true);
    if (remote) BringCallerPortBack(saved);
    return result;
}

}  // namespace shell
