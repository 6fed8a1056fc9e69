// The DOS shell: the caller's port taken down, the command processor run,
// the port brought back.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

// An empty command gives the command processor's prompt (interactive);
// otherwise it runs "/C " + the command. The result is RunProgram's. The
// local screen is left as the child leaves it, and the child starts in
// the door's current drive and directory.
uint16_t ShellToDos(std::string_view command);

}  // namespace shell
