// The FOSSIL driver on INT 14h over an in-memory line: each function, the
// buffers and the flow control, and the ports it does not serve.
#include "pc/fossil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "pc/bios.h"
#include "pc/com_ports.h"
#include "pc/memory_line.h"

namespace pc {
namespace {

// Does something to the line when the test clock reaches a time, as the
// caller would while the program waits inside the driver.
struct Later final : Device {
    // The machine is given a plain pointer to this object, so the object must stay where it is
    // until its destructor takes it off again, and must go before the machine does.
    Later(Machine& machine, int64_t atMs, std::function<void()> what) : m(machine), at(atMs), f(std::move(what)) {
        m.AddDevice(this);
    }
    ~Later() override { m.RemoveDevice(this); }
    void Pump() override {
        // The action is taken out of f before it is called, so it runs once even if it leads back
        // into Pump. From then on NextDeadlineMs answers -1.
        if (f && m.NowMs() >= at) std::exchange(f, nullptr)();
    }
    int64_t NextDeadlineMs() const override { return f ? at : -1; }
    Machine& m;
    int64_t at;
    std::function<void()> f;
};

// A machine with a FOSSIL driver on COM1 at 2400 bps, whose far end the test plays through line.
struct FossilTest : ::testing::Test {
    FossilTest() {
        auto owned = std::make_unique<MemoryLine>();
        // The port takes ownership of the line below, so its address is kept first.
        line = owned.get();
        PortSpec spec;
        spec.com = 1;
        spec.fossil = true;
        spec.speed = 2400;
        EXPECT_EQ(m.Get<ComPorts>().Attach(spec, std::move(owned)), "");
    }
    // DX picks the port, counted from zero: the default 0 is the COM1 attached above.
    Registers Call(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
        Registers r;
        r.setAh(ah);
        r.setAl(al);
        r.dx = dx;
        m.Intr(0x14, r);
        return r;
    }
    // For the functions that take a buffer: ES:DI points to 2000:0100, where Memory reads, and CX
    // gives its length.
    Registers Block(uint8_t ah, uint16_t cx) {
        Registers r;
        r.setAh(ah);
        r.cx = cx;
        r.es = 0x2000;
        r.di = 0x0100;
        m.Intr(0x14, r);
        return r;
    }
    std::string Memory(size_t n) { return std::string(reinterpret_cast<char*>(m.Ptr(0x2000, 0x0100)), n); }
    // Function 3 answers with two status bytes at once: the line in AH, the modem in AL.
    uint8_t LineStatus() { return Call(0x03).ah(); }
    uint8_t ModemStatus() { return Call(0x03).al(); }

    Machine m{std::make_unique<TestClock>()};
    MemoryLine* line = nullptr;
};

TEST_F(FossilTest, InitialiseAnswersTheSignatureAndRaisesDtr) {
    // DTR is dropped first, so that it can be seen to rise when function 4 starts the driver.
    Call(0x06, 0);
    EXPECT_FALSE(line->dtr());
    const Registers r = Call(0x04);
    EXPECT_EQ(r.ax, FossilSignature);
    EXPECT_EQ(r.bl(), 0x1B);
    EXPECT_EQ(r.bh(), 5);
    EXPECT_TRUE(line->dtr());
    EXPECT_TRUE(line->rts());
    Call(0x05);
    EXPECT_TRUE(line->dtr());  // deinitialising leaves DTR alone
}

TEST_F(FossilTest, PortsItDoesNotServeSeeNoFossil) {
    EXPECT_EQ(m.In(0x3FD), 0xFF);  // no UART either on a FOSSIL port
    Registers r;
    // The registers hold marked values and DX names the second port; finding them unchanged shows
    // that no driver answered.
    r.ax = 0x0400;
    r.bx = 0x1234;
    r.dx = 1;
    r.cx = 0x5678;
    m.Intr(0x14, r);
    EXPECT_EQ(r.ax, 0x0400);
    EXPECT_EQ(r.bx, 0x1234);
    EXPECT_EQ(r.cx, 0x5678);

    Machine plain{std::make_unique<TestClock>()};
    Registers p;
    p.ax = 0x0400;
    plain.Intr(0x14, p);
    EXPECT_EQ(p.ax, 0x0400);
}

// From the top, the byte holds three bits of speed, two of parity, one of stop bits and two of
// length. 0x1A is 000 11 0 10: 19200, even, one stop bit, seven data bits. Speed codes 000 and 001
// stand for 19200 and 38400.
TEST_F(FossilTest, LineParametersFollowTheParameterByte) {
    const struct {
        uint8_t al;
        uint32_t bps;
        uint8_t dataBits, stopBits;
        char parity;
    } cases[] = {
        {0xA3, 2400, 8, 1, 'N'}, {0x23, 38400, 8, 1, 'N'}, {0x1A, 19200, 7, 1, 'E'},
        {0xEB, 9600, 8, 1, 'O'}, {0x47, 300, 8, 2, 'N'},   {0x93, 1200, 8, 1, 'N'},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(t.al));
        const Registers r = Call(0x00, t.al);
        EXPECT_EQ(r.ah() & 0x60, 0x60);  // the status comes back
        EXPECT_EQ(line->params().bitsPerSecond, t.bps);
        EXPECT_EQ(line->params().dataBits, t.dataBits);
        EXPECT_EQ(line->params().stopBits, t.stopBits);
        EXPECT_EQ(line->params().parity, t.parity);
        EXPECT_EQ(Block(0x1B, 19).ax, 19);
        // The last of the block's 19 bytes, at offset 18, gives back the parameter byte in force.
        EXPECT_EQ(m.Peek(0x2000, 0x0100 + 18), t.al);
    }
}

TEST_F(FossilTest, StatusShowsTheBuffersAndTheModemLines) {
    // 0x20 means the output buffer has room and 0x40 that it is empty; 0x01 joins them when input
    // waits.
    EXPECT_EQ(LineStatus(), 0x60);
    // 0x10 is CTS, 0x20 DSR and 0x80 carrier, with 0x40 for ring. 0x08 is set whatever the signals
    // are.
    EXPECT_EQ(ModemStatus(), 0x08 | 0x10 | 0x20 | 0x80);
    line->Type("x");
    m.SafePoint();
    EXPECT_EQ(LineStatus(), 0x61);
    line->signals.dcd = false;
    line->signals.cts = false;
    EXPECT_EQ(ModemStatus(), 0x08 | 0x20);
    line->signals.ri = true;
    EXPECT_EQ(ModemStatus(), 0x08 | 0x20 | 0x40);
}

TEST_F(FossilTest, TransmitWithoutWaitRefusesWhenTheBufferIsFull) {
    // With a limit of 1 the line takes one character and then no more, so the rest pile up in the
    // driver. A limit of 0 lets everything through.
    line->SetOutputLimit(1);
    size_t taken = 0;
    while (Call(0x0B, 'a').ax == 1) ++taken;
    EXPECT_EQ(taken, FossilPort::OutputSize - 1 + 1);  // the buffer holds its size less one, the line took one
    EXPECT_EQ(LineStatus() & 0x60, 0);
    line->SetOutputLimit(0);
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput().size(), taken);
    EXPECT_EQ(LineStatus() & 0x60, 0x60);
}

TEST_F(FossilTest, TransmitWithWaitWaitsForRoom) {
    line->SetOutputLimit(1);
    // Function 0Bh answers 1 for a character taken and 0 for a full buffer, so this leaves no room
    // and function 1 has to wait.
    while (Call(0x0B, 'a').ax == 1) {
    }
    Later room(m, 300, [&] { line->SetOutputLimit(0); });
    const Registers r = Call(0x01, 'z');
    EXPECT_GE(m.NowMs(), 300);
    EXPECT_EQ(r.ah() & 0x20, 0x20);
    m.SafePoint();
    const std::string out = line->TakeOutput();
    EXPECT_EQ(out.back(), 'z');
}

TEST_F(FossilTest, ReceiveWithWaitWaitsForACharacterOrGivesUpWithoutCarrier) {
    Later typed(m, 500, [&] { line->Type("Q"); });
    Registers r = Call(0x02);
    EXPECT_EQ(r.ax, 'Q');
    EXPECT_GE(m.NowMs(), 500);
    // The wait may notice the character late, but by no more than one time slice.
    EXPECT_LT(m.NowMs(), 500 + TimeSliceMs + 1);

    Later gone(m, 2000, [&] { line->signals.dcd = false; });
    r = Call(0x02);
    // A character comes with AH zero, as the Q did. A nonzero AH therefore tells the caller that
    // the wait was given up.
    EXPECT_EQ(r.ax, 0x8700);
    EXPECT_EQ(r.ah() & 0x07, 0x07);
}

TEST_F(FossilTest, PeekLooksWithoutTaking) {
    // 0xFFFF means nothing waits; it cannot be a character, since those leave AH zero.
    EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
    line->Type("ab");
    m.SafePoint();
    EXPECT_EQ(Call(0x0C).ax, 'a');
    EXPECT_EQ(Call(0x0C).ax, 'a');
    EXPECT_EQ(Call(0x02).ax, 'a');
    EXPECT_EQ(Call(0x0C).ax, 'b');
}

TEST_F(FossilTest, PurgesEmptyEachBuffer) {
    line->Type("in");
    m.SafePoint();
    line->SetOutputLimit(1);
    Call(0x0B, '1');
    // The line has already taken the 1, so only the 2 is still in the buffer for function 9 to
    // drop.
    Call(0x0B, '2');
    Call(0x0A);
    EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
    Call(0x09);
    line->SetOutputLimit(0);
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput(), "1");
    EXPECT_EQ(LineStatus() & 0x40, 0x40);
}

TEST_F(FossilTest, FlushWaitsUntilTheOutputIsGone) {
    line->SetOutputLimit(1);
    Call(0x0B, '1');
    Call(0x0B, '2');
    Later drained(m, 200, [&] { line->SetOutputLimit(0); });
    Call(0x08);
    // The 2 could not leave before the limit was lifted at 200, so the call cannot have returned
    // earlier.
    EXPECT_GE(m.NowMs(), 200);
    EXPECT_EQ(line->TakeOutput(), "12");
}

TEST_F(FossilTest, DtrFollowsFunctionSix) {
    Call(0x06, 0);
    EXPECT_FALSE(line->dtr());
    Call(0x06, 1);
    EXPECT_TRUE(line->dtr());
}

TEST_F(FossilTest, CtsRtsFlowHoldsBothSides) {
    Call(0x0F, 0x02);
    // Our side: RTS drops at three quarters full and comes back below a quarter.
    line->Type(std::string(FossilPort::InputSize, 'i'));
    // Several turns, so that the outcome does not hang on how much the driver takes in during one.
    for (int i = 0; i < 20; ++i) m.SafePoint();
    EXPECT_FALSE(line->rts());
    while (LineStatus() & 0x01 && !line->rts()) Call(0x02);
    EXPECT_TRUE(line->rts());
    Block(0x1B, 19);
    // The word at offset 10 is the free input space. The loop above stops as soon as RTS is back,
    // so this is the level at which it rose.
    EXPECT_GT(m.PeekW(0x2000, 0x0100 + 10), FossilPort::InputSize * 3 / 4);  // below a quarter used
    // Theirs: nothing is sent while CTS is low.
    line->signals.cts = false;
    Call(0x0B, 'c');
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput(), "");
    line->signals.cts = true;
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput(), "c");
}

TEST_F(FossilTest, XonXoffFromTheCallerHoldsOutput) {
    Call(0x0F, 0x01);
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    line->Type("a\x13" "b");
    m.SafePoint();
    Call(0x0B, 'x');
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput(), "");
    line->Type("\x11");
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput(), "x");
    EXPECT_EQ(Call(0x02).ax, 'a');  // the flow characters are the driver's
    EXPECT_EQ(Call(0x02).ax, 'b');
    EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
}

TEST_F(FossilTest, XonXoffToTheCallerWhenTheInputFills) {
    Call(0x0F, 0x08);
    line->Type(std::string(FossilPort::InputSize, 'i'));
    for (int i = 0; i < 20; ++i) m.SafePoint();
    // One XOFF in all, although the buffer stayed full over many turns.
    EXPECT_EQ(line->TakeOutput(), "\x13");
    // Emptying the input sends the XON from within the call, with no further turn of the machine.
    Call(0x0A);
    EXPECT_EQ(line->TakeOutput(), "\x11");
}

TEST_F(FossilTest, InformationBlockGivesSizesAndFreeSpace) {
    line->Type("12345");
    m.SafePoint();
    line->SetOutputLimit(1);
    Call(0x0B, 'a');
    Call(0x0B, 'b');
    // The filling makes bytes the driver leaves alone show up; 21 is two more than the block has.
    std::memset(m.Ptr(0x2000, 0x0100), 0xFF, 21);
    EXPECT_EQ(Block(0x1B, 21).ax, 19);
    EXPECT_EQ(m.PeekW(0x2000, 0x0100), 19);
    EXPECT_EQ(m.Peek(0x2000, 0x0102), 5);
    EXPECT_EQ(m.PeekW(0x2000, 0x0108), FossilPort::InputSize);
    EXPECT_EQ(m.PeekW(0x2000, 0x010A), FossilPort::InputSize - 5);
    EXPECT_EQ(m.PeekW(0x2000, 0x010C), FossilPort::OutputSize);
    // One place is never used and the b takes another; the a has gone to the line.
    EXPECT_EQ(m.PeekW(0x2000, 0x010E), FossilPort::OutputSize - 1 - 1);
    EXPECT_EQ(m.Peek(0x2000, 0x0112), 0xA3);  // 2400 8N1, as the host left it
    EXPECT_EQ(m.Peek(0x2000, 0x0113), 0xFF);  // past the block: untouched
    // Offsets 4 and 6 hold a far pointer, offset before segment, to a zero-terminated name.
    const uint16_t idOfs = m.PeekW(0x2000, 0x0104), idSeg = m.PeekW(0x2000, 0x0106);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Ptr(idSeg, idOfs))), "krvsent FOSSIL driver, revision 5");
    // A smaller buffer gets the start of the block.
    std::memset(m.Ptr(0x2000, 0x0100), 0xFF, 21);
    EXPECT_EQ(Block(0x1B, 4).ax, 4);
    EXPECT_EQ(m.Peek(0x2000, 0x0104), 0xFF);
}

TEST_F(FossilTest, BlockReadAndWriteMoveWhatFits) {
    line->Type("hello, world");
    m.SafePoint();
    EXPECT_EQ(Block(0x18, 5).ax, 5);
    EXPECT_EQ(Memory(5), "hello");
    // A read gives what is there and does not wait for the rest: 12 characters less 5 leave 7, and
    // then 0.
    EXPECT_EQ(Block(0x18, 100).ax, 7);
    EXPECT_EQ(Memory(7), ", world");
    EXPECT_EQ(Block(0x18, 100).ax, 0);

    std::memcpy(m.Ptr(0x2000, 0x0100), "send me", 7);
    EXPECT_EQ(Block(0x19, 7).ax, 7);
    m.SafePoint();
    EXPECT_EQ(line->TakeOutput(), "send me");
    line->SetOutputLimit(1);
    EXPECT_EQ(Block(0x19, 7).ax, 7);
    std::string big(5000, 'b');
    std::memcpy(m.Ptr(0x2000, 0x0100), big.data(), big.size());
    // The line took one of the seven characters, so six are still in the buffer and one place
    // stays unused. The count tells the caller how much of the 5000 was accepted.
    EXPECT_EQ(Block(0x19, 5000).ax, FossilPort::OutputSize - 1 - 6);
}

TEST_F(FossilTest, BreakFollowsFunction1A) {
    Call(0x1A, 1);
    EXPECT_TRUE(line->breakOn());
    Call(0x1A, 0);
    EXPECT_FALSE(line->breakOn());
}

TEST_F(FossilTest, AnUnknownFunctionLeavesTheRegisters) {
    Registers r;
    // The function number is in AH, here 0x1E; AL and BX hold marks that would show any answer.
    r.ax = 0x1E55;
    r.bx = 0x4321;
    m.Intr(0x14, r);
    EXPECT_EQ(r.ax, 0x1E55);
    EXPECT_EQ(r.bx, 0x4321);
}

}  // namespace
}  // namespace pc
