// Register-level behaviour of each UART type, as detection and a driver see
// it through the eight registers.
#include <gtest/gtest.h>

#include "uart_fixture.h"

namespace pc {
namespace {

using namespace uart;

// The classic detection sequence: presence by the reserved bits, the
// scratch register, then the FIFO bits after FCR := C1h, leaving a FIFO
// that was off turned off again.
int Detect(Chip& c) {
    // An empty bus commonly reads FFh, which fails these masks, while a UART holds the bits at
    // zero; one stray bit is enough to report 0.
    if ((c.In(RegIer) & 0xF0) || (c.In(RegIir) & 0x30) || (c.In(RegMcr) & 0xE0)) return 0;
    const uint8_t scratch = c.In(RegScr);
    c.Out(RegScr, 0xF0);
    if (c.In(RegScr) != 0xF0) return 1;
    c.Out(RegScr, scratch);
    // IIR has to be read before the write below. Reads and writes at this address reach different
    // registers, and only the earlier value tells whether a FIFO was already running.
    const uint8_t old = c.In(RegIir);
    c.Out(RegIir, 0xC1);
    const uint8_t now = c.In(RegIir);
    // Both bits set beforehand mean a 16550A FIFO was in use, and it stays enabled. Otherwise the
    // first write drops the trigger bits while the enable bit is still set, since FCR takes its
    // other bits only along with bit 0, and the second turns the FIFO off.
    if ((old & 0xC0) != 0xC0) {
        c.Out(RegIir, 0x01);
        c.Out(RegIir, 0x00);
    }
    switch (now & 0xC0) {
        case 0x00: return 2;
        case 0x80: return 3;
        case 0xC0: return 4;
        default: return -1;
    }
}

TEST(UartRegisters, DetectionTellsEachTypeApart) {
    const struct {
        UartType type;
        int detected;
        uint8_t scratchReadsBack;
    } cases[] = {
        {UartType::U8250B, 1, 0xFF},
        {UartType::U16450, 2, 0x5A},
        {UartType::U16550, 3, 0x5A},
        {UartType::U16550A, 4, 0x5A},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(UartTypeName(t.type));
        Chip c(t.type);
        c.Out(RegScr, 0x5A);
        EXPECT_EQ(c.In(RegScr), t.scratchReadsBack);
        EXPECT_EQ(Detect(c), t.detected);
        // Detection of a chip whose FIFO was off leaves it off.
        EXPECT_EQ(c.In(RegIir) & 0xC0, 0);
    }
}

TEST(UartRegisters, FifoBitsFollowTheEnableBitOnlyOnFifoChips) {
    const struct {
        UartType type;
        uint8_t fifoBits;
    } cases[] = {{UartType::U8250B, 0x00}, {UartType::U16450, 0x00}, {UartType::U16550, 0x80},
                 {UartType::U16550A, 0xC0}};
    for (const auto& t : cases) {
        SCOPED_TRACE(UartTypeName(t.type));
        Chip c(t.type);
        EXPECT_EQ(c.In(RegIir), 0x01);
        c.Out(RegIir, FcrEnable | FcrTrigger14);
        // Bit 0 set means no interrupt is pending. The FIFO bits are added to it, so for the same
        // FCR value a 16550 reads 81h and a 16550A C1h.
        EXPECT_EQ(c.In(RegIir), 0x01 | t.fifoBits);
        c.Out(RegIir, 0x00);
        EXPECT_EQ(c.In(RegIir), 0x01);
    }
}

TEST(UartRegisters, ReservedBitsReadZeroAfterPowerOn) {
    for (UartType type : AllUartTypes) {
        SCOPED_TRACE(UartTypeName(type));
        Chip c(type);
        c.Out(RegIer, 0xFF);
        c.Out(RegMcr, 0xFF);
        EXPECT_EQ(c.In(RegIer), 0x0F);
        EXPECT_EQ(c.In(RegMcr), 0x1F);
        // 1Fh also switched loopback on, so MCR goes back to zero before the line status is looked
        // at.
        c.Out(RegMcr, 0);
        EXPECT_EQ(c.In(RegLsr), LsrThrEmpty | LsrIdle);
    }
}

TEST(UartRegisters, DlabSwitchesTheFirstTwoRegistersToTheDivisor) {
    Chip c;
    // A nonzero IER goes in first, so that a divisor write of 0 leaking through the shared address
    // would show up as a lost bit.
    c.Out(RegIer, IerReceived);
    c.Out(RegLcr, LcrDlab | 0x03);
    c.Out(RegData, 0x0C);
    c.Out(RegIer, 0x00);
    EXPECT_EQ(c.In(RegData), 0x0C);
    EXPECT_EQ(c.In(RegIer), 0x00);
    c.Out(RegLcr, 0x03);
    EXPECT_EQ(c.In(RegIer), IerReceived);  // IER untouched by the divisor write
    EXPECT_EQ(c.uart.divisor(), 12);
    EXPECT_EQ(c.line.params().bitsPerSecond, 9600u);
    // Data written with DLAB clear goes out, not into the divisor.
    c.Out(RegData, 'x');
    EXPECT_EQ(c.line.TakeOutput(), "x");
    EXPECT_EQ(c.uart.divisor(), 12);
}

TEST(UartRegisters, TheLineFollowsTheFrameInLcr) {
    const struct {
        uint8_t lcr;
        uint16_t divisor;
        uint32_t bps;
        uint8_t dataBits, stopBits;
        char parity;
        // Length of a whole character in half bits: twice the start, data, parity and stop bits.
        // 8N1 gives 2 * (1 + 8 + 0 + 1) = 20, and 8E1 gives 22. Five data bits with LCR bit 2 set
        // have one and a half stop bits, so 04h gives 12 + 3 = 15 although stopBits reports 2.
        uint8_t halfBits;
    } cases[] = {
        {0x03, 1, 115200, 8, 1, 'N', 20},  {0x1B, 12, 9600, 8, 1, 'E', 22}, {0x0A, 48, 2400, 7, 1, 'O', 20},
        {0x07, 3, 38400, 8, 2, 'N', 22},   {0x04, 6, 19200, 5, 2, 'N', 15}, {0x2B, 1, 115200, 8, 1, 'M', 22},
        {0x3B, 1, 115200, 8, 1, 'S', 22},  {0x03, 0, 115200, 8, 1, 'N', 20},
    };
    // The rate is 115200 over the divisor, so 48 gives 2400. Divisor 0 in the last row gives the
    // same rate as 1.
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "LCR " << std::hex << int(t.lcr) << " divisor " << t.divisor);
        Chip c;
        c.Out(RegLcr, LcrDlab);
        c.Out(RegData, static_cast<uint8_t>(t.divisor));
        c.Out(RegIer, static_cast<uint8_t>(t.divisor >> 8));
        c.Out(RegLcr, t.lcr);
        const LineParams& p = c.line.params();
        EXPECT_EQ(p.bitsPerSecond, t.bps);
        EXPECT_EQ(p.dataBits, t.dataBits);
        EXPECT_EQ(p.stopBits, t.stopBits);
        EXPECT_EQ(p.parity, t.parity);
        EXPECT_EQ(p.halfBitsPerChar(), t.halfBits);
    }
}

TEST(UartRegisters, ReceivedDataInterruptWaitsForTheTriggerLevel) {
    const struct {
        uint8_t fcr;
        int level;
    } cases[] = {{FcrTrigger1, 1}, {FcrTrigger4, 4}, {FcrTrigger8, 8}, {FcrTrigger14, 14}};
    for (UartType type : {UartType::U16550, UartType::U16550A}) {
        for (const auto& t : cases) {
            SCOPED_TRACE(testing::Message() << UartTypeName(type) << " level " << t.level);
            Chip c(type);
            c.Out(RegIir, FcrEnable | t.fcr);
            c.Open(IerReceived);
            // Stops one character short of the level. Service is not called here, because on a
            // quiet line it would raise the timeout interrupt. At level 1 the loop does nothing.
            for (int i = 0; i < t.level - 1; ++i) c.uart.ReceiveChar(static_cast<uint8_t>('a' + i));
            EXPECT_EQ(c.Iir(), IirNoInterrupt);
            EXPECT_FALSE(c.irq);
            c.uart.ReceiveChar('!');
            EXPECT_EQ(c.Iir(), IirReceived);
            EXPECT_TRUE(c.irq);
            // Reading one below the level takes the interrupt away.
            EXPECT_EQ(c.In(RegData), 'a' + (t.level == 1 ? '!' - 'a' : 0));
            EXPECT_EQ(c.Iir(), IirNoInterrupt);
        }
    }
}

TEST(UartRegisters, WithoutFifoEveryCharacterInterrupts) {
    // FCR is not written here, so the FIFO chips too work with a single receive register, and
    // reading it clears both the interrupt and data ready.
    for (UartType type : AllUartTypes) {
        SCOPED_TRACE(UartTypeName(type));
        Chip c(type);
        c.Open(IerReceived);
        c.uart.ReceiveChar('a');
        EXPECT_EQ(c.Iir(), IirReceived);
        EXPECT_EQ(c.In(RegLsr) & LsrDataReady, LsrDataReady);
        EXPECT_EQ(c.In(RegData), 'a');
        EXPECT_EQ(c.Iir(), IirNoInterrupt);
        EXPECT_EQ(c.In(RegLsr) & LsrDataReady, 0);
    }
}

TEST(UartRegisters, CharactersBelowTheTriggerTimeOutWhenTheLineGoesQuiet) {
    Chip c;
    c.Out(RegIir, FcrEnable | FcrTrigger14);
    c.Open(IerReceived);
    c.line.Type("abc");
    // Service moves the three characters in from the line and, finding it quiet with the FIFO
    // short of 14, already raises the timeout in the same call.
    c.uart.Service();
    EXPECT_EQ(c.Iir(), IirTimeout);
    EXPECT_EQ(c.In(RegIir) & 0xC0, 0xC0);
    EXPECT_EQ(c.In(RegData), 'a');
    // A read restarts the timeout: nothing until the next quiet moment.
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    c.uart.Service();
    EXPECT_EQ(c.Iir(), IirTimeout);
    EXPECT_EQ(c.In(RegData), 'b');
    EXPECT_EQ(c.In(RegData), 'c');
    c.uart.Service();
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
}

TEST(UartRegisters, FifoClearBitsEmptyEachSide) {
    Chip c;
    c.Out(RegIir, FcrEnable | FcrTrigger1);
    c.Open(0);
    c.line.SetOutputLimit(1);  // the line takes one byte and then stalls
    // '1' goes out on the line, '2' stops in the shift register and '345' waits in the FIFO, so
    // neither transmitter bit is set.
    for (char ch : std::string("12345")) c.Out(RegData, static_cast<uint8_t>(ch));
    EXPECT_EQ(c.In(RegLsr) & (LsrThrEmpty | LsrIdle), 0);
    for (char ch : std::string("abc")) c.uart.ReceiveChar(static_cast<uint8_t>(ch));

    // The clear bits travel with FcrEnable so that the FIFO stays on. This one drops '345' only:
    // '2' has already left the FIFO, and the received 'abc' is on the other side.
    c.Out(RegIir, FcrEnable | FcrClearTransmit);
    // The FIFO is empty; the shift register still holds its character.
    EXPECT_EQ(c.In(RegLsr) & (LsrThrEmpty | LsrIdle | LsrDataReady), LsrThrEmpty | LsrDataReady);
    c.Out(RegIir, FcrEnable | FcrClearReceive);
    EXPECT_EQ(c.In(RegLsr) & LsrDataReady, 0);

    c.line.SetOutputLimit(0);
    c.uart.Service();
    EXPECT_EQ(c.line.TakeOutput(), "12");
    EXPECT_EQ(c.In(RegLsr) & LsrIdle, LsrIdle);
}

TEST(UartRegisters, TheFifoHoldsSixteenAndAFullLineHoldsTheTransmitter) {
    Chip c;
    c.Out(RegIir, FcrEnable);
    c.Open(IerThrEmpty);
    EXPECT_EQ(c.Iir(), IirThrEmpty);
    EXPECT_EQ(c.Iir(), IirNoInterrupt);  // reading IIR acknowledged it
    c.line.SetOutputLimit(4);
    for (int i = 0; i < 20; ++i) c.Out(RegData, static_cast<uint8_t>('A' + i));
    // Four taken by the line, one in the shift register, fifteen waiting in
    // the FIFO.
    EXPECT_EQ(c.In(RegLsr) & LsrThrEmpty, 0);
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    // Taking the output frees the line's four places, and Service fills them with EFGH. Lifting
    // the limit then lets the other twelve, 'I' to 'T', drain in one call, and the emptied FIFO
    // raises the interrupt again.
    EXPECT_EQ(c.line.TakeOutput(), "ABCD");
    c.uart.Service();
    EXPECT_EQ(c.line.TakeOutput(), "EFGH");
    c.line.SetOutputLimit(0);
    c.uart.Service();
    EXPECT_EQ(c.line.TakeOutput(), "IJKLMNOPQRST");
    EXPECT_EQ(c.Iir(), IirThrEmpty);
}

TEST(UartRegisters, AStringOutputToThrIsTheSameAsSingleWrites) {
    Chip c;
    c.Out(RegIir, FcrEnable);
    c.Open(IerThrEmpty);
    // Acknowledges the interrupt that Open raised, so the one seen after the string was caused by
    // the string.
    c.Iir();
    const auto run = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
    c.uart.WriteString(RegData, run("0123456789"), 10);
    EXPECT_EQ(c.line.TakeOutput(), "0123456789");
    EXPECT_EQ(c.Iir(), IirThrEmpty);
    // A line that takes four: the fifth goes to the shift register, the
    // rest waits in the FIFO.
    c.line.SetOutputLimit(4);
    c.uart.WriteString(RegData, run("ABCDEFGHIJ"), 10);
    EXPECT_EQ(c.In(RegLsr) & LsrThrEmpty, 0);
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    EXPECT_EQ(c.line.TakeOutput(), "ABCD");
    c.line.SetOutputLimit(0);
    c.uart.Service();
    EXPECT_EQ(c.line.TakeOutput(), "EFGHIJ");
    // A run never overtakes a character still in the shift register.
    c.line.SetOutputLimit(1);
    // 'A' fills the line and 'B' is left in the shift register. The limit is then lifted without a
    // Service call, so 'C' and 'D' are written to a free line while 'B' is still inside, and 'B'
    // must go first.
    c.uart.WriteString(RegData, run("AB"), 2);
    c.line.SetOutputLimit(0);
    c.uart.WriteString(RegData, run("CD"), 2);
    c.uart.WriteString(RegData, run(""), 0);
    EXPECT_EQ(c.line.TakeOutput(), "ABCD");
    EXPECT_EQ(c.Iir(), IirThrEmpty);
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    c.uart.WriteString(RegData, run(""), 0);  // writes nothing, raises nothing
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    // With DLAB the bytes are divisor writes, one after the other.
    c.Out(RegLcr, LcrDlab | 0x03);
    // Both bytes go to the low half of the divisor, since the register address does not advance:
    // 0Ch is overwritten by 01h, and nothing is sent.
    c.uart.WriteString(RegData, run("\x0C\x01"), 2);
    c.Out(RegLcr, 0x03);
    EXPECT_EQ(c.uart.divisor(), 0x01);
    EXPECT_EQ(c.line.TakeOutput(), "");
}

// Four sources are pending together, and each goes away by its own access: line status by reading
// LSR, received data by RBR, THR empty by the IIR read that reports it, modem status by MSR.
// Clearing them in this order uncovers the next lower one each time.
TEST(UartRegisters, InterruptsComeInPriorityOrderAndClearTheirOwnWay) {
    Chip c(UartType::U16450);
    c.Open(IerReceived | IerThrEmpty | IerLineStatus | IerModemStatus);
    c.uart.ReceiveChar('x');
    c.uart.ReceiveChar('y');  // overrun: a line status condition
    c.line.signals.cts = false;
    c.uart.Service();  // a modem status change

    EXPECT_EQ(c.Iir(), IirLineStatus);
    EXPECT_EQ(c.Iir(), IirLineStatus);  // reading IIR does not clear it
    EXPECT_EQ(c.In(RegLsr) & LsrOverrun, LsrOverrun);
    EXPECT_EQ(c.Iir(), IirReceived);
    EXPECT_EQ(c.In(RegData), 'y');
    EXPECT_EQ(c.Iir(), IirThrEmpty);
    EXPECT_EQ(c.Iir(), IirModemStatus);  // the THR one was acknowledged
    EXPECT_EQ(c.In(RegMsr) & MsrDeltaCts, MsrDeltaCts);
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    EXPECT_FALSE(c.irq);
}

TEST(UartRegisters, TransmitInterruptStaysPendingWhileAHigherOneIsReported) {
    Chip c(UartType::U16450);
    c.Open(IerReceived | IerThrEmpty);
    c.uart.ReceiveChar('x');
    // Only an IIR read that reports THR empty acknowledges it. These two report the received
    // character, so the transmit interrupt is still there once RBR has been read.
    EXPECT_EQ(c.Iir(), IirReceived);
    EXPECT_EQ(c.Iir(), IirReceived);
    c.In(RegData);
    EXPECT_EQ(c.Iir(), IirThrEmpty);
    // Writing THR clears it as well; the line takes the byte at once, so THR
    // is empty again and it comes back.
    c.Out(RegData, 'a');
    EXPECT_EQ(c.Iir(), IirThrEmpty);
    c.line.SetOutputLimit(1);
    c.Out(RegData, 'b');  // the line is full: b waits in the shift register
    c.Out(RegData, 'c');  // and c in THR
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
}

TEST(UartRegisters, EnablingTheTransmitInterruptWithThrEmptyRaisesIt) {
    for (UartType type : AllUartTypes) {
        SCOPED_TRACE(UartTypeName(type));
        Chip c(type);
        // With only the received interrupt enabled, an empty THR stays silent. Setting its enable
        // bit raises the interrupt, and the IIR read drops it again.
        c.Open(IerReceived);
        EXPECT_FALSE(c.irq);
        c.Out(RegIer, IerReceived | IerThrEmpty);
        EXPECT_TRUE(c.irq);
        EXPECT_EQ(c.Iir(), IirThrEmpty);
        EXPECT_FALSE(c.irq);
        // Turning it off and on again brings it back: a driver's way of
        // getting a fresh edge for a condition still pending.
        c.Out(RegIer, 0);
        c.Out(RegIer, IerReceived | IerThrEmpty);
        EXPECT_TRUE(c.irq);
    }
}

TEST(UartRegisters, LineStatusErrorsClearOnReadingLsr) {
    const struct {
        uint8_t errors;
    } cases[] = {{LsrParity}, {LsrFraming}, {LsrBreak}, {LsrParity | LsrFraming}};
    for (UartType type : AllUartTypes) {
        for (const auto& t : cases) {
            SCOPED_TRACE(testing::Message() << UartTypeName(type) << " errors " << int(t.errors));
            Chip c(type);
            c.Open(IerLineStatus);
            c.uart.ReceiveChar('e', t.errors);
            EXPECT_EQ(c.Iir(), IirLineStatus);
            // Kept in a variable because the read clears the error bits. Data ready and the
            // character itself survive it.
            const uint8_t lsr = c.In(RegLsr);
            EXPECT_EQ(lsr & LsrErrors, t.errors);
            EXPECT_EQ(lsr & LsrDataReady, LsrDataReady);
            EXPECT_EQ(c.In(RegLsr) & LsrErrors, 0);
            EXPECT_EQ(c.Iir(), IirNoInterrupt);
            EXPECT_EQ(c.In(RegData), 'e');
        }
    }
}

TEST(UartRegisters, InTheFifoAnErrorShowsWhenItsCharacterIsNext) {
    Chip c;
    c.Out(RegIir, FcrEnable | FcrTrigger14);
    c.Open(IerLineStatus);
    c.uart.ReceiveChar('a');
    c.uart.ReceiveChar('b', LsrParity);
    c.uart.ReceiveChar('c');
    // Bit 7: some character in the FIFO has an error; not yet the top one.
    EXPECT_EQ(c.In(RegLsr), LsrDataReady | LsrThrEmpty | LsrIdle | LsrFifoError);
    EXPECT_EQ(c.Iir(), IirNoInterrupt);
    // Removing 'a' brings 'b' to the top, and only then do its parity bit and the line status
    // interrupt appear. Bit 7 stays set while 'b' is in the FIFO.
    EXPECT_EQ(c.In(RegData), 'a');
    EXPECT_EQ(c.Iir(), IirLineStatus);
    EXPECT_EQ(c.In(RegLsr), LsrDataReady | LsrThrEmpty | LsrIdle | LsrFifoError | LsrParity);
    EXPECT_EQ(c.In(RegData), 'b');
    EXPECT_EQ(c.In(RegLsr), LsrDataReady | LsrThrEmpty | LsrIdle);
}

TEST(UartRegisters, OverrunKeepsTheNewCharacterWithoutFifoAndTheOldOnesWithIt) {
    Chip plain(UartType::U16450);
    plain.uart.ReceiveChar('1');
    plain.uart.ReceiveChar('2');
    EXPECT_EQ(plain.In(RegLsr) & LsrOverrun, LsrOverrun);
    EXPECT_EQ(plain.In(RegData), '2');
    EXPECT_EQ(plain.In(RegLsr) & (LsrOverrun | LsrDataReady), 0);

    Chip fifo(UartType::U16550A);
    fifo.Out(RegIir, FcrEnable);
    // 'a' to 'q' is one more than the sixteen places: 'q' is lost, and 'a' to 'p' stay in order.
    for (int i = 0; i < 17; ++i) fifo.uart.ReceiveChar(static_cast<uint8_t>('a' + i));
    EXPECT_EQ(fifo.In(RegLsr) & LsrOverrun, LsrOverrun);
    std::string got;
    while (fifo.In(RegLsr) & LsrDataReady) got += static_cast<char>(fifo.In(RegData));
    EXPECT_EQ(got, "abcdefghijklmnop");
}

TEST(UartRegisters, ModemStatusDeltasAccumulateUntilRead) {
    Chip c;
    c.Open(IerModemStatus);
    EXPECT_EQ(c.In(RegMsr), MsrCts | MsrDsr | MsrDcd);
    // The DCD change must still show after a second Service with another change, since deltas add
    // up until MSR is read. RI going active sets its level but no delta.
    c.line.signals.dcd = false;
    c.uart.Service();
    c.line.signals.ri = true;
    c.uart.Service();
    EXPECT_TRUE(c.irq);
    EXPECT_EQ(c.In(RegMsr), MsrCts | MsrDsr | MsrRi | MsrDeltaDcd);
    EXPECT_FALSE(c.irq);
    EXPECT_EQ(c.In(RegMsr), MsrCts | MsrDsr | MsrRi);
    // RI reports only its trailing edge.
    c.line.signals.ri = false;
    c.line.signals.cts = false;
    c.line.signals.dsr = false;
    c.uart.Service();
    EXPECT_EQ(c.In(RegMsr), MsrTrailingRi | MsrDeltaCts | MsrDeltaDsr);
    c.line.signals.dcd = true;
    c.uart.Service();
    EXPECT_EQ(c.In(RegMsr), MsrDcd | MsrDeltaDcd);
}

TEST(UartRegisters, Out2GatesTheInterruptOutput) {
    Chip c;
    c.Out(RegMcr, McrDtr | McrRts);
    c.Out(RegIer, IerThrEmpty);
    EXPECT_EQ(c.Iir(), IirThrEmpty);  // pending inside the chip...
    // The IIR read above acknowledged the interrupt, so the enable bit is dropped and set again to
    // have one pending while OUT2 is off.
    c.Out(RegIer, 0);
    c.Out(RegIer, IerThrEmpty);
    EXPECT_FALSE(c.irq);  // ...but not on the bus
    c.Out(RegMcr, McrDtr | McrRts | McrOut2);
    EXPECT_TRUE(c.irq);
    c.Out(RegMcr, McrDtr | McrRts);
    EXPECT_FALSE(c.irq);
}

TEST(UartRegisters, LoopbackTurnsTheOutputsIntoTheInputs) {
    for (UartType type : AllUartTypes) {
        SCOPED_TRACE(UartTypeName(type));
        Chip c(type);
        c.Out(RegMcr, McrDtr | McrRts | McrOut2);
        ASSERT_TRUE(c.line.dtr());
        c.In(RegMsr);
        // Loopback wires DTR to DSR, RTS to CTS, OUT1 to RI and OUT2 to DCD. With DTR and OUT1
        // set, MSR shows DSR and RI; the F0h mask below leaves the deltas out.
        c.Out(RegMcr, McrLoop | McrDtr | McrOut1);
        // The caller sees the outputs forced inactive.
        EXPECT_FALSE(c.line.dtr());
        EXPECT_FALSE(c.line.rts());
        EXPECT_EQ(c.In(RegMsr) & 0xF0, MsrDsr | MsrRi);
        // The byte is back in the chip's own receiver right after the write, with no Service call,
        // and does not reach the line.
        c.Out(RegData, 0x55);
        EXPECT_EQ(c.In(RegLsr) & LsrDataReady, LsrDataReady);
        EXPECT_EQ(c.In(RegData), 0x55);
        EXPECT_EQ(c.line.TakeOutput(), "");
        // The line's bytes wait; none enters the receiver.
        c.line.Type("z");
        c.uart.Service();
        EXPECT_EQ(c.In(RegLsr) & LsrDataReady, 0);
        c.Out(RegMcr, McrDtr | McrRts);
        c.uart.Service();
        EXPECT_EQ(c.In(RegData), 'z');
        EXPECT_TRUE(c.line.dtr());
    }
}

TEST(UartRegisters, RtsLowHoldsTheCallersData) {
    Chip c;
    c.Out(RegIir, FcrEnable);
    c.line.Type("hello");
    // DTR alone, so RTS is low. The five bytes must still be queued on the line, held and not
    // dropped, and one Service delivers them once RTS is up.
    c.Out(RegMcr, McrDtr);
    c.uart.Service();
    EXPECT_EQ(c.In(RegLsr) & LsrDataReady, 0);
    EXPECT_EQ(c.line.pendingInput(), 5u);
    c.Out(RegMcr, McrDtr | McrRts);
    c.uart.Service();
    std::string got;
    while (c.In(RegLsr) & LsrDataReady) got += static_cast<char>(c.In(RegData));
    EXPECT_EQ(got, "hello");
}

TEST(UartRegisters, TheReceiverTakesOnlyWhatItHasRoomFor) {
    Chip c(UartType::U16450);
    c.Open(0);
    c.line.Type("abc");
    c.uart.Service();
    // The second call finds RBR still full and must leave 'b' on the line. ReceiveChar, called
    // directly, does not wait for room, which is how other tests provoke an overrun.
    c.uart.Service();
    EXPECT_EQ(c.In(RegLsr) & LsrOverrun, 0);  // the line waited for RBR
    EXPECT_EQ(c.uart.ReceiveRoom(), 0u);
    std::string got;
    for (int i = 0; i < 3; ++i) {
        got += static_cast<char>(c.In(RegData));
        c.uart.Service();
    }
    EXPECT_EQ(got, "abc");
}

TEST(UartRegisters, BreaksGoBothWays) {
    Chip c;
    c.Open(IerLineStatus | IerReceived);
    c.Out(RegLcr, 0x03 | LcrBreak);
    EXPECT_TRUE(c.line.breakOn());
    c.Out(RegData, 0);  // shifted out into the break: lost
    c.Out(RegLcr, 0x03);
    EXPECT_FALSE(c.line.breakOn());
    EXPECT_EQ(c.line.TakeOutput(), "");

    // A break from the line arrives as a zero character marked with the break bit. Line status
    // outranks received data, so IIR names it first although both are enabled.
    c.line.SendBreak();
    c.uart.Service();
    EXPECT_EQ(c.Iir(), IirLineStatus);
    EXPECT_EQ(c.In(RegLsr) & (LsrBreak | LsrDataReady), LsrBreak | LsrDataReady);
    EXPECT_EQ(c.In(RegData), 0);
}

}  // namespace
}  // namespace pc
