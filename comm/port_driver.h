// The table of driver operations, PortDriver, and the calls through it.
// One driver is installed at a time (the UART or the FOSSIL driver fills
// the table); every caller reaches a port through these calls, never a
// driver directly. Until a driver is installed every entry but
// RaisePortError only sets CommStatus to 8905.
//
// The serial layer's module-level state lives here, one per machine: the
// status word, the table of open ports and the table of operations.
#pragma once

#include <array>
#include <cstdint>

#include "comm/com_port.h"
#include "comm/comm_status.h"
#include "pc/machine.h"

namespace comm {

// The entries, in their fixed order. The first argument of each but the
// two opens and SetPortResources is the port.
struct PortDriver {
    void (*OpenPort)(ComPort*& port, uint8_t portNumber, uint32_t speed, Parity parity, uint8_t dataBits,
                     uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
    void (*AttachPort)(ComPort*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize);
    void (*ClosePort)(ComPort*& port);
    void (*SetLineParams)(ComPort* port, uint32_t speed, Parity parity, uint8_t dataBits, uint8_t stopBits);
    void (*GetLineParams)(ComPort* port, uint32_t& speed, Parity& parity, uint8_t& dataBits, uint8_t& stopBits,
                          bool fromHardware);
    void (*SetControlLines)(ComPort* port, bool dtr, bool rts);
    void (*GetControlLines)(ComPort* port, bool& dtr, bool& rts);
    void (*ReadChar)(ComPort* port, uint8_t& c);
    void (*PeekAhead)(ComPort* port, uint8_t& c, uint16_t n);
    void (*WriteChar)(ComPort* port, uint8_t c);
    void (*KickTransmitter)(ComPort* port);
    bool (*InputReady)(ComPort* port);
    bool (*OutputReady)(ComPort* port);
    void (*SendBreakSignal)(ComPort* port);
    void (*ResumePort)(ComPort* port, bool setVector);
    void (*SuspendPort)(ComPort* port, bool restoreVector);
    void (*SaveUartState)(ComPort* port, UartSnapshot& area);
    void (*RestoreUartState)(ComPort* port, const UartSnapshot& area);
    void (*RaisePortError)(ComPort* port, uint16_t code);
    uint8_t (*ReadLineStatus)(ComPort* port);
    uint8_t (*ReadModemStatus)(ComPort* port);
    void (*SetHardwareFlow)(ComPort* port, bool enable, uint16_t full, uint16_t resume, uint16_t options);
    uint8_t (*HardwareFlowState)(ComPort* port);
    void (*SetSoftwareFlow)(ComPort* port, bool enable, uint16_t full, uint16_t resume, uint8_t options);
    uint8_t (*SoftwareFlowState)(ComPort* port);
    void (*SetFlowChars)(ComPort* port, uint8_t xonChar, uint8_t xoffChar, bool resume);
    void (*QueryBuffers)(ComPort* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
    void (*PurgeBuffers)(ComPort* port, bool input, bool output);
    void (*SetPortResources)(uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector);
};

inline constexpr int OpenPortEntries = 36;

struct PortLayer : pc::Service {
    explicit PortLayer(pc::Machine&);
    ~PortLayer() override;  // frees records still open, without touching the line

    uint16_t commStatus = 0;
    // Entries 1..36; [0] is unused so an entry's number is its index.
    std::array<ComPort*, OpenPortEntries + 1> openPorts{};
    PortDriver driver;
};

PortLayer& Layer();
inline PortDriver& Driver() { return Layer().driver; }
// OpenPorts entry 1..36 (nil when free or out of range).
ComPort* OpenPortEntry(int entry);

// Every entry but RaisePortError reports 8905.
void InstallNoDriver(PortDriver& table);
// The error sink both drivers use: CommStatus := code, the port's
// errorHook sees the code, and plainCodes reduces it modulo 10000.
void PortErrorSink(ComPort* port, uint16_t code);

// --- the table's operations, reached through the installed driver --------
inline void OpenPort(ComPort*& port, uint8_t portNumber, uint32_t speed, Parity parity, uint8_t dataBits,
                     uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
    Driver().OpenPort(port, portNumber, speed, parity, dataBits, stopBits, inSize, outSize, options);
}
inline void AttachPort(ComPort*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) {
    Driver().AttachPort(port, portNumber, inSize, outSize);
}
inline void ClosePort(ComPort*& port) { Driver().ClosePort(port); }
inline void SetLineParams(ComPort* port, uint32_t speed, Parity parity, uint8_t dataBits, uint8_t stopBits) {
    Driver().SetLineParams(port, speed, parity, dataBits, stopBits);
}
inline void GetLineParams(ComPort* port, uint32_t& speed, Parity& parity, uint8_t& dataBits, uint8_t& stopBits,
                          bool fromHardware) {
    Driver().GetLineParams(port, speed, parity, dataBits, stopBits, fromHardware);
}
inline void SetControlLines(ComPort* port, bool dtr, bool rts) { Driver().SetControlLines(port, dtr, rts); }
inline void GetControlLines(ComPort* port, bool& dtr, bool& rts) { Driver().GetControlLines(port, dtr, rts); }
inline void ReadChar(ComPort* port, uint8_t& c) { Driver().ReadChar(port, c); }
inline void PeekAhead(ComPort* port, uint8_t& c, uint16_t n) { Driver().PeekAhead(port, c, n); }
inline void WriteChar(ComPort* port, uint8_t c) { Driver().WriteChar(port, c); }
inline void KickTransmitter(ComPort* port) { Driver().KickTransmitter(port); }
inline bool InputReady(ComPort* port) { return Driver().InputReady(port); }
inline bool OutputReady(ComPort* port) { return Driver().OutputReady(port); }
inline void SendBreakSignal(ComPort* port) { Driver().SendBreakSignal(port); }
inline void ResumePort(ComPort* port, bool setVector) { Driver().ResumePort(port, setVector); }
inline void SuspendPort(ComPort* port, bool restoreVector) { Driver().SuspendPort(port, restoreVector); }
inline void SaveUartState(ComPort* port, UartSnapshot& area) { Driver().SaveUartState(port, area); }
inline void RestoreUartState(ComPort* port, const UartSnapshot& area) { Driver().RestoreUartState(port, area); }
inline void RaisePortError(ComPort* port, uint16_t code) { Driver().RaisePortError(port, code); }
inline uint8_t ReadLineStatus(ComPort* port) { return Driver().ReadLineStatus(port); }
inline uint8_t ReadModemStatus(ComPort* port) { return Driver().ReadModemStatus(port); }
inline void SetHardwareFlow(ComPort* port, bool enable, uint16_t full, uint16_t resume, uint16_t options) {
    Driver().SetHardwareFlow(port, enable, full, resume, options);
}
inline uint8_t HardwareFlowState(ComPort* port) { return Driver().HardwareFlowState(port); }
inline void SetSoftwareFlow(ComPort* port, bool enable, uint16_t full, uint16_t resume, uint8_t options) {
    Driver().SetSoftwareFlow(port, enable, full, resume, options);
}
inline uint8_t SoftwareFlowState(ComPort* port) { return Driver().SoftwareFlowState(port); }
inline void SetFlowChars(ComPort* port, uint8_t xonChar, uint8_t xoffChar, bool resume) {
    Driver().SetFlowChars(port, xonChar, xoffChar, resume);
}
inline void QueryBuffers(ComPort* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
    Driver().QueryBuffers(port, inFree, outFree, inUsed, outUsed);
}
inline void PurgeBuffers(ComPort* port, bool input, bool output) { Driver().PurgeBuffers(port, input, output); }
inline void SetPortResources(uint8_t portNumber, uint16_t base, uint8_t irq, uint8_t vector) {
    Driver().SetPortResources(portNumber, base, irq, vector);
}

}  // namespace comm
