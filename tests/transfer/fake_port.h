// A port driven by the tests' own driver, installed in the port layer's
// table: what the kit writes lands in an output buffer of a chosen size,
// which the test hands on to the far side when it likes; what the far side
// says waits in the input. So a test decides exactly how full the output
// is and when the receiver answers.
#pragma once

#include <deque>
#include <string>

#include "comm/port.h"

namespace transfer::testing {

struct FakePort : comm::ComPort {
    std::deque<uint8_t> input;
    std::string output;
    size_t capacity = 5000;
    int breaks = 0;
    bool carrier = true;

    // Takes up to n bytes (all when n is 0) of what was written.
    std::string Take(size_t n = 0) {
        if (n == 0 || n > output.size()) n = output.size();
        std::string out = output.substr(0, n);
        output.erase(0, n);
        outCount = static_cast<uint16_t>(output.size());
        return out;
    }
    void Type(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
};

// Installs the driver in the current machine's port layer and makes a port
// on it (not entered in the open-port table).
FakePort* InstallFakePort();

}  // namespace transfer::testing
