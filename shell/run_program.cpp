/*
 * Runs a program, batch file or command processor as a child and folds the outcome into one 16-bit
 * word. RunProgram searches first, then builds the tail, takes the redirections off it, prepares
 * the environment and argument words, redirects the handles and executes. A step that fails
 * returns its own result at once, so the standard handles are touched only when everything before
 * has succeeded.
 */
#include "shell/run_program.h"

#include <new>
#include <optional>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_exec.h"
#include "pc/environment.h"
#include "pc/machine.h"
#include "shell/command_processor.h"
#include "shell/environment.h"
#include "shell/host_arguments.h"
#include "shell/program_search.h"
#include "shell/redirection.h"
#include "shell/standard_handles.h"

namespace shell {
namespace {

bool NameIs(const std::string& entry, std::string_view name) {
    // The size test keeps the index in range, and the "=" test keeps PROMPTX=1 from matching
    // PROMPT.
    return entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0;
}

// A host shell knows nothing of PROMPT; it is given the same prompt as PS1.
void AddHostShellPrompt(std::vector<std::string>& env) {
    std::string prompt;
    // With several PROMPT entries the last one wins; 7 is the length of "PROMPT=".
    for (const std::string& e : env)
        if (NameIs(e, "PROMPT")) prompt = e.substr(7);
    if (prompt.empty()) return;
    std::erase_if(env, [](const std::string& e) { return NameIs(e, "PS1"); });
    env.push_back("PS1=" + HostShellPrompt(prompt));
}

// The child's environment: the copy when it is to be passed and exists,
// else the door's own (nothing given: the child inherits it).
std::optional<std::vector<std::string>> ChildEnvironment(bool passEnvironment, bool hostShell) {
    std::optional<std::vector<std::string>> env;
    if (passEnvironment && EnvironmentCopyExists()) env = EnvironmentBlock();
    if (hostShell) {
        // An inherited environment cannot take the added PS1, so a host shell gets an explicit
        // copy of the door's entries.
        if (!env) env = pc::Machine::Current().Get<pc::Environment>().entries;
        AddHostShellPrompt(*env);
    }
    return env;
}

}  // namespace

std::string CommandTail(std::string_view extra, std::string_view batchFile, std::string_view arguments,
                        bool hostShell) {
    std::string tail(extra);
    if (!batchFile.empty()) {
        if (hostShell)
            tail += std::string(batchFile) + " ";
        else
            tail += "/c " + std::string(batchFile) + " ";
    }
    tail += arguments;
    return tail;
}

uint16_t RunProgram(std::string program, std::string arguments, uint16_t /*swapFlags*/, uint16_t /*minimumFree*/,
                    bool passEnvironment) {
    const CommandProcessorInfo& processor = CommandProcessor();
    const int kind = FindProgram(program);
    // PathBadDirectory (-2) gives 0202h; PathNoCommandProcessor (-7) gives 0207h, the same word as
    // RunNoCommandProcessor.
    if (kind <= 0) return static_cast<uint16_t>(RunNotFound + -kind);

    bool hostShell = false;
    std::string tail = arguments;
    if (kind == ProgramBatch || kind == ProgramCommandProcessor) {
        if (processor.path.empty()) return RunNoCommandProcessor;
        hostShell = IsHostShell(processor.path);
        std::string batch;
        if (kind == ProgramBatch) batch = hostShell ? pc::dos::HostPath(program).value_or(program) : program;
        tail = CommandTail(processor.extra, batch, arguments, hostShell);
        program = processor.path;
    }

    std::vector<Redirection> redirections;
    // Parsing the finished tail means that redirections in the processor's extra arguments count
    // too.
    if (!ParseRedirections(tail, redirections)) return RunRedirectionFailed;

    pc::dos::ExecBlock block;
    block.program = program;
    try {
        block.environment = ChildEnvironment(passEnvironment, hostShell);
        block.arguments = hostShell ? HostShellWords(tail) : TailWords(tail);
    } catch (const std::bad_alloc&) {
        return RunNoEnvironmentMemory;
    }

    // Lives until RunProgram returns, so its destructor puts the handles back after Exec, whether
    // the child ran or was refused.
    RedirectedHandles handles;
    if (const uint16_t e = handles.Apply(redirections)) return static_cast<uint16_t>(RunRedirectionFailed + e);
    uint16_t returnCode = 0;
    if (const uint16_t e = pc::dos::Exec(block, returnCode)) return static_cast<uint16_t>(RunRefused + e);
    return returnCode;
}

}  // namespace shell
