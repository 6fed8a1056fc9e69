// The program's runtime: how a DOS program ends. Halt ends the program with
// an exit code; RunError ends it with a run-time error (the error address is
// set). Either way the exit procedures run, newest first, each taken out of
// the chain before it is called, so one that ends the program again only
// skips the rest of its own steps. RunProgram is the program's entry and
// returns the exit code for the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

using ExitProcedure = std::function<void()>;

struct ProgramState {
    uint16_t exitCode = 0;
    bool errorAddrSet = false;  // the program is ending with a run-time error
    ExitProcedure exitProc;     // the head of the chain
    std::vector<std::string> args;  // the program's path, then its parameters
};

// The runtime's state for the program being run (module-level, as the
// runtime's ExitProc/ExitCode/ErrorAddr are).
ProgramState& Program();

[[noreturn]] void Halt(uint16_t code);
[[noreturn]] void RunError(uint16_t code);

// Runs the program's main, then the exit chain; returns the exit code.
// Memory exhaustion ends the program as run-time error 203.
int RunProgram(const std::function<void()>& main);

// Integer division that ends the program with run-time error 200 for a zero
// divisor, as the CPU's divide fault does.
int32_t Div(int32_t a, int32_t b);
int32_t Mod(int32_t a, int32_t b);

// The unwinding that ends a program; only RunProgram catches it.
struct ProgramEnd {
    uint16_t code;
    bool runError;
};

}  // namespace pc
