/*
 * Probes a UART through its registers to learn whether one is there, which type it is and how its
 * FIFO stands, and asks the BIOS what class of machine this is. The probes write to the chip, so
 * each puts back what it disturbed where the chip can hold it. DetectUart runs the two presence
 * tests only on request; a caller that has already made them passes false.
 */
#include "comm/uart_detect.h"

#include "comm/uart_registers.h"
#include "pc/registers.h"

namespace comm {

using namespace uart;

const char* UartTypeName(uint8_t type) {
    switch (type) {
        case Uart8250B: return "8250B";
        case Uart16450: return "8250A/16450";
        case Uart16550: return "16550";
        case Uart16550A: return "16550A";
        default: return "No UART";
    }
}

// The masks pick bits that read as 0 on these UARTs; an address with nothing behind it typically
// reads 0xFF and fails at the first test.
bool UartLooksPresent(uint16_t base) {
    const UartIo io{base};
    return (io.ReadIer() & 0xF0) == 0 && (io.ReadIir() & 0x30) == 0 && (io.ReadMcr() & 0xE0) == 0;
}

bool IerAcceptsZero(uint16_t base) {
    const UartIo io{base};
    const uint8_t saved = io.ReadIer();
    io.WriteIer(0);
    const uint8_t read = io.ReadIer();
    io.WriteIer(saved);
    return read == 0;
}

UartType DetectUart(uint16_t base, bool checkPresence) {
    const UartIo io{base};
    if (checkPresence && (!UartLooksPresent(base) || !IerAcceptsZero(base))) return UartNone;

    const uint8_t scratch = io.ReadScratch();
    io.WriteScratch(0xF0);
    // Without a scratch register there is nothing to put back, so this return skips the restore.
    if (io.ReadScratch() != 0xF0) return Uart8250B;
    io.WriteScratch(scratch);

    const uint8_t before = io.ReadIir();
    io.WriteFcr(FcrEnable | FcrTrigger14);
    const uint8_t after = io.ReadIir();
    // The FIFO state has to be judged from the value read before the enabling write, since that
    // write changes the bits.
    if ((before & IirFifoBits) != IirFifoBits) {
        // It was off: turn it off again.
        io.WriteFcr(FcrEnable);
        io.WriteFcr(0);
    }
    switch (after & IirFifoBits) {
        case 0x00: return Uart16450;
        case 0x80: return Uart16550;
        case 0xC0: return Uart16550A;
        default: return Uart16450;  // bits 01 are no known chip: treat as FIFO-less
    }
}

bool FifoEnabled(uint16_t base) { return (UartIo{base}.ReadIir() & IirFifoBits) == IirFifoBits; }

void SetFifo(uint16_t base, bool enable, uint8_t triggerLevel) {
    const UartIo io{base};
    // The other FCR bits take effect only while the enable bit is set, so it is written first.
    io.WriteFcr(FcrEnable);
    if (!enable) {
        io.WriteFcr(0);
        return;
    }
    uint8_t fcr = FcrEnable;
    // The level is rounded down to one the chip offers: 10 selects 8, and anything below 4 leaves
    // the trigger bits 0, which is one character.
    if (triggerLevel >= 14) fcr |= FcrTrigger14;
    else if (triggerLevel >= 8) fcr |= FcrTrigger8;
    else if (triggerLevel >= 4) fcr |= FcrTrigger4;
    io.WriteFcr(fcr);
}

bool IsPs2Machine() {
    pc::Machine& m = pc::Machine::Current();
    // A model byte above 0xFC rules the machine out before the BIOS is called.
    if (m.Peek(0xF000, 0xFFFE) > 0xFC) return false;
    pc::Registers r;
    r.setAh(0xC0);
    r.setCarry(true);  // a BIOS without the service leaves it set
    m.Intr(0x15, r);
    if (r.carry() || (r.es == 0 && r.bx == 0)) return false;
    // ES:BX points to the BIOS configuration table, which starts with a length word, so model and
    // submodel are at offsets 2 and 3. Model 0xFC with submodel 4 passes, 0xFC with submodel 1
    // does not, and model 0xF8 passes if the submodel's top bit is clear.
    const uint8_t model = m.Peek(r.es, static_cast<uint16_t>(r.bx + 2));
    const uint8_t submodel = m.Peek(r.es, static_cast<uint16_t>(r.bx + 3));
    if (submodel & 0x80) return false;
    return model < 0xFC || (model == 0xFC && submodel > 3);
}

}  // namespace comm
