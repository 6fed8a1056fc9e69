// The FOSSIL driver against the PC's resident FOSSIL on INT 14h, with an
// in-memory line as the caller.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/fossil_driver.h"
#include "comm/modem.h"
#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "pc/fossil.h"
#include "pc/memory_line.h"
#include "uart_fixture.h"

namespace comm {
namespace {

// The constructor's order matters. The emulated FOSSIL must own port 0 before AttachPort asks for
// it, and InstallFossilDriver comes after UartStartUp, so calls go to the FOSSIL driver: a missing
// port reports NoFossil here, not the UART driver's NoUart.
struct FossilServiceTest : ::testing::Test {
    FossilServiceTest() {
        auto owned = std::make_unique<pc::MemoryLine>();
        // The raw pointer is kept before ownership moves into the machine's FOSSIL, so it must not
        // be used once m is gone.
        line = owned.get();
        m.Get<pc::Fossil>().AddPort(0, std::move(owned), 38400);
        SerialStartUp();
        FossilStartUp();
        UartStartUp();
        InstallFossilDriver();
        AttachPort(port, 0, 5000, 5000);
    }
    // The destructor body runs before the members are destroyed, so the port closes while its
    // machine still exists.
    ~FossilServiceTest() override { ClosePort(port); }
    void Settle() {
        for (int i = 0; i < 16; ++i) m.Idle(1);
    }

    pc::Machine m{std::make_unique<pc::TestClock>()};
    pc::MemoryLine* line = nullptr;
    ComPort* port = nullptr;
};

TEST_F(FossilServiceTest, TakesOverThePortTheHostLeft) {
    ASSERT_EQ(GetCommStatus(), 0);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->baud, 38400u);
    EXPECT_EQ(port->options, DefaultPortOptions | FossilPortOptions);
    EXPECT_TRUE(CarrierPresent(port));
    EXPECT_TRUE(line->dtr());
    ComPort* other = nullptr;
    AttachPort(other, 1, 5000, 5000);  // COM2 has no FOSSIL
    EXPECT_EQ(GetCommStatus(), NoFossil);
    EXPECT_EQ(other, nullptr);
}

TEST_F(FossilServiceTest, CarriesAConversation) {
    WriteString(port, "Welcome, caller\r\n");
    EXPECT_EQ(GetCommStatus(), 0);
    uint16_t written = 0;
    const uint8_t block[] = {'a', 0, 0xFF, 'z'};
    WriteBlock(port, block, sizeof block, written);
    EXPECT_EQ(written, 4);
    Settle();
    // The second string is built with an explicit length of 4, because its NUL would otherwise end
    // it after 'a'.
    EXPECT_EQ(line->TakeOutput(), std::string("Welcome, caller\r\n") + std::string("a\0\xFFz", 4));
    line->Type("Q");
    Settle();
    uint8_t c = 0;
    PeekAhead(port, c, 1);
    EXPECT_EQ(c, 'Q');
    // One character waits, so looking at the second is a BadArgument here, where the UART driver
    // answers BufferEmpty. The peeks take nothing away: ReadAll still finds the "Q".
    PeekAhead(port, c, 2);
    EXPECT_EQ(GetCommStatus(), BadArgument);
    EXPECT_EQ(ReadAll(port), "Q");
}

TEST_F(FossilServiceTest, AnEmptyOutputBufferReportsAllTheRoomThereIs) {
    // The answer is 0xFFFF, not the 5000 bytes asked for in AttachPort, so a caller cannot take it
    // as a buffer size.
    EXPECT_EQ(OutputFree(port), 0xFFFF);
    EXPECT_EQ(OutputCount(port), 0);
}

TEST_F(FossilServiceTest, LineSettingsReachTheLine) {
    SetLineParams(port, 2400, Parity::Even, 7, 1);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(line->params().bitsPerSecond, 2400u);
    EXPECT_EQ(line->params().parity, 'E');
    SetLineParams(port, 57600, Parity::None, 8, 1);
    EXPECT_EQ(GetCommStatus(), FossilBadSpeed);
    // A refused speed must leave the line alone, so the read-back still gives the 2400 set before.
    uint32_t speed = 0;
    Parity parity = Parity::Odd;
    uint8_t dataBits = 0, stopBits = 0;
    GetLineParams(port, speed, parity, dataBits, stopBits, true);
    EXPECT_EQ(speed, 2400u);
}

TEST_F(FossilServiceTest, FlowControlNeedsBothRtsAndCts) {
    EnableHardwareFlow(port, 4000, 500, PaceWithRts);
    EXPECT_EQ(GetCommStatus(), FossilBadFlow);
    EnableHardwareFlow(port, 4000, 500, PaceWithRts | SendOnCts);
    EXPECT_EQ(GetCommStatus(), 0);
    EXPECT_EQ(HardwareFlowState(port), FlowOn);
}

TEST_F(FossilServiceTest, CarrierLossShowsInTheStatus) {
    line->signals.dcd = false;
    Settle();
    EXPECT_FALSE(CarrierPresent(port));
}

TEST_F(FossilServiceTest, HangUpDropsDtrThroughTheFossil) {
    Modem* modem = nullptr;
    CreateModem(modem, port);
    ASSERT_NE(modem, nullptr);
    const int changesBefore = line->controlChanges();
    const uint32_t before = m.BiosTicks();
    HangUp(modem);
    EXPECT_GE(m.BiosTicks() - before, 8u);
    EXPECT_TRUE(line->dtr());
    // DTR is high before and after, so its final level cannot show that it fell. The count of
    // changes does: one for the drop and one for the rise.
    EXPECT_GE(line->controlChanges() - changesBefore, 2);
    ReleaseModem(modem);
}

}  // namespace
}  // namespace comm
