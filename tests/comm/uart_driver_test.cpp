/*
 * Runs the interrupt-driven UART driver against an emulated chip, interrupt controller and
 * in-memory line, and checks the caller's view as well as the registers. Typed characters reach
 * the input ring through the interrupt routine, and written ones wait in the output ring until the
 * chip takes them, so tests call Settle to let the machine run before they look. The flow control
 * tests check both the hold and its release. Later suites change the port's resources, its
 * interrupt controller and the chip type, and count how many characters a chip takes at once.
 */
#include "comm/uart_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "uart_fixture.h"

namespace comm {
namespace {

using UartDriverTest = UartFixture;

TEST_F(UartDriverTest, AttachTakesOverTheLineAsTheHostLeftIt) {
    Attach();
    EXPECT_EQ(port->baud, 9600u);
    EXPECT_EQ(port->parity, Parity::None);
    EXPECT_EQ(port->dataBits, 8);
    EXPECT_EQ(port->stopBits, 1);
    EXPECT_EQ(port->tableIndex, 1);
    EXPECT_EQ(port->isrSlot, 1);
    EXPECT_EQ(OpenPortEntry(1), port);
    EXPECT_EQ(port->options, DefaultPortOptions);
    // IRQ 0 to 7 arrive at vectors 8 to 15, so IRQ 4 comes in at 0x0C.
    EXPECT_EQ(port->vector, 0x0C);
    EXPECT_EQ(port->irq, 4);
    EXPECT_FALSE(port->noScratch);
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    // 0x0D enables the received-data (1), line-status (4) and modem-status (8) interrupts. The
    // transmit interrupt (2) stays off until there is something to send.
    EXPECT_EQ(Reg(1), 0x0D);                  // IER armed
    EXPECT_EQ(Reg(4) & 0x0B, 0x0B);           // DTR, RTS, OUT2
    EXPECT_EQ(m.pic().master().imr & 0x10, 0);  // IRQ 4 let through
    EXPECT_TRUE(static_cast<bool>(m.GetIntVec(0x0C)));
    EXPECT_EQ(line->params().bitsPerSecond, 9600u);
}

TEST_F(UartDriverTest, CloseGivesBackWhatItFound) {
    bool oldCalled = false;
    // A handler is put in place before the attach, so the test can tell that closing restores the
    // old vector and does not just clear the new one.
    m.SetIntVec(0x0C, [&](pc::Registers&) { oldCalled = true; });
    Attach();
    SetLineParams(port, 2400, Parity::Even, 7, 2);
    ClosePort(port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(OpenPortEntry(1), nullptr);
    EXPECT_FALSE(UartState().isrSlotUsed[1]);
    EXPECT_NE(m.pic().master().imr & 0x10, 0);
    pc::Registers r;
    m.Intr(0x0C, r);
    EXPECT_TRUE(oldCalled);
    EXPECT_EQ(Reg(1), 0x00);
    EXPECT_EQ(Reg(3), 0x03);  // 8N1 again
    // The divisor is 115200 / speed, so 12 is the 9600 found at the attach, not the 2400 set
    // since.
    EXPECT_EQ(hw->uart().divisor(), 12);
    // DropOnClose is among the default options.
    EXPECT_FALSE(line->dtr());
    EXPECT_FALSE(line->rts());
}

TEST_F(UartDriverTest, CloseWithoutDropLeavesTheCallerConnected) {
    Attach();
    // With both options off, closing leaves DTR and RTS up, so the other end sees no hang-up. OUT2
    // still goes off, since it gates the chip's interrupt on a PC.
    ClearPortOptions(port, DropOnClose | RestoreOnClose);
    ClosePort(port);
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    EXPECT_EQ(Reg(4) & 0x08, 0);  // OUT2 off: no more interrupts from it
}

TEST_F(UartDriverTest, ClosingANilPortDoesNothing) {
    ComPort* none = nullptr;
    // The 5 shows that closing a null port still sets the status to 0.
    SetCommStatus(5);
    ClosePort(none);
    EXPECT_EQ(GetCommStatus(), 0);
}

TEST_F(UartDriverTest, AttachRefusesBadSizesAndMissingUarts) {
    struct Case {
        uint8_t portNumber;
        uint16_t inSize, outSize;
        uint16_t status;
    };
    // The sizes 9 and 65522 lie outside the accepted range, whose lower end is 10 as other tests
    // show. Port 1 has no chip here, and port number 8 is answered in the same way.
    for (Case c : {Case{0, 9, 100, BadBufferSize}, {0, 100, 65522, BadBufferSize}, {1, 100, 100, NoUart},
                   {8, 100, 100, NoUart}}) {
        // A non-null start value proves that a failed attach clears the caller's pointer.
        ComPort* p = reinterpret_cast<ComPort*>(1);
        AttachPort(p, c.portNumber, c.inSize, c.outSize);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(GetCommStatus(), c.status) << int{c.portNumber} << " " << c.inSize << " " << c.outSize;
    }
    for (int entry = 1; entry <= OpenPortEntries; ++entry) EXPECT_EQ(OpenPortEntry(entry), nullptr);
}

TEST_F(UartDriverTest, AttachRefusesADeviceThatIsNoUart) {
    struct Case {
        uint8_t ier, iir, mcr;
    };
    // Bits a UART's IER, IIR or MCR cannot show, or an IER stuck at 1.
    for (Case c : {Case{0x10, 0x01, 0x00}, {0x00, 0x31, 0x00}, {0x00, 0x01, 0x20}, {0x01, 0x01, 0x00}}) {
        m.bus().Map(0x2F8, 8, [c](uint16_t p) -> uint8_t {
            // The offsets 1, 2 and 4 are IER, IIR and MCR. Writes are ignored, so the device shows
            // the same values whatever the driver tries.
            switch (p - 0x2F8) {
                case 1: return c.ier;
                case 2: return c.iir;
                case 4: return c.mcr;
                default: return 0;
            }
        }, [](uint16_t, uint8_t) {});
        ComPort* p = nullptr;
        AttachPort(p, 1, 100, 100);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(GetCommStatus(), NoUart) << std::hex << int{c.ier} << " " << int{c.iir} << " " << int{c.mcr};
        // The range is freed before the next case maps its own device there.
        m.bus().Unmap(0x2F8, 8);
    }
}

TEST_F(UartDriverTest, NoMoreThanEightPortsAtOnce) {
    ComPort* ports[9] = {};
    for (int i = 0; i < 8; ++i) {
        AttachPort(ports[i], 0, 100, 100);
        ASSERT_EQ(GetCommStatus(), 0) << i;
        // The same port may be attached several times, and each attach takes its own interrupt
        // slot, numbered from 1. The ninth finds none left.
        EXPECT_EQ(ports[i]->isrSlot, i + 1);
    }
    AttachPort(ports[8], 0, 100, 100);
    EXPECT_EQ(GetCommStatus(), NoFreeEntry);
    EXPECT_EQ(ports[8], nullptr);
    // The loop goes by reference because ClosePort clears the pointer. The ninth is null, which
    // closing accepts.
    for (ComPort*& p : ports) ClosePort(p);
}

TEST_F(UartDriverTest, AFailedAllocationReleasesWhatWasTaken) {
    // Letting 0, 1 and then 2 allocations succeed makes the attach fail at three different points,
    // and each must end with a null port and the same status.
    for (int allowed = 0; allowed < 3; ++allowed) {
        FailAllocationsAfter(allowed);
        AttachPort(port, 0, 100, 100);
        EXPECT_EQ(port, nullptr);
        EXPECT_EQ(GetCommStatus(), OutOfMemory) << allowed;
    }
    FailAllocationsAfter(-1);
}

TEST_F(UartDriverTest, BytesGoOutInOrder) {
    Attach();
    WriteString(port, "Hello, caller");
    uint16_t written = 0;
    const uint8_t block[] = {0, 1, 2, 0xFF};
    WriteBlock(port, block, 4, written);
    EXPECT_EQ(written, 4);
    Settle();
    // The explicit length of 4 keeps the leading NUL, which would otherwise make the second string
    // empty.
    EXPECT_EQ(line->TakeOutput(), std::string("Hello, caller") + std::string("\0\1\2\xFF", 4));
    EXPECT_EQ(port->outCount, 0);
    EXPECT_FALSE(port->txIntEnabled);
    EXPECT_EQ(Reg(1), 0x0D);  // the transmit interrupt is off again once the ring is empty
}

TEST_F(UartDriverTest, OutputWaitsInTheRingWhileTheLineIsFull) {
    Attach(100, 100);
    // The line takes three characters and then no more. The chip still holds a few itself, so the
    // ring's count is checked as above 0 and not as exactly 5.
    line->SetOutputLimit(3);
    WriteString(port, "abcdefgh");
    Settle();
    EXPECT_GT(OutputCount(port), 0);
    EXPECT_EQ(line->TakeOutput(), "abc");
    line->SetOutputLimit(0);
    Settle();
    EXPECT_EQ(line->TakeOutput(), "defgh");
    EXPECT_EQ(OutputCount(port), 0);
    EXPECT_EQ(OutputFree(port), 100);
}

TEST_F(UartDriverTest, DrainOutputWaitsForTheLine) {
    Attach(100, 100);
    line->SetOutputLimit(2);
    WriteString(port, "abcdef");
    Settle();
    DrainOutput(port, 5);
    // The line takes two characters and stops, so five ticks pass without the output getting out.
    // Nothing is dropped by the time-out: the second call sends the rest.
    EXPECT_EQ(GetCommStatus(), Raised + TimedOut);
    line->SetOutputLimit(0);
    DrainOutput(port, 5);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(line->TakeOutput(), "abcdef");
    EXPECT_TRUE(TransmitterEmpty(port));
}

TEST_F(UartDriverTest, ReceivedCharactersWaitInTheRing) {
    Attach();
    line->Type("menu 3\r");
    Settle();
    EXPECT_TRUE(InputReady(port));
    uint8_t c = 0;
    PeekAhead(port, c, 1);
    EXPECT_EQ(c, 'm');
    // Positions count from 1, so 7 is the carriage return at the end of "menu 3\r". Position 8 is
    // BufferEmpty with 0xFF as the character, while 0 is no position at all and gives BadArgument.
    PeekAhead(port, c, 7);
    EXPECT_EQ(c, '\r');
    PeekAhead(port, c, 8);
    EXPECT_EQ(GetCommStatus(), BufferEmpty);
    EXPECT_EQ(c, 0xFF);
    PeekAhead(port, c, 0);
    EXPECT_EQ(GetCommStatus(), BadArgument);
    EXPECT_EQ(ReadAll(), "menu 3\r");
    ReadChar(port, c);
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(GetCommStatus(), BufferEmpty);
}

TEST_F(UartDriverTest, InputRingWrapsAround) {
    Attach(10, 10);
    std::string got;
    // In a ring of 10 the first chunk fills 0 to 6, the second runs over the end into 0 and 1, and
    // the third takes 2 to 8. Reading after each chunk keeps the ring from filling.
    for (const char* chunk : {"0123456", "789ab", "cdefghi"}) {
        line->Type(chunk);
        Settle();
        got += ReadAll();
    }
    EXPECT_EQ(got, "0123456789abcdefghi");
}

TEST_F(UartDriverTest, TwelveCharactersIntoATenByteRingLoseTwo) {
    Attach(10, 10);
    line->Type("ABCDEFGHIJKL");
    Settle();
    EXPECT_EQ(port->inCount, 10);
    // The ring keeps the oldest ten, so 'K' and 'L' are lost. The next ReadChar reports the loss
    // along with a good 'A' and resets the count, so the one after it is clean again.
    EXPECT_EQ(port->lostChars, 2);
    uint8_t c = 0;
    ReadChar(port, c);
    EXPECT_EQ(c, 'A');
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(port->lostChars, 0);
    ReadChar(port, c);
    EXPECT_EQ(c, 'B');
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(ReadAll(), "CDEFGHIJ");
}

TEST_F(UartDriverTest, LineErrorsAreReportedWithTheirCharacter) {
    struct Case {
        uint8_t lsrBits;
        uint16_t code;
    };
    Attach();
    // The error belongs to 'x' alone, and the 'y' behind it must read without one. When parity and
    // framing fail together, parity is the one reported.
    for (Case c : {Case{pc::uart::LsrParity, Raised + ParityError}, {pc::uart::LsrFraming, Raised + FramingError},
                   {pc::uart::LsrParity | pc::uart::LsrFraming, Raised + ParityError}}) {
        hw->uart().ReceiveChar('x', c.lsrBits);
        Settle();
        hw->uart().ReceiveChar('y');
        Settle();
        uint8_t ch = 0;
        ReadChar(port, ch);
        EXPECT_EQ(ch, 'x');
        EXPECT_EQ(GetCommStatus(), c.code) << std::hex << int{c.lsrBits};
        ReadChar(port, ch);
        EXPECT_EQ(ch, 'y');
        EXPECT_EQ(GetCommStatus(), 0);
    }
}

TEST_F(UartDriverTest, AnOverrunIsReportedWithTheNextCharacterRead) {
    // Without a FIFO the chip holds a single received character, which is what makes the overrun
    // possible.
    SetFifo(Com1Base, false, 0);
    Attach();
    // Interrupts are off while both characters arrive, so the interrupt routine cannot fetch 'a'
    // before 'b' comes in.
    const bool flag = m.DisableInterrupts();
    hw->uart().ReceiveChar('a');
    hw->uart().ReceiveChar('b');  // RBR was not read: 'a' is overwritten
    m.RestoreInterrupts(flag);
    Settle();
    uint8_t c = 0;
    ReadChar(port, c);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(GetCommStatus(), Raised + OverrunError);
    EXPECT_FALSE(InputReady(port));
}

TEST_F(UartDriverTest, ABreakIsNoted) {
    Attach();
    line->SendBreak();
    Settle();
    EXPECT_TRUE(port->breakReceived);
}

TEST_F(UartDriverTest, CtsLowHoldsOutputAndItsReturnRestartsIt) {
    Attach();
    SetHardwareFlow(port, true, 0, 0, SendOnCts);
    ASSERT_EQ(GetCommStatus(), 0);
    line->signals.cts = false;
    Settle();
    EXPECT_FALSE(ReadModemStatus(port) & StatusCts);
    WriteString(port, "held");
    // With CTS low the characters stay in the ring and txHeldBy records why. When CTS returns,
    // output must restart by itself, as no further write comes to start it.
    Settle();
    EXPECT_EQ(line->TakeOutput(), "");
    EXPECT_EQ(OutputCount(port), 4);
    EXPECT_EQ(port->txHeldBy, HeldByModemStatus);
    EXPECT_EQ(HardwareFlowState(port), FlowRemoteHolds);
    line->signals.cts = true;  // a modem-status interrupt
    Settle();
    EXPECT_EQ(line->TakeOutput(), "held");
    EXPECT_EQ(OutputCount(port), 0);
    EXPECT_EQ(HardwareFlowState(port), FlowOn);
}

TEST_F(UartDriverTest, RtsDropsAtTheFullMarkAndReturnsBelowTheResumeMark) {
    Attach();
    // RTS is to fall above 4000 waiting characters and to rise again below 500. The wide gap keeps
    // the line from toggling with every character.
    EnableHardwareFlow(port, 4000, 500, PaceWithRts | SendOnCts);
    ASSERT_EQ(GetCommStatus(), 0);
    line->Type(std::string(4000, 'a'));
    Settle(4000);
    EXPECT_EQ(port->inCount, 4000);
    EXPECT_TRUE(line->rts());
    line->Type("b");
    line->Type(std::string(100, 'c'));  // the caller goes on: it is not read while RTS is low
    Settle(400);
    // At exactly 4000 RTS was still high, and the 4001st character drops it. The 100 that follow
    // stay with the caller.
    EXPECT_EQ(port->inCount, 4001);
    EXPECT_FALSE(line->rts());
    EXPECT_TRUE(port->hwReceiveHeld);
    EXPECT_EQ(HardwareFlowState(port), FlowHoldingRemote);
    uint8_t c = 0;
    // The loop ends with 500 left and RTS still low, since 500 is not below the mark. The next
    // read leaves 499 and raises it, and the waiting 100 bring the count to 599.
    while (port->inCount > 500) {
        ReadChar(port, c);
        ASSERT_FALSE(line->rts()) << port->inCount;
    }
    ReadChar(port, c);
    EXPECT_TRUE(line->rts());
    EXPECT_FALSE(port->hwReceiveHeld);
    Settle(400);
    EXPECT_EQ(line->pendingInput(), 0u);
    EXPECT_EQ(port->inCount, 599);
}

TEST_F(UartDriverTest, PurgingTheInputLetsAHeldCallerGoOn) {
    Attach(100, 100);
    EnableHardwareFlow(port, 20, 10, PaceWithRts);
    // RTS falls once more than 20 characters wait, so part of the 30 stays with the caller. The
    // purge has to raise RTS as well as empty the ring, or nothing would read the count down and
    // the caller would wait for good.
    line->Type(std::string(30, 'x'));
    Settle(100);
    EXPECT_FALSE(line->rts());
    PurgeInput(port);
    EXPECT_LT(port->inCount, 20);  // the caller went on at once
    EXPECT_TRUE(line->rts());
    EXPECT_TRUE(line->dtr());
}

TEST_F(UartDriverTest, HardwareFlowChecksItsArguments) {
    Attach(100, 100);
    struct Case {
        uint16_t full, resume, options, status;
    };
    // In order: no line chosen, a full mark above the ring's 100, a resume mark above the full
    // mark, and a resume mark below 10. SendOnCts alone holds just our own output, so its marks of
    // 0 pass, and 100 with 10 shows both limits accepted.
    for (Case c : {Case{50, 10, 0, BadArgument}, {101, 10, PaceWithRts, BadThresholds},
                   {50, 51, PaceWithDtr, BadThresholds}, {50, 9, PaceWithRts, BadThresholds},
                   {0, 0, SendOnCts, 0}, {100, 10, PaceWithRts, 0}}) {
        SetHardwareFlow(port, true, c.full, c.resume, c.options);
        EXPECT_EQ(GetCommStatus(), c.status) << c.full << " " << c.resume << " " << c.options;
    }
    SetHardwareFlow(port, true, 50, 10, SendOnDsr | SendOnCts | DsrInverted | PaceWithDtr | RtsInverted | PaceWithRts);
    // The masks name the lines that take part, and the levels give the state that lets data flow.
    // DSR and RTS are inverted, so both are in the masks but missing from the levels.
    EXPECT_EQ(port->hwStatusMask, StatusDsr | StatusCts);
    EXPECT_EQ(port->hwStatusLevels, StatusCts);
    EXPECT_EQ(port->hwControlMask, LineDtr | LineRts);
    EXPECT_EQ(port->hwControlLevels, LineDtr);
    SetHardwareFlow(port, false, 0, 0, 0);
    EXPECT_EQ(HardwareFlowState(port), FlowOff);
}

TEST_F(UartDriverTest, XoffFromTheCallerHoldsOutputUntilXon) {
    Attach();
    SetSoftwareFlow(port, true, 0, 0, ObeyRemote);
    // 0x13 is XOFF and 0x11, below, is XON. Both are used up by the driver.
    line->Type("\x13");
    Settle();
    EXPECT_TRUE(port->xoffReceived);
    EXPECT_FALSE(InputReady(port));  // flow characters are not input
    WriteString(port, "wait");
    Settle();
    EXPECT_EQ(line->TakeOutput(), "");
    EXPECT_EQ(SoftwareFlowState(port), FlowRemoteHolds);
    line->Type("\x11");
    Settle();
    EXPECT_EQ(line->TakeOutput(), "wait");
    EXPECT_EQ(SoftwareFlowState(port), FlowOn);
}

TEST_F(UartDriverTest, SetFlowCharsCanForgetAnXoff) {
    Attach();
    SetSoftwareFlow(port, true, 0, 0, ObeyRemote);
    line->Type("\x13");
    Settle();
    WriteString(port, "go");
    Settle();
    // The new characters are refused, but the last argument still takes effect: the XOFF is
    // forgotten and "go" leaves without an XON from the caller.
    SetFlowChars(port, 'A', 'A', true);  // equal characters are not taken
    EXPECT_EQ(port->xonChar, 0x11);
    Settle();
    EXPECT_EQ(line->TakeOutput(), "go");
}

TEST_F(UartDriverTest, XoffPacesTheCallerAtTheFullMark) {
    Attach(100, 100);
    SetSoftwareFlow(port, true, 20, 10, PaceRemote);
    ASSERT_EQ(GetCommStatus(), 0);
    line->Type(std::string(25, 'z'));
    Settle(100);
    EXPECT_TRUE(port->xoffSent);
    // There is one XOFF, although several more characters arrived after the count passed 20. The
    // XON follows when reading brings the count to 9, below the resume mark of 10.
    EXPECT_EQ(line->TakeOutput(), "\x13");
    EXPECT_EQ(SoftwareFlowState(port), FlowHoldingRemote);
    uint8_t c = 0;
    while (port->inCount >= 10) ReadChar(port, c);
    EXPECT_EQ(line->TakeOutput(), "\x11");
    EXPECT_FALSE(port->xoffSent);
    SetSoftwareFlow(port, true, 101, 10, PaceRemote);
    EXPECT_EQ(GetCommStatus(), BadThresholds);
}

TEST_F(UartDriverTest, LineSettingsProgramTheDivisorAndFrame) {
    Attach();
    SetLineParams(port, 2400, Parity::Odd, 7, 2);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(hw->uart().divisor(), 48);
    // 0x0E is made of 7 data bits (2), two stop bits (4) and odd parity (8). Below, 0x3B is 8 data
    // bits (3) with space parity (0x38).
    EXPECT_EQ(Reg(3), 0x0E);
    EXPECT_EQ(line->params().parity, 'O');
    // A speed of 0 changes the frame and keeps the speed, so the divisor stays at 48.
    SetLineParams(port, 0, Parity::Space, 8, 1);
    EXPECT_EQ(hw->uart().divisor(), 48);
    EXPECT_EQ(Reg(3), 0x3B);
    EXPECT_EQ(port->baud, 2400u);
    // A speed below or above the range is refused before the chip is touched, so the divisor is
    // still 48 afterwards. The upper limit itself, 115200, is accepted.
    for (uint32_t bad : {0u + 9, 115201u, 1000000u}) {
        SetLineParams(port, bad, Parity::None, 8, 1);
        EXPECT_EQ(GetCommStatus(), BadSpeed) << bad;
    }
    EXPECT_EQ(hw->uart().divisor(), 48);
    SetLineParams(port, 115200, Parity::None, 8, 1);
    EXPECT_EQ(hw->uart().divisor(), 1);
}

TEST_F(UartDriverTest, LineSettingsReadBackFromTheHardware) {
    Attach();
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint32_t speed;
        Parity parity;
        uint8_t dataBits, stopBits;
    };
    // The speed read back is 115200 / divisor, so 384 gives 300 and 3 gives 38400, while a divisor
    // of 0 is read as 115200. In 0x3C the low two bits are 0 for 5 data bits, 4 means two stop
    // bits and 0x38 space parity.
    for (Case c : {Case{12, 0x1B, 9600, Parity::Even, 8, 1}, {0, 0x03, 115200, Parity::None, 8, 1},
                   {384, 0x0E, 300, Parity::Odd, 7, 2}, {1, 0x29, 115200, Parity::Mark, 6, 1},
                   {3, 0x3C, 38400, Parity::Space, 5, 2}}) {
        // Bit 0x80 of the line control register puts the divisor at offsets 0 and 1 in place of
        // data and IER. Writing the frame afterwards clears it, so it has to come last.
        m.Out(Com1Base + 3, 0x80);
        m.Out(Com1Base + 0, static_cast<uint8_t>(c.divisor));
        m.Out(Com1Base + 1, static_cast<uint8_t>(c.divisor >> 8));
        m.Out(Com1Base + 3, c.lcr);
        uint32_t speed = 0;
        Parity parity = Parity::None;
        uint8_t dataBits = 0, stopBits = 0;
        GetLineParams(port, speed, parity, dataBits, stopBits, true);
        EXPECT_EQ(speed, c.speed) << c.divisor;
        EXPECT_EQ(parity, c.parity) << std::hex << int{c.lcr};
        EXPECT_EQ(dataBits, c.dataBits);
        EXPECT_EQ(stopBits, c.stopBits);
        EXPECT_EQ(port->baud, c.speed);
        uint32_t recorded = 0;
        // With false the answer comes from the port record, which the reading from the hardware
        // just above has brought up to date.
        GetLineParams(port, recorded, parity, dataBits, stopBits, false);
        EXPECT_EQ(recorded, c.speed);
    }
}

TEST_F(UartDriverTest, OpenProgramsTheLineAndTheControlLines) {
    OpenPort(port, 0, 19200, Parity::None, 8, 1, 200, 200, DefaultPortOptions);
    ASSERT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(hw->uart().divisor(), 6);
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    ClosePort(port);
    // The options decide whether opening raises DTR and RTS. With none set, both stay low.
    OpenPort(port, 0, 19200, Parity::None, 8, 1, 200, 200, 0);
    ASSERT_EQ(GetCommStatus(), 0);
    EXPECT_FALSE(line->dtr());
    EXPECT_FALSE(line->rts());
    EXPECT_EQ(port->options, 0);
    ClosePort(port);
    // The speed is turned down after a port has been asked for, so the table entry and the
    // interrupt slot must both be free again afterwards.
    OpenPort(port, 0, 5, Parity::None, 8, 1, 200, 200, 0);
    EXPECT_EQ(GetCommStatus(), BadSpeed);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(OpenPortEntry(1), nullptr);
    EXPECT_FALSE(UartState().isrSlotUsed[1]);
}

TEST_F(UartDriverTest, ControlLinesKeepOut2) {
    Attach();
    SetControlLines(port, false, true);
    // 0x0A is OUT2 (8) with RTS (2). OUT2 must survive each change of the lines, because without
    // it the chip's interrupts no longer reach the controller.
    EXPECT_EQ(Reg(4), 0x0A);
    EXPECT_FALSE(line->dtr());
    bool dtr = true, rts = false;
    GetControlLines(port, dtr, rts);
    EXPECT_FALSE(dtr);
    EXPECT_TRUE(rts);
    SetDtr(port, true);
    EXPECT_EQ(Reg(4), 0x0B);
}

TEST_F(UartDriverTest, CarrierFollowsTheCaller) {
    Attach();
    EXPECT_TRUE(CarrierPresent(port));
    line->signals.dcd = false;
    Settle();
    EXPECT_FALSE(CarrierPresent(port));
    line->signals.dcd = true;
    Settle();
    // The change bit is remembered in the record after the carrier has come back, and
    // CarrierPresent leaves it there. Reading with a mask of 0xF0 clears it.
    EXPECT_NE(port->modemStatus & StatusDeltaDcd, 0);
    EXPECT_TRUE(CarrierPresent(port));
    EXPECT_EQ(port->modemStatus & StatusDeltaDcd, StatusDeltaDcd);
    ReadModemStatusMasked(port, 0xF0);
    EXPECT_EQ(port->modemStatus & 0x0F, 0);
}

TEST_F(UartDriverTest, SendBreakLeavesTheFrameAsItWas) {
    Attach();
    // There is no Settle between the write and the break, so SendBreakSignal has to let the two
    // characters out first. Otherwise the break would cut into them.
    WriteString(port, "ab");
    SendBreakSignal(port);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_FALSE(line->breakOn());
    EXPECT_EQ(Reg(3), 0x03);
    // One break, after what was sent before it, and no NUL as data.
    EXPECT_EQ(line->breaksSent(), 1);
    EXPECT_EQ(line->TakeOutput(), "ab");
}

TEST_F(UartDriverTest, SuspendAndResumeAroundAChildProgram) {
    Attach();
    UartSnapshot saved;
    // The state is saved before the suspend, while the chip still holds the port's own settings.
    SaveUartState(port, saved);
    SuspendPort(port, true);
    EXPECT_NE(m.pic().master().imr & 0x10, 0);
    // No handler was installed before the attach, so giving the vector back leaves it empty.
    EXPECT_FALSE(static_cast<bool>(m.GetIntVec(0x0C)));
    // The child reprograms the port.
    m.Out(Com1Base + 3, 0x80);
    m.Out(Com1Base + 0, 1);
    m.Out(Com1Base + 3, 0x1A);
    // The characters arrive while the port is suspended, and must still be read once it has its
    // vector and its settings back.
    line->Type("back");
    ResumePort(port, true);
    RestoreUartState(port, saved);
    EXPECT_EQ(hw->uart().divisor(), 12);
    EXPECT_EQ(Reg(3), 0x03);
    // The transmit interrupt is not part of the restored set, yet the write of "ok" below must
    // still start sending.
    EXPECT_EQ(Reg(1), 0x0D);
    Settle();
    EXPECT_EQ(ReadAll(), "back");
    WriteString(port, "ok");
    Settle();
    EXPECT_EQ(line->TakeOutput(), "ok");
}

TEST_F(UartDriverTest, QueryAndPurgeTheBuffers) {
    Attach(100, 50);
    line->SetOutputLimit(1);
    line->Type("abc");
    WriteString(port, "0123456789");
    Settle();
    uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    QueryBuffers(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inUsed, 3);
    EXPECT_EQ(inFree, 97);
    // The chip takes some of the ten characters, so just the sum is certain: used and free must
    // make up the ring's 50.
    EXPECT_EQ(outUsed + outFree, 50);
    EXPECT_GT(outUsed, 0);
    PurgeBuffers(port, true, true);
    QueryBuffers(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inUsed + outUsed, 0);
    EXPECT_EQ(outFree, 50);
}

TEST_F(UartDriverTest, WriteCharRefusesWhenTheRingIsFull) {
    Attach(10, 10);
    line->SetOutputLimit(1);
    // Twenty characters exceed the ring's ten and the few the chip takes, so the last one is
    // refused.
    for (int i = 0; i < 20; ++i) WriteChar(port, 'q');
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_FALSE(OutputReady(port));
}

TEST_F(UartDriverTest, AnInterruptForAClosedEntryStillEndsAtTheController) {
    // The write unmasks IRQ 3, and the acknowledge marks it as in service, bit 0x08.
    m.Out(0x21, 0x00);
    m.pic().SetLine(3, true);
    ASSERT_TRUE(m.pic().Acknowledge().has_value());
    EXPECT_EQ(m.pic().master().isr, 0x08);
    // Slot 5 has no port, but the routine must still signal the end of the interrupt. Without it
    // the controller would hold back IRQ 3 and those of lower priority.
    UartInterrupt(5);
    EXPECT_EQ(m.pic().master().isr, 0x00);
}

TEST(UartResources, SetPortResourcesChangesTheTablesForLaterOpens) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    SerialStartUp();
    UartStartUp();
    UartDriverState& s = UartState();
    // A zero base keeps the address in the table. A zero vector is worked out from the IRQ: 8 + 5
    // gives 0x0D, and from IRQ 8 on it is 0x70 + IRQ - 8, so 11 gives 0x73.
    SetPortResources(2, 0, 5, 0);
    EXPECT_EQ(s.uartIrq[2], 5);
    EXPECT_EQ(s.uartVector[2], 0x0D);
    EXPECT_EQ(s.uartBase[2], 0x3E8);
    EXPECT_EQ(s.com34Resources, Com34AsSet);
    SetPortResources(1, 0x2E0, 0, 0x72);
    EXPECT_EQ(s.uartBase[1], 0x2E0);
    // Given just a vector, the IRQ is worked out backwards, so 0x72 is IRQ 10.
    EXPECT_EQ(s.uartIrq[1], 10);
    SetPortResources(4, 0, 11, 0);
    EXPECT_EQ(s.uartVector[4], 0x73);
    SetPortResources(5, 0, 0, 0x0B);
    EXPECT_EQ(s.uartIrq[5], 3);
}

TEST(UartResources, Com3TakesTheAtResourcesOnAnAt) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    pc::UartPort hw(m, std::make_unique<pc::MemoryLine>(), pc::UartType::U16550A, 0x3E8, 4);
    SerialStartUp();
    UartStartUp();
    // The wrong address shows that the attach chooses COM3's resources by the kind of machine and
    // overwrites what the table held.
    UartState().uartBase[2] = 0x1234;
    ComPort* port = nullptr;
    AttachPort(port, 2, 100, 100);
    ASSERT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(port->base, 0x3E8);
    ClosePort(port);
    // With the PS/2 set of resources the attach looks at another address, so the chip at 3E8h is
    // not found.
    UartState().com34Resources = Com34Ps2;
    AttachPort(port, 2, 100, 100);
    EXPECT_EQ(GetCommStatus(), NoUart);  // nothing at 3220h
}

// A port on IRQ 10 goes through the second controller and the cascade.
struct SlaveIrqTest : UartFixture {
    // The fixture places the chip, while SetPortResources tells the driver where it is. Both have
    // to name the same address and IRQ.
    SlaveIrqTest() : UartFixture(pc::UartType::U16550A, 0x2E8, 10) { SetPortResources(3, 0x2E8, 10, 0); }
};

TEST_F(SlaveIrqTest, ReceivesThroughTheSecondController) {
    Attach(100, 100, 3);
    EXPECT_TRUE(PortOptionsSet(port, SlaveIrq));
    EXPECT_EQ(port->vector, 0x72);
    // IRQ 10 is bit 2 of the second controller, which itself reports through IRQ 2 of the first.
    // Both bits must be clear for the interrupt to get through.
    EXPECT_EQ(m.pic().slave().imr & 0x04, 0);
    EXPECT_EQ(m.pic().master().imr & 0x04, 0);
    line->Type("slave");
    Settle();
    EXPECT_EQ(ReadAll(), "slave");
    // Both controllers must be told that the interrupt has ended, or one of them would block the
    // next.
    EXPECT_EQ(m.pic().slave().isr, 0);
    EXPECT_EQ(m.pic().master().isr, 0);
    ClearPortOptions(port, SlaveIrq);
    EXPECT_TRUE(PortOptionsSet(port, SlaveIrq));
}

// Each type of UART carries a conversation, with and without FIFO.
struct EveryUartType : ::testing::TestWithParam<pc::UartType> {};

TEST_P(EveryUartType, CarriesAConversation) {
    // The chip type is known only at run time, so the fixture is made as a local object. TestBody
    // is pure virtual in the test base class and needs an empty body for that.
    struct Fixture : UartFixture {
        explicit Fixture(pc::UartType t) : UartFixture(t) {}
        void TestBody() override {}
    } f(GetParam());
    f.Attach(64, 64);
    // Of the four types, the 8250B is the one without a scratch register.
    EXPECT_EQ(f.port->noScratch, GetParam() == pc::UartType::U8250B);
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    f.line->Type(text);
    f.Settle(200);
    EXPECT_EQ(f.ReadAll(), text);
    WriteString(f.port, text);
    f.Settle();
    EXPECT_EQ(f.line->TakeOutput(), text);
}

INSTANTIATE_TEST_SUITE_P(Types, EveryUartType, ::testing::Values(pc::UartType::U8250B, pc::UartType::U16450, pc::UartType::U16550, pc::UartType::U16550A),
                         [](const auto& p) { return "Uart" + std::string(pc::UartTypeName(p.param)); });

// How many characters one transmit interrupt hands over: a 16550A in FIFO
// mode takes its FIFO's worth, every other chip (the 16550's FIFO is not
// trusted) one character at a time, and so does a 16550A while the kit
// paces the caller with XOFF (which must not wait behind a full FIFO).
struct TransmitBurst {
    pc::UartType type;
    bool fifo;
    uint16_t taken;  // of 25 waiting, by a line that takes 4 and then no more
    bool paceRemote = false;
};

struct TransmitBurstTest : ::testing::TestWithParam<TransmitBurst> {};

TEST_P(TransmitBurstTest, TheChipTakesWhatItHolds) {
    struct Fixture : UartFixture {
        explicit Fixture(pc::UartType t) : UartFixture(t) {}
        void TestBody() override {}
    } f(GetParam().type);
    // The FIFO is turned on before the attach, so the driver finds it as a host would have left
    // it.
    if (GetParam().fifo) SetFifo(Com1Base, true, 8);
    f.Attach(64, 30);
    SetHardwareFlow(f.port, true, 0, 0, SendOnCts);
    if (GetParam().paceRemote) SetSoftwareFlow(f.port, true, 20, 10, PaceRemote);
    // Twenty out first, so the 25 that follow run across the ring's end.
    WriteString(f.port, "01234567890123456789");
    f.Settle();
    EXPECT_EQ(f.line->TakeOutput(), "01234567890123456789");
    // CTS is lowered first, so that all 25 characters gather in the ring and none goes out early.
    f.line->signals.cts = false;
    f.Settle();
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    WriteString(f.port, text);
    // The limit is set before CTS returns, because raising CTS starts the output at once.
    f.line->SetOutputLimit(4);
    f.line->signals.cts = true;
    f.Settle();
    // Four on the line, the rest of what the chip took in its shift
    // register and THR or FIFO.
    EXPECT_EQ(f.line->TakeOutput(), "ABCD");
    // Of 25 characters, a chip that took 17 leaves 8 in the ring, and one that took 6 leaves 19.
    EXPECT_EQ(OutputCount(f.port), text.size() - GetParam().taken);
    f.line->SetOutputLimit(0);
    f.Settle();
    // Once the line is free the rest must follow from 'E' on, without a gap where chip, ring and
    // ring end meet.
    EXPECT_EQ(f.line->TakeOutput(), text.substr(4));
    EXPECT_EQ(OutputCount(f.port), 0);
}

// Each sum is the 4 characters on the line, 1 in the shift register and what waits behind it: 12
// in the FIFO, or 1 in the holding register.
INSTANTIATE_TEST_SUITE_P(Chips, TransmitBurstTest,
                         ::testing::Values(TransmitBurst{pc::UartType::U16550A, true, 4 + 1 + 12},
                                           TransmitBurst{pc::UartType::U16550A, false, 4 + 1 + 1},
                                           TransmitBurst{pc::UartType::U16550, true, 4 + 1 + 1},
                                           TransmitBurst{pc::UartType::U16450, false, 4 + 1 + 1},
                                           TransmitBurst{pc::UartType::U16550A, true, 4 + 1 + 1, true}),
                         [](const auto& p) {
                             const std::string type(pc::UartTypeName(p.param.type));
                             // The 16550A appears three times, so the suffixes are needed to keep
                             // the test names distinct.
                             return "Uart" + type + (p.param.fifo ? "Fifo" : "") +
                                    (p.param.paceRemote ? "PacingTheCaller" : "");
                         });

}  // namespace
}  // namespace comm
