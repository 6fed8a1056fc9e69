// The kit's start as the session tests drive it: the program run with its
// parameters, and a remote caller's in-memory line on a UART.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/com_ports.h"
#include "pc/memory_line.h"
#include "pc/runtime.h"
#include "session/host_records.h"
#include "session/startup.h"
#include "support/kit_fixture.h"

namespace sessiontest {

// A UART on the bus for COM `com`, its far side an in-memory caller.
inline pc::MemoryLine* AttachMemoryLine(pc::Machine& m, int com = 1, uint16_t base = 0x3F8, int irq = 4) {
    auto owned = std::make_unique<pc::MemoryLine>();
    pc::MemoryLine* line = owned.get();
    pc::PortSpec spec;
    spec.com = com;
    spec.base = base;
    spec.irq = irq;
    EXPECT_EQ(m.Get<pc::ComPorts>().Attach(spec, std::move(owned)), "");
    return line;
}

class SessionFixture : public kittest::KitFixture {
protected:
    // The host's records for node 0, as the kit reads them at its start.
    void WriteHostRecords(const session::DoorInfoRecord& d, const session::HostConfigRecord& h = {}) const {
        WriteFile("MRVDOOR.DA0", std::string(d.bytes.begin(), d.bytes.end()));
        WriteFile("MEROVIA.CF0", std::string(h.bytes.begin(), h.bytes.end()));
    }
    // The program with `params` after its path: the kit's start, then
    // `then`; the exit code.
    int Start(const std::vector<std::string>& params, const std::function<void()>& then = [] {}) {
        pc::Program().args.resize(1);
        for (const auto& p : params) pc::Program().args.push_back(p);
        return Run([&] {
            session::KitStart();
            then();
        });
    }
};

}  // namespace sessiontest
