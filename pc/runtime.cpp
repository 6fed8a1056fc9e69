/*
 * Ends a program by throwing ProgramEnd from any depth; RunProgram catches it around main and
 * around each exit procedure, leaving the outcome in one shared state.
 */
#include "pc/runtime.h"

#include <new>

namespace pc {
namespace {
ProgramState program;
}

ProgramState& Program() { return program; }

void Halt(uint16_t code) { throw ProgramEnd{code, false}; }

void RunError(uint16_t code) { throw ProgramEnd{code, true}; }

int32_t Div(int32_t a, int32_t b) {
    if (b == 0) RunError(200);
    return a / b;
}

int32_t Mod(int32_t a, int32_t b) {
    if (b == 0) RunError(200);
    return a % b;
}

namespace {
// A later ending replaces the exit code, but the error mark stays set until the next RunProgram.
void Record(const ProgramEnd& e) {
    program.exitCode = e.code;
    if (e.runError) program.errorAddrSet = true;
}

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const ProgramEnd& e) {
        Record(e);
    } catch (const std::bad_alloc&) {
        Record({203, true});
    }
}
}  // namespace

int RunProgram(const std::function<void()>& main) {
    program.exitCode = 0;
    program.errorAddrSet = false;
    Guarded(main);
    while (program.exitProc) {
        ExitProcedure proc = std::move(program.exitProc);
        // A moved-from function's content is unspecified, so it is emptied explicitly.
        program.exitProc = nullptr;
        Guarded(proc);
    }
    return program.exitCode;
}

}  // namespace pc
