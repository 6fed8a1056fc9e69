// The FOSSIL driver: the port layer's operations over a resident FOSSIL
// driver on interrupt 14h. The FOSSIL keeps its own buffers and flow
// control, so the port record carries only the port number, the options,
// the line settings and copies of the last status; its rings stay unused.
// Every call goes through one register block with DX = the port number.
#pragma once

#include <cstdint>

#include "comm/port.h"
#include "pc/registers.h"

namespace comm {

// FOSSIL functions (AH) the driver uses.
enum FossilFunction : uint8_t {
    FossilSetParams = 0x00,
    FossilTransmitWait = 0x01,
    FossilReceiveWait = 0x02,
    FossilStatus = 0x03,
    FossilInitialise = 0x04,
    FossilDeinitialise = 0x05,
    FossilSetDtr = 0x06,
    FossilPurgeOutput = 0x09,
    FossilPurgeInput = 0x0A,
    FossilTransmit = 0x0B,
    FossilPeek = 0x0C,
    FossilFlowControl = 0x0F,
    FossilDriverInfo = 0x1B,
};

// AX after initialise when a FOSSIL answers.
inline constexpr uint16_t FossilSignature = 0x1954;

// Function 0Fh bits.
enum FossilFlowBit : uint8_t { FossilXonXoffTransmit = 0x01, FossilCtsRts = 0x02, FossilXonXoffReceive = 0x08 };

// The driver-information block (function 1Bh) and the fields read from it.
inline constexpr uint16_t FossilInfoSize = 21;
enum FossilInfoOffset : uint8_t {
    InfoInputSize = 8,
    InfoInputFree = 10,
    InfoOutputSize = 12,
    InfoOutputFree = 14,
    InfoSpeed = 18,  // speed code in bits 7..5
};
// Where the block is read: 21 bytes of the DOS communication area at
// 0050:0040, which nothing else in the system uses.
inline constexpr uint16_t FossilInfoSeg = 0x0050, FossilInfoOfs = 0x0040;

// The driver's module-level state, one per machine: the shared register
// block, filled for a call and read back before the next.
struct FossilState : pc::Service {
    explicit FossilState(pc::Machine&) {}
    pc::Registers fossilRegs;
};

// Speed code of the parameter byte (bits 7..5); false for a speed the
// FOSSIL interface has no code for.
bool SpeedToFossilCode(uint32_t speed, uint8_t& code);

void InstallFossilDriver();
// The driver's start-up: its operations into the table (the UART driver's
// start-up, which comes after, replaces them until the session decides).
void FossilStartUp();

}  // namespace comm
