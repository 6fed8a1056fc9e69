/*
 * Tests how the kit tells UART types apart by probing an emulated chip, and how it recognises a
 * PS/2. Each detection case builds a fresh machine with one chip at the COM1 address, or with
 * none, and compares the reported type. Probing may touch the FIFO control, so one test follows
 * what it does to a FIFO that was already on. The PS/2 tests change the BIOS model bytes and the
 * INT 15h service that reports them.
 */
#include "comm/uart_detect.h"

#include <gtest/gtest.h>

#include "uart_fixture.h"

namespace comm {
namespace {

struct Case {
    pc::UartType model;
    UartType detected;
    const char* name;
};

TEST(UartDetection, TellsEachTypeApart) {
    for (Case c : {Case{pc::UartType::U8250B, Uart8250B, "8250B"},
                   {pc::UartType::U16450, Uart16450, "8250A/16450"},
                   {pc::UartType::U16550, Uart16550, "16550"},
                   {pc::UartType::U16550A, Uart16550A, "16550A"}}) {
        pc::Machine m(std::make_unique<pc::TestClock>());
        pc::UartPort hw(m, std::make_unique<pc::MemoryLine>(), c.model, Com1Base, 4);
        // Both values of the second argument must give the same type, and the later calls probe a
        // chip that has already been probed.
        EXPECT_EQ(DetectUart(Com1Base, true), c.detected) << c.name;
        EXPECT_EQ(DetectUart(Com1Base, false), c.detected) << c.name;
        EXPECT_STREQ(UartTypeName(DetectUart(Com1Base, true)), c.name);
    }
}

TEST(UartDetection, FindsNothingWhereTheBusFloats) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    // With no chip mapped, the presence check must fail before any type is reported.
    EXPECT_FALSE(UartLooksPresent(Com1Base));
    EXPECT_EQ(DetectUart(Com1Base, true), UartNone);
    EXPECT_STREQ(UartTypeName(UartNone), "No UART");
}

TEST(UartDetection, LeavesTheFifoAsItFoundIt) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    pc::UartPort hw(m, std::make_unique<pc::MemoryLine>(), pc::UartType::U16550A, Com1Base, 4);
    EXPECT_FALSE(FifoEnabled(Com1Base));
    DetectUart(Com1Base, true);
    EXPECT_FALSE(FifoEnabled(Com1Base));

    SetFifo(Com1Base, true, 8);
    EXPECT_TRUE(FifoEnabled(Com1Base));
    // The trigger level shows in when the received-data interrupt comes;
    // the chip is read directly so that no safe point adds a time-out.
    pc::Uart& chip = hw.uart();
    auto iir = [&] { return chip.Read(pc::uart::RegIir) & 0x0F; };
    chip.Write(pc::uart::RegIer, pc::uart::IerReceived);
    for (int i = 0; i < 7; ++i) chip.ReceiveChar(0x41);
    // In the low bits of IIR, 0x01 means that no interrupt is pending and 0x04 that received data
    // waits. At a trigger level of 8, seven characters stay silent and the eighth raises it.
    EXPECT_EQ(iir(), 0x01);
    chip.ReceiveChar(0x41);
    EXPECT_EQ(iir(), 0x04);
    // The eight characters are read out so that the next count starts from an empty FIFO.
    for (int i = 0; i < 8; ++i) chip.Read(pc::uart::RegData);

    DetectUart(Com1Base, true);
    EXPECT_TRUE(FifoEnabled(Com1Base));
    // Detection rewrote the trigger level as 14.
    for (int i = 0; i < 13; ++i) chip.ReceiveChar(0x41);
    EXPECT_EQ(iir(), 0x01);
    chip.ReceiveChar(0x41);
    EXPECT_EQ(iir(), 0x04);

    SetFifo(Com1Base, false, 0);
    EXPECT_FALSE(FifoEnabled(Com1Base));
}

TEST(UartDetection, AnAtIsNoPs2) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    EXPECT_FALSE(IsPs2Machine());  // model byte FCh, and no configuration service
    m.Poke(0xF000, 0xFFFE, 0xFE);  // an XT
    EXPECT_FALSE(IsPs2Machine());
}

TEST(UartDetection, APs2ReportsItsModelThroughTheConfigurationService) {
    struct Config {
        uint8_t model, submodel;
        bool ps2;
    };
    // The model byte alone does not decide: FCh is a PS/2 with submodel 04h but not with 01h. FAh
    // is turned down as well.
    for (Config c : {Config{0xF8, 0x00, true}, {0xFC, 0x04, true}, {0xFC, 0x01, false}, {0xFA, 0x80, false}}) {
        pc::Machine m(std::make_unique<pc::TestClock>());
        m.Poke(0xF000, 0xFFFE, c.model);
        m.Poke(0xF000, 0xE6F7, c.model);
        m.Poke(0xF000, 0xE6F8, c.submodel);
        m.SetIntVec(0x15, [](pc::Registers& r) {
            // Any function but C0h returns with the registers untouched. For C0h, ES:BX points to
            // a table at F000:E6F5 whose model and submodel stand at offsets 2 and 3, the E6F7 and
            // E6F8 written above.
            if (r.ah() != 0xC0) return;
            r.es = 0xF000;
            r.bx = 0xE6F5;
            r.setAh(0);
            r.setCarry(false);
        });
        EXPECT_EQ(IsPs2Machine(), c.ps2) << std::hex << int{c.model} << "/" << int{c.submodel};
    }
}

}  // namespace
}  // namespace comm
