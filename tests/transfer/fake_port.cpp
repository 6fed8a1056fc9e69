/*
 * A port driver whose line is two in-memory buffers in the port object. Each entry clears the comm
 * status first and raises an error only for a read from an empty input or a write to a full
 * output. Installing it fills the current machine's driver table and makes a port owned by a
 * service of that machine, so the port lasts as long as the service does.
 */
#include "fake_port.h"

#include <memory>
#include <vector>

#include "pc/machine.h"

namespace transfer::testing {
namespace {

// The cast is unchecked: every port handed to this driver must be a FakePort.
FakePort* Fake(comm::ComPort* p) { return static_cast<FakePort*>(p); }

struct FakePorts : pc::Service {
    explicit FakePorts(pc::Machine&) {}
    std::vector<std::unique_ptr<FakePort>> ports;
};

void ReadChar(comm::ComPort* p, uint8_t& c) {
    comm::SetCommStatus(0);
    if (Fake(p)->input.empty()) {
        // c keeps its old value when nothing is waiting.
        comm::RaisePortError(p, comm::Raised + comm::BufferEmpty);
        return;
    }
    c = Fake(p)->input.front();
    Fake(p)->input.pop_front();
}

void WriteChar(comm::ComPort* p, uint8_t c) {
    comm::SetCommStatus(0);
    FakePort* f = Fake(p);
    // A full output refuses the new byte and keeps what it holds until the test takes some.
    if (f->output.size() >= f->capacity) {
        comm::RaisePortError(p, comm::Raised + comm::BufferFull);
        return;
    }
    f->output += static_cast<char>(c);
    f->outCount = static_cast<uint16_t>(f->output.size());
}

bool InputReady(comm::ComPort* p) {
    comm::SetCommStatus(0);
    return !Fake(p)->input.empty();
}

void QueryBuffers(comm::ComPort* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
    comm::SetCommStatus(0);
    FakePort* f = Fake(p);
    inUsed = static_cast<uint16_t>(f->input.size());
    // Type can queue more than 5000 bytes, so the count is clamped: with 6000 waiting, the free
    // space is 0 instead of a wrapped number.
    inFree = static_cast<uint16_t>(5000 - std::min<size_t>(5000, f->input.size()));
    outUsed = static_cast<uint16_t>(f->output.size());
    outFree = static_cast<uint16_t>(f->capacity - f->output.size());
}

void PurgeBuffers(comm::ComPort* p, bool input, bool output) {
    comm::SetCommStatus(0);
    if (input) Fake(p)->input.clear();
    // Take without a count empties the output and brings outCount back to 0 with it.
    if (output) Fake(p)->Take();
}

void SendBreakSignal(comm::ComPort* p) {
    comm::SetCommStatus(0);
    ++Fake(p)->breaks;
}

void Nothing(comm::ComPort*) { comm::SetCommStatus(0); }

uint8_t ModemStatus(comm::ComPort* p) {
    comm::SetCommStatus(0);
    // Losing the carrier drops DCD alone; CTS and DSR stay up.
    return Fake(p)->carrier ? comm::StatusDcd | comm::StatusCts | comm::StatusDsr : comm::StatusCts | comm::StatusDsr;
}

}  // namespace

FakePort* InstallFakePort() {
    comm::PortDriver& d = comm::Driver();
    // Must come before the assignments below, which override some of the entries it sets.
    comm::InstallNoDriver(d);
    d.ReadChar = ReadChar;
    d.WriteChar = WriteChar;
    d.InputReady = InputReady;
    d.QueryBuffers = QueryBuffers;
    d.PurgeBuffers = PurgeBuffers;
    d.SendBreakSignal = SendBreakSignal;
    d.KickTransmitter = Nothing;
    d.ReadModemStatus = ModemStatus;
    d.RaisePortError = comm::PortErrorSink;
    auto& ports = pc::Machine::Current().Get<FakePorts>().ports;
    // Held by pointer, so ports returned earlier stay valid when the vector grows.
    ports.push_back(std::make_unique<FakePort>());
    FakePort* f = ports.back().get();
    f->ringBuffers = false;
    f->inSize = f->outSize = 0xFFFF;
    f->abortCheck = comm::NeverAbort;
    f->errorHook = comm::NoErrorHook;
    f->baud = 115200;
    return f;
}

}  // namespace transfer::testing
