// A scripted FOSSIL on INT 14h for the driver's tests: it serves one port,
// records what the driver asked of it and answers from its fields.
#pragma once

#include <array>
#include <deque>
#include <string>

#include "pc/machine.h"

namespace comm {

// Stands in for a FOSSIL driver by hooking INT 14h on the given machine. Handle dispatches on the
// function number in AH; tests steer it by setting fields beforehand and read the effects from
// fields afterwards. The hook holds this object's address, so the object must stay in place while
// INT 14h can be called.
struct FakeFossil {
    explicit FakeFossil(pc::Machine& machine) : m(machine) {
        m.SetIntVec(0x14, [this](pc::Registers& r) { Handle(r); });
    }

    void Handle(pc::Registers& r) {
        // Counted before any check, so calls that are then ignored or have no case still show up.
        ++calls[r.ah()];
        if (!initialised && r.ah() != 0x04) return;  // not ours: registers as they were
        if (r.dx != port) return;
        switch (r.ah()) {
            case 0x00:
                params = r.al();
                // Line status goes in the high byte, modem status in the low: 60B0h when idle with
                // the default fields.
                if (answerParams) r.ax = static_cast<uint16_t>(LineStatus() << 8 | modemStatus);
                break;
            case 0x01:
                // Function 01h does not look at outSize, unlike 0Bh below, so it takes characters
                // even when output is full.
                output.push_back(static_cast<char>(r.al()));
                r.ax = static_cast<uint16_t>(LineStatus() << 8 | modemStatus);
                break;
            case 0x02:
                if (input.empty()) {
                    r.ax = 0x8700;  // timed out
                } else {
                    r.ax = static_cast<uint16_t>(receiveStatus << 8 | input.front());
                    input.pop_front();
                }
                break;
            case 0x03: r.ax = static_cast<uint16_t>(LineStatus() << 8 | modemStatus); break;
            case 0x04:
                // An absent driver leaves AX alone, so the 1954h signature that marks a FOSSIL is
                // missing.
                if (!present) return;
                initialised = true;
                r.ax = 0x1954;
                r.bx = 0x051B;
                break;
            case 0x06: dtr = r.al() == 1; break;
            case 0x09: output.clear(), ++outputPurges; break;
            case 0x0A: input.clear(), ++inputPurges; break;
            case 0x0B:
                if (output.size() >= outSize) {
                    r.ax = 0;
                } else {
                    output.push_back(static_cast<char>(r.al()));
                    r.ax = 1;
                }
                break;
            // A peek: the character stays in input, and FFFFh means there is none.
            case 0x0C: r.ax = input.empty() ? 0xFFFF : input.front(); break;
            case 0x0F: flow = r.al(); break;
            case 0x1B: {
                std::array<uint8_t, 19> info{};
                auto put = [&](size_t at, uint16_t v) {
                    info[at] = static_cast<uint8_t>(v);
                    info[at + 1] = static_cast<uint8_t>(v >> 8);
                };
                put(8, inSize);
                put(10, static_cast<uint16_t>(inSize - input.size()));
                put(12, outSize);
                put(14, OutputFree());
                info[18] = speedByte;
                // Neither the caller's buffer size in CX nor infoBytes is exceeded; AX gets the
                // count copied.
                const size_t n = std::min<size_t>(r.cx, infoBytes);
                for (size_t i = 0; i < n; ++i) m.Poke(r.es, static_cast<uint16_t>(r.di + i), info[i]);
                r.ax = static_cast<uint16_t>(n);
                break;
            }
            default: break;
        }
    }
    uint8_t LineStatus() const { return static_cast<uint8_t>(0x40 | (input.empty() ? 0 : 0x01) | (OutputFree() ? 0x20 : 0)); }
    // An empty buffer shows one byte less than its size, as many FOSSILs do.
    uint16_t OutputFree() const {
        // With 2048 bytes and nothing queued this gives 2047; with one byte queued it is also
        // 2047.
        return static_cast<uint16_t>(outSize - output.size() - (output.empty() && emptyLacksOne ? 1 : 0));
    }

    pc::Machine& m;
    uint16_t port = 0;
    bool present = true;
    bool initialised = false;
    bool answerParams = true;
    bool emptyLacksOne = true;
    size_t infoBytes = 19;  // 0: a driver that fills nothing in
    uint8_t modemStatus = 0xB0;  // DCD, DSR, CTS
    uint8_t receiveStatus = 0x00;
    uint8_t speedByte = 0x83;  // 1200 bit/s 8N1
    uint8_t params = 0;
    uint8_t flow = 0;
    bool dtr = true;
    uint16_t inSize = 2048, outSize = 2048;
    std::deque<uint8_t> input;
    std::string output;
    int inputPurges = 0, outputPurges = 0;
    std::array<int, 256> calls{};
};

}  // namespace comm
