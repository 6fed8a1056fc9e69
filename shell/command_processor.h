// The command processor: found from COMSPEC once per run and kept, with
// the extra arguments COMSPEC gives it.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr size_t MaxExtraArguments = 128;

struct CommandProcessorInfo {
    std::string path;   // full DOS path; empty: no command processor
    std::string extra;  // ends in a space when not empty
};

// Worked out on the first call, then kept for the rest of the run:
//  - COMSPEC, its extra arguments split off;
//  - else COMMAND.COM in the current directory and along PATH;
//  - else, only when COMSPEC is not set at all, the host's shell: /bin/sh,
//    then sh along PATH. A sysop on the host still wants a shell, but a
//    COMSPEC that names nothing runnable is a mistake to report, not to
//    paper over.
const CommandProcessorInfo& CommandProcessor();

// COMSPEC's name and its extra arguments: the name ends at the first of
// ; , = + " [ ] | < > space or tab, and the rest, blanks dropped, becomes
// the extra arguments with one space appended. "/" does not end the name:
// on this machine it separates directories, as in the host's own paths
// (/bin/sh), so a switch must follow the name after a space.
void SplitComspec(std::string_view comspec, std::string& name, std::string& extra);

// Whether a command processor is a host shell, which takes "-c" where
// DOS's takes "/C": DOS command processors are .COM or .EXE files, and any
// other program found as the command processor is the host's kind.
bool IsHostShell(std::string_view path);

// PROMPT in a host shell's own form (PS1): $_ a new line, $p the current
// directory, $g ">", $l "<", $b "|", $q "=", $e Esc, $h backspace, $n the
// drive; codes the shell could not show, and characters it would expand,
// are left out.
std::string HostShellPrompt(std::string_view prompt);

}  // namespace shell
