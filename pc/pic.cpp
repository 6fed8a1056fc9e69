/*
 * Turns changes on device lines into interrupt vectors. A rising line latches a request in IRR,
 * PendingOn picks the best one that the masks and in-service levels allow, and Acknowledge marks
 * it in ISR and returns its vector. That level and the lower ones on the chip then stay blocked
 * until Write clears the bit.
 */
#include "pc/pic.h"

#include "pc/bus.h"

namespace pc {

Pic::Pic() {
    chips_[0].vectorBase = 0x08;
    chips_[1].vectorBase = 0x70;
    // As DOS leaves it: timer, keyboard and the cascade open, the serial
    // and printer lines masked until a driver opens them.
    chips_[0].imr = 0xB8;
    chips_[1].imr = 0xFF;
}

void Pic::Attach(Bus& bus) {
    for (uint16_t p : {uint16_t{0x20}, uint16_t{0x21}, uint16_t{0xA0}, uint16_t{0xA1}})
        bus.Map(
            p, 1, this, [](void* self, uint16_t port) { return static_cast<Pic*>(self)->Read(port); },
            [](void* self, uint16_t port, uint8_t v) { static_cast<Pic*>(self)->Write(port, v); });
}

// Lowering a line leaves its latched request standing, and a line held high requests only once.
void Pic::SetLine(int irq, bool high) {
    if (irq < 0 || irq > 15) return;
    Chip& c = chips_[irq >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    const bool wasHigh = c.lines & bit;
    if (high && !wasHigh) c.irr |= bit;  // rising edge latches a request
    c.lines = static_cast<uint8_t>(high ? c.lines | bit : c.lines & ~bit);
}

int Pic::PendingOn(int chip) const {
    const Chip& c = chips_[chip];
    uint8_t req = static_cast<uint8_t>(c.irr & ~c.imr);
    // Slave requests appear as master IRQ 2, so masking that input silences IRQ 8-15 together.
    if (chip == 0 && !(c.imr & 0x04) && PendingOn(1) >= 0) req |= 0x04;
    if (!req) return -1;  // the common case at every safe point
    for (int i = 0; i < 8; ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        // Tested before the request: with IRQ 4 in service, a request on 3 still returns 3, but
        // one on 4 or 5 gets -1.
        if (c.isr & bit) return -1;  // an equal or higher level is in service
        if (req & bit) return i;
    }
    return -1;
}

bool Pic::HasPending() const { return PendingOn(0) >= 0; }

std::optional<uint8_t> Pic::Acknowledge() {
    const int m = PendingOn(0);
    if (m < 0) return std::nullopt;
    Chip& master = chips_[0];
    master.isr |= static_cast<uint8_t>(1u << m);
    // IRQ 12 is slave input 4, vector 74h with the base at 70h. Both chips now have a bit in
    // service, so both need an EOI.
    if (m == 2) {
        const int s = PendingOn(1);
        Chip& slave = chips_[1];
        slave.irr &= static_cast<uint8_t>(~(1u << s));
        slave.isr |= static_cast<uint8_t>(1u << s);
        return static_cast<uint8_t>(slave.vectorBase + s);
    }
    master.irr &= static_cast<uint8_t>(~(1u << m));
    return static_cast<uint8_t>(master.vectorBase + m);
}

uint8_t Pic::Read(uint16_t port) {
    Chip& c = chips_[port >= 0xA0 ? 1 : 0];
    if (port & 1) return c.imr;
    return c.readIsr ? c.isr : c.irr;
}

void Pic::Write(uint16_t port, uint8_t v) {
    Chip& c = chips_[port >= 0xA0 ? 1 : 0];
    if (!(port & 1)) {
        // The line levels survive this reset, so a line already high must fall and rise again to
        // request.
        if (v & 0x10) {  // ICW1
            c.initStep = 2;
            c.needIcw4 = v & 0x01;
            c.irr = c.isr = 0;
            c.imr = 0;
        } else if ((v & 0x18) == 0x08) {  // OCW3
            if (v & 0x02) c.readIsr = v & 0x01;
        } else {  // OCW2
            const uint8_t cmd = v & 0xE0;
            if (cmd == 0x20) {  // non-specific EOI: clear the highest in service
                for (int i = 0; i < 8; ++i)
                    if (c.isr & (1u << i)) {
                        c.isr &= static_cast<uint8_t>(~(1u << i));
                        break;
                    }
            } else if (cmd == 0x60) {  // specific EOI
                c.isr &= static_cast<uint8_t>(~(1u << (v & 7)));
            }
        }
        return;
    }
    // During initialisation a write here is taken as ICW2 to ICW4, not as a mask. ICW2 loses its
    // low three bits, where the input number is added.
    switch (c.initStep) {
        case 2: c.vectorBase = v & 0xF8; c.initStep = 3; return;
        case 3: c.initStep = c.needIcw4 ? 4 : 0; return;
        case 4: c.initStep = 0; return;
        default: c.imr = v; return;  // OCW1
    }
}

}  // namespace pc
