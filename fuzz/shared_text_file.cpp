// Screen files and host text files from outside, read through the shared
// text file the way the screen display does (a character at a time with
// end-of-line tests) and a line at a time; both must reach the end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "pc/dos.h"
#include "pc/machine.h"
#include "screen/format.h"
#include "scratch_dir.h"
#include "screen/shared_file.h"

namespace {

const std::string& Sandbox() {
    static const fuzzing::ScratchDir dir("fuzz_text");
    return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(Sandbox() + "/SCREEN.ANS", std::ios::binary | std::ios::trunc) << bytes;
    pc::Machine m(std::make_unique<pc::TestClock>(0));
    pc::dos::MapDrive('D', Sandbox());
    (void)screen::StrToInt(bytes);

    screen::SharedTextFile f;
    screen::AssignShared(f, "D:\\SCREEN.ANS", true, true);
    if (f.Reset() != 0) return 0;
    size_t steps = 0;
    while (!f.Eof()) {
        char c = 0;
        f.Read(c);
        if (f.Eoln()) f.ReadLn();
        if (++steps > size + 1) __builtin_trap();  // every step must move on
    }
    f.Reset();
    std::string line;
    for (steps = 0; !f.Eof(); ++steps) {
        f.ReadLn(line);
        if (steps > size + 1) __builtin_trap();
    }
    f.Close();
    return 0;
}
