/*
 * Tests the layer that sits between callers and a driver's table of operations. First it runs with
 * no driver installed, where the calls must fail in the same way. Then a small recording driver
 * fills part of the table and works on the port record alone, so the results show the layer's own
 * ring arithmetic, time-outs, error reporting and option handling. The last tests cover the
 * closing of ports when a program ends and the allocation helpers. The recording driver reaches
 * its state through a global pointer, which the fixture sets and clears.
 */
#include "comm/port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_fixture.h"
#include "comm/port_layer.h"
#include "pc/runtime.h"

namespace comm {
namespace {

TEST(NoDriver, EveryCallOnlyReports8905) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    SerialStartUp();
    ComPort* port = nullptr;
    // The calls that take a port get this blank record, since without a driver no attach can
    // supply one.
    ComPort record;
    uint8_t c = 0;
    uint16_t a = 0, b = 0, d = 0, e = 0;
    bool dtr = false, rts = false;
    uint32_t speed = 0;
    Parity parity = Parity::None;
    uint8_t bits = 0, stop = 0;
    UartSnapshot snap;
    struct Call {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Call> calls = {
        {"OpenPort", [&] { OpenPort(port, 0, 9600, Parity::None, 8, 1, 100, 100, DefaultPortOptions); }},
        {"AttachPort", [&] { AttachPort(port, 0, 100, 100); }},
        {"SetLineParams", [&] { SetLineParams(&record, 9600, Parity::None, 8, 1); }},
        {"GetLineParams", [&] { GetLineParams(&record, speed, parity, bits, stop, true); }},
        {"SetControlLines", [&] { SetControlLines(&record, true, true); }},
        {"GetControlLines", [&] { GetControlLines(&record, dtr, rts); }},
        {"ReadChar", [&] { ReadChar(&record, c); }},
        {"PeekAhead", [&] { PeekAhead(&record, c, 1); }},
        {"WriteChar", [&] { WriteChar(&record, 'x'); }},
        {"KickTransmitter", [&] { KickTransmitter(&record); }},
        {"InputReady", [&] { EXPECT_FALSE(InputReady(&record)); }},
        {"OutputReady", [&] { EXPECT_FALSE(OutputReady(&record)); }},
        {"SendBreakSignal", [&] { SendBreakSignal(&record); }},
        {"ResumePort", [&] { ResumePort(&record, true); }},
        {"SuspendPort", [&] { SuspendPort(&record, true); }},
        {"SaveUartState", [&] { SaveUartState(&record, snap); }},
        {"RestoreUartState", [&] { RestoreUartState(&record, snap); }},
        {"ReadLineStatus", [&] { ReadLineStatus(&record); }},
        {"ReadModemStatus", [&] { ReadModemStatus(&record); }},
        {"SetHardwareFlow", [&] { SetHardwareFlow(&record, true, 100, 10, 0x0A); }},
        {"HardwareFlowState", [&] { HardwareFlowState(&record); }},
        {"SetSoftwareFlow", [&] { SetSoftwareFlow(&record, true, 100, 10, 3); }},
        {"SoftwareFlowState", [&] { SoftwareFlowState(&record); }},
        {"SetFlowChars", [&] { SetFlowChars(&record, 0x11, 0x13, true); }},
        {"QueryBuffers", [&] { QueryBuffers(&record, a, b, d, e); }},
        {"PurgeBuffers", [&] { PurgeBuffers(&record, true, true); }},
        {"SetPortResources", [&] { SetPortResources(0, 0x3F8, 4, 0); }},
        {"ClosePort", [&] { ClosePort(port); }},
        {"CarrierPresent", [&] { EXPECT_FALSE(CarrierPresent(&record)); }},
        {"WriteString", [&] { WriteString(&record, "x"); }},
    };
    for (const Call& call : calls) {
        // The status is cleared before each call, so a NoDriver left by the previous one cannot
        // make this one pass.
        SetCommStatus(0);
        call.run();
        EXPECT_EQ(GetCommStatus(), NoDriver) << call.name;
    }
    EXPECT_EQ(port, nullptr);
}

// A table whose operations work on the record alone, as a driver with its
// rings would, so the layer's own arithmetic shows.
struct Recorder {
    std::string written;
    int kicks = 0;
    uint8_t modemStatus = 0;
    int closes = 0;
};
// The table entries are lambdas without captures, so they find the test's state through this
// pointer. It is valid between the fixture's constructor and destructor.
Recorder* recorder = nullptr;

void RecordingTable(PortDriver& t) {
    // The character goes to the recorder and not into the ring, but outCount still rises, so a
    // ring of 10 refuses the eleventh. Tests of this path therefore look at rec.written, not at
    // Queued.
    t.WriteChar = [](ComPort* port, uint8_t c) {
        SetCommStatus(0);
        if (port->outCount >= port->outSize) return RaisePortError(port, Raised + BufferFull);
        ++port->outCount;
        recorder->written.push_back(static_cast<char>(c));
    };
    t.KickTransmitter = [](ComPort*) { ++recorder->kicks; };
    t.QueryBuffers = [](ComPort* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
        inFree = static_cast<uint16_t>(p->inSize - p->inCount);
        outFree = static_cast<uint16_t>(p->outSize - p->outCount);
        inUsed = p->inCount;
        outUsed = p->outCount;
    };
    t.SetControlLines = [](ComPort* p, bool dtr, bool rts) {
        p->modemControl = static_cast<uint8_t>(LineOut2 | (dtr ? LineDtr : 0) | (rts ? LineRts : 0));
    };
    // The levels come from the recorder as they are now, while the change bits (0x0B) are carried
    // over from the record until someone clears them.
    t.ReadModemStatus = [](ComPort* p) { return static_cast<uint8_t>(recorder->modemStatus | (p->modemStatus & 0x0B)); };
    t.ReadLineStatus = [](ComPort*) -> uint8_t { return 0x60; };
}

struct PortLayerTest : ClockFixture {
    PortLayerTest() {
        recorder = &rec;
        SerialStartUp();
        // SerialStartUp leaves a table that just reports NoDriver, so the recording entries have
        // to go in after it.
        RecordingTable(Driver());
        EXPECT_TRUE(NewPortRecord(port));
        EXPECT_TRUE(AllocateRings(*port, 10, 10));
        // With this flag set, WriteBlock copies straight into the ring. Without it, the block goes
        // through WriteChar one character at a time.
        port->ringBuffers = true;
        port->options = DefaultPortOptions & ~WritePartial;  // the default writes what fits
        port->inHead = port->inTail = port->inBuf;
        // The end pointers stand one past the last byte, so a position that reaches them must wrap
        // to the start of the buffer.
        port->inEnd = port->inBuf + 10;
        port->outHead = port->outTail = port->outBuf;
        port->outEnd = port->outBuf + 10;
    }
    ~PortLayerTest() override {
        FreePortRecord(port);
        recorder = nullptr;
    }
    // The output ring's bytes from outTail, outCount of them.
    std::string Queued() const {
        std::string s;
        const uint8_t* p = port->outTail;
        for (int i = 0; i < port->outCount; ++i) {
            s.push_back(static_cast<char>(*p));
            if (++p == port->outEnd) p = port->outBuf;
        }
        return s;
    }
    // Moves an empty ring's position so that a test can choose where a write meets the end.
    // Whatever was queued is forgotten, because the count goes to 0.
    void StartRingAt(int offset) {
        port->outHead = port->outTail = port->outBuf + offset;
        port->outCount = 0;
    }
    uint16_t Write(std::string_view s) {
        // A start value that no test expects shows that WriteBlock set the count even when it
        // wrote nothing.
        uint16_t written = 0xFFFF;
        WriteBlock(port, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()), written);
        return written;
    }

    Recorder rec;
    ComPort* port = nullptr;
};

TEST_F(PortLayerTest, WriteBlockSplitsARunThatCrossesTheEndOfTheRing) {
    // From offset 7, "abc" fills 7 to 9 and "de" goes to 0 and 1, which leaves the head at 2. Both
    // parts together start the transmitter once.
    StartRingAt(7);
    EXPECT_EQ(Write("abcde"), 5);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(port->outHead, port->outBuf + 2);
    EXPECT_EQ(port->outCount, 5);
    EXPECT_EQ(Queued(), "abcde");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(port->outBuf), 2), "de");
    EXPECT_EQ(rec.kicks, 1);
}

TEST_F(PortLayerTest, WriteBlockEndingAtTheRingsEndWrapsTheHead) {
    StartRingAt(7);
    EXPECT_EQ(Write("abc"), 3);
    // Three bytes from offset 7 end exactly at the ring's end. The head must already be back at
    // the start, or the next write would land beyond the buffer.
    EXPECT_EQ(port->outHead, port->outBuf);
    EXPECT_EQ(Write("de"), 2);
    EXPECT_EQ(Queued(), "abcde");
}

TEST_F(PortLayerTest, WriteBlockIntoTheGapBeforeTheTail) {
    StartRingAt(6);
    Write("abcdef");  // head wraps to 2
    // The six bytes went to offsets 6 to 9, then 0 and 1. With the tail moved to 1 only 'f' is
    // left, so "ghi" takes 2 to 4 and the head stops at 5.
    port->outTail = port->outBuf + 1;  // the interrupt side sent 5 of them
    port->outCount = 1;
    EXPECT_EQ(Write("ghi"), 3);
    EXPECT_EQ(port->outHead, port->outBuf + 5);
    EXPECT_EQ(Queued(), "fghi");
}

TEST_F(PortLayerTest, WriteBlockTooLongForTheRing) {
    StartRingAt(3);
    Write("abcd");
    // Four bytes are queued and six are free. Without WritePartial a block of ten is refused
    // whole, and the queue stays as it was.
    EXPECT_EQ(Write("0123456789"), 0);
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(Queued(), "abcd");

    SetPortOptions(port, WritePartial);
    EXPECT_EQ(Write("0123456789"), 6);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(Queued(), "abcd012345");
    // A full ring has head and tail at the same place, as an empty one has, so outCount alone
    // tells them apart. With WritePartial, a write into the full ring reports 0 bytes and no
    // error.
    EXPECT_EQ(port->outHead, port->outTail);
    EXPECT_EQ(Write("x"), 0);
    EXPECT_EQ(GetCommStatus(), 0);
}

TEST_F(PortLayerTest, WriteBlockOfNothingIsABadArgument) {
    EXPECT_EQ(Write(""), 0);
    EXPECT_EQ(GetCommStatus(), BadArgument);
}

TEST_F(PortLayerTest, WriteBlockWithoutRingsGoesThroughWriteChar) {
    port->ringBuffers = false;
    // Eleven characters do not fit the ten free places, and this is found before the first
    // WriteChar, so nothing is recorded.
    EXPECT_EQ(Write("0123456789A"), 0);
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(rec.written, "");
    SetPortOptions(port, WritePartial);
    EXPECT_EQ(Write("0123456789A"), 10);
    // On this path a partial write does end in an error: ten characters go through and WriteChar
    // refuses the eleventh. The ring path reports 0 for the same shortage.
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(rec.written, "0123456789");
}

TEST_F(PortLayerTest, WriteStringWritesAllOrNothing) {
    // An empty string is no error, whereas WriteBlock calls an empty block a bad argument.
    WriteString(port, "");
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(rec.written, "");
    WriteString(port, "hello");
    EXPECT_EQ(GetCommStatus(), 0);
    // "hello" leaves five places, so the six characters of "world!" are refused together. With
    // WritePartial five of them go out and the '!' meets the full buffer.
    WriteString(port, "world!");
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(rec.written, "hello");
    SetPortOptions(port, WritePartial);
    WriteString(port, "world!");
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(rec.written, "helloworld");
}

TEST_F(PortLayerTest, DrainOutputReturnsAtOnceWhenNothingWaits) {
    const int64_t before = clock.LocalMs();
    // The odd start value shows that DrainOutput clears the status even when it has nothing to
    // wait for.
    SetCommStatus(77);
    DrainOutput(port, 10);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(clock.LocalMs(), before);
}

TEST_F(PortLayerTest, DrainOutputGivesUpAfterTheTicks) {
    SetTick(2000);
    // Nothing takes these three away, so the wait must run out. Begun at 2000 with 10 ticks, the
    // deadline is 2010 and the timer expires at 2011.
    port->outCount = 3;
    DrainOutput(port, 10);
    EXPECT_EQ(GetCommStatus(), Raised + TimedOut);
    EXPECT_EQ(Tick(), 2011);
}

TEST_F(PortLayerTest, DrainOutputStopsWhenTheAbortCheckSaysSo) {
    port->outCount = 3;
    SetAbortCheck(port, [] { return true; });
    DrainOutput(port, 10);
    EXPECT_EQ(GetCommStatus(), Raised + Aborted);
}

TEST_F(PortLayerTest, TimedOutComesBeforeAborted) {
    TickTimer timer;
    // A negative interval has expired from the start, so both reasons to stop hold at once and the
    // order of the checks decides. The code comes back without the Raised offset that
    // DrainOutput's result carries.
    StartTimer(timer, -1);
    SetAbortCheck(port, [] { return true; });
    EXPECT_TRUE(TimedOutOrAborted(port, timer));
    EXPECT_EQ(GetCommStatus(), TimedOut);
}

TEST_F(PortLayerTest, ErrorSinkCarriesTheCodeThroughTheHook) {
    static uint16_t seen;
    seen = 0;
    port->errorHook = [](void* data, uint16_t& code) {
        seen = code;
        code = 1;  // the hook's copy only
        *static_cast<int*>(data) += 1;
    };
    int calls = 0;
    port->hookData = &calls;
    RaisePortError(port, 12921);
    // The hook has set its code to 1, yet the status keeps the original: the hook can observe an
    // error but cannot replace it.
    EXPECT_EQ(GetCommStatus(), 12921);
    EXPECT_EQ(seen, 12921);
    EXPECT_EQ(calls, 1);
    // With plainCodes set, the 10000 that marks a raised error is taken off, so 12923 becomes
    // 2923. A code below that, such as 8905, stays whole.
    port->plainCodes = true;
    RaisePortError(port, 12923);
    EXPECT_EQ(GetCommStatus(), 2923);
    RaisePortError(port, 8905);
    EXPECT_EQ(GetCommStatus(), 8905);
}

TEST_F(PortLayerTest, OptionsLeaveTheSlaveIrqBitToTheDriver) {
    port->options = DefaultPortOptions;
    SetPortOptions(port, 0xFFFF);
    // 0xEFFF is every option but bit 0x1000, SlaveIrq. Callers can neither set nor clear that bit,
    // because it records how the port's interrupt is wired.
    EXPECT_EQ(port->options, 0xEFFF);
    port->options |= SlaveIrq;
    ClearPortOptions(port, 0xFFFF);
    EXPECT_EQ(port->options, SlaveIrq);
    EXPECT_TRUE(PortOptionsSet(port, SlaveIrq));
    // PortOptionsSet wants all the bits it is asked about. One of the two is not enough.
    EXPECT_FALSE(PortOptionsSet(port, SlaveIrq | WritePartial));
}

TEST_F(PortLayerTest, OneControlLineKeepsTheOther) {
    SetControlLines(port, true, false);
    // The driver call sets both lines together, so SetRts has to pass on the DTR state already
    // held in modemControl, or raising RTS would drop DTR.
    SetRts(port, true);
    EXPECT_EQ(port->modemControl & 3, LineDtr | LineRts);
    SetDtr(port, false);
    EXPECT_EQ(port->modemControl & 3, LineRts);
}

TEST_F(PortLayerTest, MaskedModemStatusClearsTheChangeBits) {
    rec.modemStatus = StatusDcd | StatusCts;
    port->modemStatus = StatusDeltaDcd;
    // The result still shows the carrier change, but the mask 0xF0 then keeps just the levels in
    // the record. A change is thus reported once.
    EXPECT_EQ(ReadModemStatusMasked(port, 0xF0), StatusDcd | StatusCts | StatusDeltaDcd);
    EXPECT_EQ(port->modemStatus, StatusDcd | StatusCts);
    EXPECT_TRUE(CarrierPresent(port));
    rec.modemStatus = StatusCts;
    EXPECT_FALSE(CarrierPresent(port));
    EXPECT_TRUE(TransmitterEmpty(port));
}

TEST(PortLayerExitStep, ClosesWhatTheSessionLeftOpenByItsOwnDriver) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    static int closes;
    closes = 0;
    const int code = pc::RunProgram([] {
        SerialStartUp();
        for (int entry : {3, 9}) {
            ComPort* port = nullptr;
            ASSERT_TRUE(NewPortRecord(port));
            port->tableIndex = static_cast<uint8_t>(entry);
            port->closeProc = [](ComPort*& p) {
                ++closes;
                // The pointer is copied first because clearing the table entry also clears p when
                // p refers to that entry, and FreePortRecord would then get null.
                ComPort* record = p;  // p may be the table's own entry
                Layer().openPorts[record->tableIndex] = nullptr;
                FreePortRecord(record);
                p = nullptr;
            };
            Layer().openPorts[static_cast<size_t>(entry)] = port;
        }
        // Entry 3 is closed by the program itself and entry 9 is left open. Two closes in all mean
        // that the exit step closed the one still open and did not close the other again.
        ComPort* closed = Layer().openPorts[3];
        closed->closeProc(Layer().openPorts[3]);
        pc::Halt(5);
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(closes, 2);
    for (int entry = 1; entry <= OpenPortEntries; ++entry) EXPECT_EQ(OpenPortEntry(entry), nullptr) << entry;
}

TEST(SerialMemory, AFailedAllocationGivesNil) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    // One allocation may succeed and the next fails. The zero-byte request uses up the one
    // allowed, and -1 below lifts the limit.
    FailAllocationsAfter(1);
    void* a = nullptr;
    void* b = reinterpret_cast<void*>(1);
    EXPECT_TRUE(TryAlloc(a, 0));
    EXPECT_FALSE(TryAlloc(b, 16));
    EXPECT_EQ(b, nullptr);
    Release(a, 0);
    EXPECT_EQ(a, nullptr);
    Release(b, 16);
    FailAllocationsAfter(-1);
    EXPECT_TRUE(TryAlloc(a, 65535));
    Release(a, 65535);
}

}  // namespace
}  // namespace comm
