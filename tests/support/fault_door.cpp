// A door built on the kit that fails on purpose, for the end-to-end tests
// of the run-time error report: FAULT=div0 divides by zero, FAULT=io reads
// a host file that is not there.
#include <string>

#include "host/program.h"
#include "pc/environment.h"
#include "pc/runtime.h"
#include "session/macros.h"
#include "session/output.h"
#include "session/startup.h"

int main(int argc, char** argv) {
    return host::RunDoorProgram(argc, argv, [] {
        session::KitStartUp();
        session::KitStart();
        session::WriteLine("fault door running");
        const std::string fault = pc::Machine::Current().Get<pc::Environment>().Get("FAULT");
        if (fault == "div0") {
            volatile int32_t zero = 0;
            session::WriteLine(std::to_string(pc::Div(100, zero)));
        } else if (fault == "io") {
            std::string s = "@TOTALSCALLS@";  // BBS.DAT is missing
            session::ExpandMacros(s);
        }
        pc::Halt(0);
    });
}
