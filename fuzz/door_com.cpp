// The DOOR_COM<n> values a sysop writes, against the door information of a
// remote call: each value is read (the line's own part too: a listener's
// address, a descriptor's number), the ports it names are set up with a
// caller's line in memory in place of the socket or tty, and the door opens
// the port the host names, through the UART or the FOSSIL driver, and
// serves the call until the sysop presses Q. Whatever the values, the door
// ends with one of its exit codes.
//
// The input: the COM port of the door information, a byte of flags (bit 0
// a FOSSIL call, bit 1 -C on the command line, bit 2 no carrier), then
// lines: the values of DOOR_COM1 to DOOR_COM8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door_run.h"
#include "host/line_listen.h"
#include "pc/com_ports.h"
#include "pc/environment.h"
#include "pc/memory_line.h"
#include "pc/parse_number.h"
#include "scratch_dir.h"

namespace {

const std::string& Node() {
    static const fuzzing::ScratchDir dir("fuzz_door_com", fuzzing::WriteScreens);
    return dir.path;
}

// The part of a value a backend reads for itself.
void ReadBackend(const std::string& backend) {
    if (backend.starts_with("listen:")) {
        std::string host, error;
        uint16_t port = 0;
        if (!host::ParseHostPort(std::string_view(backend).substr(7), host, port, error) && error.empty())
            __builtin_trap();  // a failure says why
    } else if (backend.starts_with("fd:")) {
        int fd = 0;
        (void)pc::ParseNumber(std::string_view(backend).substr(3), fd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1024) return 0;
    const uint8_t comPort = data[0];
    const uint8_t flags = data[1];
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (text.find('\0') != std::string_view::npos) return 0;  // not in the environment

    const std::string& node = Node();
    fuzzing::WriteFiles(node, fuzzing::BoardFiles(node, false, flags & 1, comPort));
    std::vector<std::pair<std::string, std::string>> environment = {{"MEROVIA", node}};
    size_t at = 0;
    for (int com = 1; com <= pc::MaxComPorts && at <= text.size(); ++com) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string value(text.substr(at, end - at));
        at = end + 1;
        if (value.empty()) continue;
        environment.emplace_back("DOOR_COM" + std::to_string(com), value);
        std::string error;
        if (const auto spec = pc::ParsePortSpec(com, value, error)) ReadBackend(spec->backend);
        else if (error.empty()) __builtin_trap();  // a value refused says why
    }
    const auto machine = fuzzing::MachineIn(node, environment);

    std::vector<pc::MemoryLine*> lines;
    const std::string error = machine->Get<pc::ComPorts>().Attach(
        [&](const pc::PortSpec&, pc::Machine&, std::string&) -> std::unique_ptr<pc::Line> {
            auto line = std::make_unique<pc::MemoryLine>();
            line->signals.dcd = !(flags & 4);
            lines.push_back(line.get());
            return line;
        });
    if (!error.empty()) return 0;  // the door does not start on a value it refuses

    fuzzing::Sysop sysop(*machine, {fuzzing::KeyQ}, lines.empty() ? nullptr : lines.front());
    std::vector<std::string> parameters;
    if (flags & 2) parameters.push_back("-C");
    if (!fuzzing::DocumentedExit(fuzzing::RunDoor(parameters))) __builtin_trap();
    return 0;
}
