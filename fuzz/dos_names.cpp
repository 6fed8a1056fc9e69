// DOS names and search patterns from outside (command lines, host records,
// file masks) through the name mapping and find first/next. Every drive is
// a scratch directory, and nothing here creates or deletes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "pc/dos.h"
#include "pc/machine.h"
#include "scratch_dir.h"

namespace {

const std::string& Sandbox() {
    static const fuzzing::ScratchDir dir("fuzz_dos", [](const std::string& d) {
        ::mkdir((d + "/Sub").c_str(), 0755);
        std::ofstream(d + "/README.TXT") << "x";
        std::ofstream(d + "/Sub/data.dat") << "y";
    });
    return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::Machine m(std::make_unique<pc::TestClock>(0));
    for (char d = 'A'; d <= 'Z'; ++d) pc::dos::MapDrive(d, Sandbox());
    const std::string name(reinterpret_cast<const char*>(data), size);

    (void)pc::dos::HostPath(name);
    uint16_t attributes = 0, h = 0;
    (void)pc::dos::GetAttributes(name, attributes);
    if (pc::dos::Open(name, pc::dos::AccessRead | pc::dos::ShareDenyNone, h) == pc::dos::Ok) pc::dos::Close(h);
    pc::dos::FindRecord f;
    for (uint16_t e = pc::dos::FindFirst(name, 0x37, f); e == pc::dos::Ok; e = pc::dos::FindNext(f)) {
    }
    if (pc::dos::ChangeDirectory(name) == pc::dos::Ok) {
        std::string dir;
        (void)pc::dos::GetCurrentDirectory(0, dir);
    }
    return 0;
}
