// The shell's copy of the environment, which the door can change for the
// programs it runs (the sysop's shell gets its own PROMPT). Until the first
// `PutEnv` there is no copy and lookups read the program's environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The value of a variable (empty when it is not set); the name compares
// without regard to case.
std::string GetEnv(std::string_view name);
// "NAME=value" sets or replaces the variable, "NAME=" removes it; an entry
// without "=" changes nothing. The name is stored upper-cased.
void PutEnv(std::string_view entry);

bool EnvironmentCopyExists();
// The child's environment block from the copy: every entry still set, in
// order (empty when there is no copy).
std::vector<std::string> EnvironmentBlock();

}  // namespace shell
