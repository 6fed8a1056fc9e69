// The PC/AT pair of 8259A interrupt controllers: master at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on
// IRQ 2. Edge-triggered as the BIOS programs them: a request is latched when
// a line rises. Only what DOS programs use is modelled: the mask registers
// (OCW1), non-specific and specific EOI (OCW2), reading IRR/ISR (OCW3) and a
// re-initialisation through ICW1-ICW4 that keeps the vector bases given.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class Bus;

class Pic {
public:
    Pic();
    void Attach(Bus& bus);

    // A device's interrupt output; the PIC knows nothing about devices.
    void SetLine(int irq, bool high);

    // Highest-priority request that the masks and in-service bits let
    // through; acknowledging it moves it from IRR to ISR.
    std::optional<uint8_t> Acknowledge();
    bool HasPending() const;

    uint8_t Read(uint16_t port);
    void Write(uint16_t port, uint8_t value);

    struct Chip {
        uint8_t irr = 0, isr = 0, imr = 0xFF, lines = 0;
        uint8_t vectorBase = 0;
        uint8_t initStep = 0;  // 0: ready; 2..4: expecting ICW2..ICW4
        bool needIcw4 = false;
        bool readIsr = false;
    };
    const Chip& master() const { return chips_[0]; }
    const Chip& slave() const { return chips_[1]; }

private:
    int PendingOn(int chip) const;  // best IRQ number (0..7) on a chip, or -1
    Chip chips_[2];
};

}  // namespace pc
