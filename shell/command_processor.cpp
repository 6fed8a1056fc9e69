/*
 * Finds the program that runs commands: it splits COMSPEC into a name and extra arguments, tries
 * the candidates in order and keeps the outcome in per-machine state. Later calls return that
 * state without reading the environment again, so a COMSPEC changed after the first call has no
 * effect. Two helpers that keep no state serve host shells, one telling them from DOS processors
 * by extension, the other translating a DOS prompt.
 */
#include "shell/command_processor.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/machine.h"
#include "shell/environment.h"
#include "shell/program_search.h"
#include "shell/text.h"

namespace shell {
namespace {

struct CommandProcessorState : pc::Service {
    explicit CommandProcessorState(pc::Machine&) {}
    // Set before the search, so a failed one is remembered too and `info` stays empty.
    bool searched = false;
    CommandProcessorInfo info;
};

// Found as a program (a batch file cannot be the command processor).
bool Found(std::string& name) { return FindProgram(name) == ProgramFile; }

}  // namespace

void SplitComspec(std::string_view comspec, std::string& name, std::string& extra) {
    comspec = TrimLeft(comspec);
    const size_t end = comspec.find_first_of(NameEnds);
    name = std::string(comspec.substr(0, end));
    extra.clear();
    if (end == std::string_view::npos) return;
    const std::string_view rest = TrimLeft(comspec.substr(end));
    if (rest.empty()) return;
    // At most 127 characters are kept, so the text with its space fits 128; "COMMAND.COM /E:512"
    // gives "/E:512 ".
    extra = std::string(rest.substr(0, MaxExtraArguments - 1)) + " ";
}

const CommandProcessorInfo& CommandProcessor() {
    auto& s = pc::Machine::Current().Get<CommandProcessorState>();
    if (s.searched) return s.info;
    s.searched = true;
    const std::string comspec = GetEnv("COMSPEC");
    std::string name, extra;
    SplitComspec(comspec, name, extra);
    if (!name.empty() && Found(name)) {
        s.info = {name, extra};
        return s.info;
    }
    if (name = "COMMAND.COM"; Found(name)) {
        s.info = {name, ""};
        return s.info;
    }
    // A COMSPEC holding only blanks counts as not set.
    if (TrimLeft(comspec).empty()) {
        for (const char* shell : {"/bin/sh", "sh"}) {
            if (name = shell; Found(name)) {
                s.info = {name, ""};
                return s.info;
            }
        }
    }
    return s.info;
}

bool IsHostShell(std::string_view path) {
    const size_t slash = path.find_last_of("\\/:");
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    // The dot is sought after the last separator, so one in a directory name does not count.
    if (dot == std::string_view::npos) return true;
    const std::string_view ext = file.substr(dot);
    return !EqualsNoCase(ext, ".COM") && !EqualsNoCase(ext, ".EXE");
}

std::string HostShellPrompt(std::string_view prompt) {
    std::string ps1;
    for (size_t i = 0; i < prompt.size(); ++i) {
        const char c = prompt[i];
        if (c != '$') {
            // What a host shell would expand in its prompt is not copied.
            if (!std::strchr("`\\!", c)) ps1 += c;
            continue;
        }
        // A "$" ending the text is dropped; "$p$g" becomes "$PWD>".
        if (++i == prompt.size()) break;
        switch (Upper(prompt[i])) {
            case '_': ps1 += '\n'; break;
            case 'P': ps1 += "$PWD"; break;
            case 'G': ps1 += '>'; break;
            case 'L': ps1 += '<'; break;
            case 'B': ps1 += '|'; break;
            case 'Q': ps1 += '='; break;
            case 'E': ps1 += '\x1b'; break;
            case 'H': ps1 += '\b'; break;
            case 'N': ps1 += static_cast<char>('A' + pc::dos::GetCurrentDrive()); break;
            default: break;  // $$, the time, the date, the version: not shown
        }
    }
    return ps1;
}

}  // namespace shell
