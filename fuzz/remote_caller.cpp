// Anything a remote caller sends, through the telnet layer or raw, into the
// UART and the door's menus, line editor and screens. The caller hangs up
// once the door has taken everything and waits again. The door must end
// the way a session ends (99 for the lost carrier, 0 when the bytes said
// Q or Esc), never crash or hang, and keep its receive ring within bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "comm/com_port.h"
#include "door/menus.h"
#include "host/line_telnet.h"
#include "pc/com_ports.h"
#include "pc/dos.h"
#include "pc/environment.h"
#include "pc/memory_line.h"
#include "pc/runtime.h"
#include "door_run.h"
#include "scratch_dir.h"
#include "session/host_records.h"
#include "session/session.h"

namespace {

// A remote call's host files and the door's screens, written once into a
// scratch directory that is also the node's directory (the DOS current
// directory of each run: the process's own stays where libFuzzer finds its
// corpus) and goes at exit.
const std::string& Installation() {
    static const fuzzing::ScratchDir scratch("fuzz-remote", [](const std::string& d) {
        fuzzing::WriteFiles(d, fuzzing::BoardFiles(d, /*local=*/false));
        fuzzing::WriteScreens(d);
    });
    return scratch.path;
}

// The caller types its bytes once the door has opened the line (what comes
// before is lost in the takeover, as on a real port). Once every byte has
// been taken and the door has idled a second of the test clock since, the
// carrier drops. What the door sends is thrown away as it comes.
class Caller final : public pc::Device {
public:
    Caller(pc::Machine& m, pc::MemoryLine& line, std::string_view bytes) : m_(m), line_(line), bytes_(bytes) {
        m_.AddDevice(this);
    }
    ~Caller() override { m_.RemoveDevice(this); }
    void Pump() override {
        line_.TakeOutput();
        const comm::ComPort* p = session::callerPort;
        if (!p) return;
        if (p->inSize && p->inCount > p->inSize) __builtin_trap();
        if (!typed_) {
            typed_ = true;
            line_.Type(bytes_);
        }
        if (line_.pendingInput() != 0) return;
        if (emptySinceMs_ < 0) emptySinceMs_ = m_.NowMs();
        if (m_.NowMs() - emptySinceMs_ >= 1000) line_.signals.dcd = false;
    }

private:
    pc::Machine& m_;
    pc::MemoryLine& line_;
    std::string_view bytes_;
    bool typed_ = false;
    int64_t emptySinceMs_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::string& dir = Installation();
    pc::Machine machine(std::make_unique<pc::TestClock>());
    if (pc::dos::ChangeDirectory(dir) != pc::dos::Ok) __builtin_trap();
    auto& env = machine.Get<pc::Environment>();
    env.entries.clear();
    env.Set("MEROVIA", dir);
    machine.consoleWrite = [](int, std::string_view) {};

    auto owned = std::make_unique<pc::MemoryLine>();
    pc::MemoryLine& line = *owned;
    // The first byte chooses the line: telnet or raw.
    const bool telnet = data[0] & 1;
    std::unique_ptr<pc::Line> top = std::move(owned);
    if (telnet) top = std::make_unique<host::TelnetLine>(std::move(top));
    pc::PortSpec spec;
    spec.base = 0x3F8;
    spec.irq = 4;
    if (!machine.Get<pc::ComPorts>().Attach(spec, std::move(top)).empty()) __builtin_trap();
    Caller caller(machine, line, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    pc::Program() = pc::ProgramState{};
    pc::Program().args = {"C:\\DOORS\\KRVSENT.EXE"};
    const int code = pc::RunProgram(door::DoorMain);
    if (code != 0 && code != 99) __builtin_trap();
    std::filesystem::remove(std::filesystem::path(dir) / "KRV_SENT.DAT");
    return 0;
}
