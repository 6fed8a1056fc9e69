/*
 * Tests the FOSSIL driver through the port layer's calls, with FakeFossil answering INT 14h. The
 * fixture starts the layers, installs the driver and closes a port still open at the end. Most
 * tests call Attach first, then check the comm status, the ComPort record or the fake's fields.
 */
#include "comm/fossil_driver.h"

#include <gtest/gtest.h>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "fake_fossil.h"

namespace comm {
namespace {

struct FossilDriverTest : ::testing::Test {
    FossilDriverTest() {
        SerialStartUp();
        FossilStartUp();
        UartStartUp();
        InstallFossilDriver();  // as the session does for a FOSSIL line
    }
    ~FossilDriverTest() override {
        if (port) ClosePort(port);
    }
    // A failed ASSERT here leaves only Attach, not the test that called it.
    void Attach() {
        AttachPort(port, 0, 5000, 5000);
        ASSERT_EQ(GetCommStatus(), 0);
        ASSERT_NE(port, nullptr);
    }

    // Declared before fossil, which hooks an interrupt on it while being built.
    pc::Machine m{std::make_unique<pc::TestClock>()};
    FakeFossil fossil{m};
    ComPort* port = nullptr;
};

TEST_F(FossilDriverTest, APortWithoutAFossilIsRefused) {
    fossil.present = false;
    // A non-null start value shows that a refused attach sets the pointer to null; left as it was,
    // the destructor would hand it to ClosePort.
    port = reinterpret_cast<ComPort*>(1);
    AttachPort(port, 0, 5000, 5000);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(GetCommStatus(), NoFossil);
    fossil.present = true;
    AttachPort(port, 1, 5000, 5000);  // the FOSSIL serves port 0 only
    EXPECT_EQ(GetCommStatus(), NoFossil);
}

TEST_F(FossilDriverTest, AttachRecordsThePortAsTheDriverHasIt) {
    Attach();
    EXPECT_EQ(port->tableIndex, 9);
    EXPECT_EQ(OpenPortEntry(9), port);
    EXPECT_EQ(port->options, 0xA077);
    // From the fake's speed byte 83h: the top three bits are 4, the code for 1200, and the low
    // two, 3, mean 8 data bits.
    EXPECT_EQ(port->baud, 1200u);
    EXPECT_EQ(port->parity, Parity::None);
    EXPECT_EQ(port->dataBits, 8);
    EXPECT_EQ(port->inSize, 0xFFFF);
    EXPECT_EQ(port->outSize, 0xFFFF);
    EXPECT_FALSE(port->ringBuffers);
    EXPECT_FALSE(port->bufferedWrites);
    EXPECT_EQ(port->inBuf, nullptr);
    EXPECT_EQ(fossil.calls[0x00], 0);  // taken over, not set
}

TEST_F(FossilDriverTest, AnInformationBlockLeftUnfilledReadsAs9600) {
    fossil.infoBytes = 0;
    Attach();
    EXPECT_EQ(port->baud, 9600u);
}

TEST_F(FossilDriverTest, CloseLeavesTheFossilInitialised) {
    Attach();
    ClosePort(port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(OpenPortEntry(9), nullptr);
    // 05h would shut the FOSSIL down; the fake has no case for it, so the counter is the only
    // trace.
    EXPECT_EQ(fossil.calls[0x05], 0);
    EXPECT_TRUE(fossil.dtr);
}

TEST_F(FossilDriverTest, LineSettingsBecomeTheParameterByte) {
    Attach();
    struct Case {
        uint32_t speed;
        Parity parity;
        uint8_t dataBits, stopBits;
        uint16_t status;
        uint8_t params;
    };
    // The byte holds the speed code in bits 5-7, parity in 3-4, the stop bit choice in 2 and data
    // bits less 5 in 0-1: 300 7E2 is 010 11 1 10, or 5Eh. Row order matters, since speed 0 keeps
    // the 19200 of the row before it.
    for (Case c : {Case{2400, Parity::None, 8, 1, 0, 0xA3}, {38400, Parity::None, 8, 1, 0, 0x23},
                   {300, Parity::Even, 7, 2, 0, 0x5E}, {19200, Parity::Odd, 5, 1, 0, 0x08},
                   {0, Parity::None, 8, 1, 0, 0x03},  // keeps 19200
                   {57600, Parity::None, 8, 1, FossilBadSpeed, 0}, {9600, Parity::Mark, 8, 1, FossilBadParity, 0},
                   {9600, Parity::Space, 8, 1, FossilBadParity, 0}}) {
        fossil.params = 0;
        SetLineParams(port, c.speed, c.parity, c.dataBits, c.stopBits);
        EXPECT_EQ(GetCommStatus(), c.status) << c.speed;
        EXPECT_EQ(fossil.params, c.params) << c.speed;
    }
    EXPECT_EQ(port->baud, 19200u);
    // The fake now stores the byte but leaves AX as the driver passed it, which must count as a
    // refusal and leave baud alone.
    fossil.answerParams = false;
    SetLineParams(port, 9600, Parity::None, 8, 1);
    EXPECT_EQ(GetCommStatus(), FossilRefusedParams);
    EXPECT_EQ(port->baud, 19200u);
}

TEST_F(FossilDriverTest, SpeedCodes) {
    struct Case {
        uint32_t speed;
        bool known;
        uint8_t code;
    };
    for (Case c : {Case{300, true, 2}, {600, true, 3}, {1200, true, 4}, {2400, true, 5}, {4800, true, 6},
                   {9600, true, 7}, {19200, true, 0}, {38400, true, 1}, {9605, true, 7}, {57600, false, 0},
                   {115200, false, 0}, {110, false, 0}}) {
        // 99 is no code, so the rows expecting 0 show that an unknown speed still writes one. Code
        // 0 is also 19200, hence the separate result.
        uint8_t code = 99;
        EXPECT_EQ(SpeedToFossilCode(c.speed, code), c.known) << c.speed;
        EXPECT_EQ(code, c.code) << c.speed;
    }
}

TEST_F(FossilDriverTest, OpenThatTheFossilRefusesLeavesNothing) {
    OpenPort(port, 0, 57600, Parity::None, 8, 1, 100, 100, DefaultPortOptions);
    EXPECT_EQ(GetCommStatus(), FossilBadSpeed);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(OpenPortEntry(9), nullptr);
    OpenPort(port, 0, 9600, Parity::None, 8, 1, 100, 100, DefaultPortOptions);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(port->options, DefaultPortOptions);
    EXPECT_EQ(fossil.params, 0xE3);
}

TEST_F(FossilDriverTest, CharactersBothWays) {
    Attach();
    WriteString(port, "hi there");
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(fossil.output, "hi there");
    EXPECT_EQ(fossil.calls[0x01], 8);  // the waiting transmit
    fossil.input = {'o', 'k'};
    uint8_t c = 0;
    ASSERT_TRUE(InputReady(port));
    PeekAhead(port, c, 1);
    EXPECT_EQ(c, 'o');
    EXPECT_EQ(GetCommStatus(), 0);
    PeekAhead(port, c, 2);
    EXPECT_EQ(GetCommStatus(), BadArgument);
    EXPECT_EQ(c, 0xFF);
    ReadChar(port, c);
    EXPECT_EQ(c, 'o');
    ReadChar(port, c);
    EXPECT_EQ(c, 'k');
    EXPECT_FALSE(InputReady(port));
    // A marker: reading from an empty buffer must leave the variable untouched, unlike the bad
    // peek above, which wrote FFh.
    c = 'x';
    ReadChar(port, c);
    EXPECT_EQ(GetCommStatus(), Raised + BufferEmpty);
    EXPECT_EQ(c, 'x');
    PeekAhead(port, c, 1);
    EXPECT_EQ(GetCommStatus(), Raised + BufferEmpty);
}

TEST_F(FossilDriverTest, AReceiveThatTimesOutGivesFFh) {
    Attach();
    fossil.input = {'a'};
    // The fake then answers 8761h, status 87h with the 'a' beside it; the driver must give FFh and
    // not that character.
    fossil.receiveStatus = 0x87;
    uint8_t c = 0;
    ReadChar(port, c);
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(GetCommStatus(), Raised + TimedOut);
}

TEST_F(FossilDriverTest, WithoutTheWaitingTransmitAFullDriverRefuses) {
    Attach();
    ClearPortOptions(port, TransmitWaits);
    fossil.outSize = 3;
    WriteString(port, "abcd");
    EXPECT_EQ(GetCommStatus(), Raised + BufferFull);
    EXPECT_EQ(fossil.output, "abc");
    EXPECT_EQ(fossil.calls[0x0B], 4);
    EXPECT_FALSE(OutputReady(port));
}

TEST_F(FossilDriverTest, OutputFreeIsAllOrNothingByDefault) {
    Attach();
    struct Case {
        uint16_t options;
        size_t queued;
        uint16_t free, used;
    };
    fossil.outSize = 1000;
    // Without ExactOutputFree the free count is FFFFh or 0: 50 queued of 1000 still gives FFFFh,
    // 200 gives 0. The empty-queue rows show the byte the fake holds back: FossilPortOptions makes
    // it good, while without those options it counts as 1 used.
    for (Case c : {Case{FossilPortOptions, 0, 0xFFFF, 0}, {FossilPortOptions, 50, 0xFFFF, 50},
                   {FossilPortOptions, 200, 0, 200}, {FossilPortOptions | ExactOutputFree, 0, 1000, 0},
                   {FossilPortOptions | ExactOutputFree, 200, 800, 200}, {ExactOutputFree, 0, 999, 1},
                   {0, 0, 0xFFFF, 1}}) {
        port->options = c.options;
        fossil.output = std::string(c.queued, 'q');
        uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
        QueryBuffers(port, inFree, outFree, inUsed, outUsed);
        EXPECT_EQ(outFree, c.free) << std::hex << c.options << " with " << std::dec << c.queued;
        EXPECT_EQ(outUsed, c.used) << std::hex << c.options << " with " << std::dec << c.queued;
        EXPECT_EQ(inFree, 2048);
        EXPECT_EQ(inUsed, 0);
    }
    fossil.outSize = 0;
    fossil.output.clear();
    // With size 0 the byte held back would wrap the fake's OutputFree to FFFFh.
    fossil.emptyLacksOne = false;
    port->options = FossilPortOptions;
    EXPECT_EQ(OutputFree(port), 0);
}

TEST_F(FossilDriverTest, DrainOutputDoesNotWaitForTheFossil) {
    Attach();
    // Nothing in the fake sends queued output, so a drain that waited for it to empty could not
    // succeed.
    fossil.output = "still going";
    DrainOutput(port, 100);
    EXPECT_EQ(GetCommStatus(), 0);
}

TEST_F(FossilDriverTest, StatusComesFromAFreshCall) {
    Attach();
    EXPECT_TRUE(CarrierPresent(port));
    fossil.modemStatus = 0x30;
    EXPECT_FALSE(CarrierPresent(port));
    EXPECT_EQ(ReadLineStatus(port), 0x60);
    EXPECT_TRUE(TransmitterEmpty(port));
}

TEST_F(FossilDriverTest, DtrGoesToTheFossilAndRtsIsOnlyRecorded) {
    Attach();
    SetControlLines(port, false, true);
    EXPECT_FALSE(fossil.dtr);
    EXPECT_EQ(port->modemControl, LineRts);
    SetDtr(port, true);
    EXPECT_TRUE(fossil.dtr);
    EXPECT_EQ(port->modemControl, LineDtr | LineRts);
    // Both start false, so true shows that the recorded lines are returned even though the status
    // is NotSupported.
    bool dtr = false, rts = false;
    GetControlLines(port, dtr, rts);
    EXPECT_EQ(GetCommStatus(), NotSupported);
    EXPECT_TRUE(dtr);
    EXPECT_TRUE(rts);
}

TEST_F(FossilDriverTest, FlowControlBitsCombine) {
    Attach();
    // RTS pacing without SendOnCts is refused before the FOSSIL is called, as the zero count of
    // 0Fh shows.
    SetHardwareFlow(port, true, 4000, 500, PaceWithRts);
    EXPECT_EQ(GetCommStatus(), FossilBadFlow);
    EXPECT_EQ(fossil.calls[0x0F], 0);
    EnableHardwareFlow(port, 4000, 500, PaceWithRts | SendOnCts);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(fossil.flow, FossilCtsRts);
    EXPECT_EQ(HardwareFlowState(port), FlowOn);
    // Function 0Fh replaces the whole flow setting, so each setter must send the other's bits
    // along with its own.
    SetSoftwareFlow(port, true, 0, 0, ObeyRemote | PaceRemote);
    EXPECT_EQ(fossil.flow, FossilCtsRts | FossilXonXoffTransmit | FossilXonXoffReceive);
    EXPECT_EQ(SoftwareFlowState(port), FlowOn);
    SetHardwareFlow(port, false, 0, 0, 0);
    EXPECT_EQ(fossil.flow, FossilXonXoffTransmit | FossilXonXoffReceive);
    EXPECT_EQ(HardwareFlowState(port), FlowOff);
    SetSoftwareFlow(port, true, 0, 0, ObeyRemote);
    EXPECT_EQ(fossil.flow, FossilXonXoffTransmit);
    EnableHardwareFlow(port, 0, 0, 0x0A);
    SetSoftwareFlow(port, false, 0, 0, 0);
    EXPECT_EQ(fossil.flow, FossilCtsRts);
    EXPECT_EQ(SoftwareFlowState(port), FlowOff);
}

TEST_F(FossilDriverTest, PurgesGoToTheFossil) {
    Attach();
    PurgeInput(port);
    PurgeOutput(port);
    PurgeBuffers(port, true, true);
    EXPECT_EQ(fossil.inputPurges, 2);
    EXPECT_EQ(fossil.outputPurges, 2);
}

TEST_F(FossilDriverTest, WhatAFossilCannotDo) {
    Attach();
    SendBreakSignal(port);
    EXPECT_EQ(GetCommStatus(), NotSupported);
    SetFlowChars(port, 1, 2, true);
    EXPECT_EQ(GetCommStatus(), NotSupported);
    SetPortResources(0, 0x3F8, 4, 0);
    EXPECT_EQ(GetCommStatus(), NotSupported);
    UartSnapshot s;
    // A nonzero start value, so the final 0 must have come from the four calls, the same ones
    // ShellToDos makes around a child.
    SetCommStatus(7);
    SaveUartState(port, s);
    SuspendPort(port, true);
    ResumePort(port, true);
    RestoreUartState(port, s);
    EXPECT_EQ(GetCommStatus(), 0);
}

TEST_F(FossilDriverTest, TheExitStepClosesAFossilPortToo) {
    Attach();
    PortLayerExit();
    EXPECT_EQ(OpenPortEntry(9), nullptr);
    // Without this the destructor would close the port a second time.
    port = nullptr;  // closed through its entry
}

}  // namespace
}  // namespace comm
