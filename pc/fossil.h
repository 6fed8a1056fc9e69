// A FOSSIL serial driver resident on INT 14h, for the ports DOOR_COM<n>
// names with the option "fossil" (no UART is mapped for such a port: the
// program reaches the line only through the driver, as on a board whose
// host loaded one). It keeps its own input and output buffers and its own
// flow control, between the program and a Line.
//
// The functions, by AH, DX = the port (0 = COM1):
//   00h set line parameters (AL: speed code in bits 7-5, parity 4-3, two
//       stop bits 2, data bits - 5 in 1-0); AX = status
//   01h transmit with wait (AL); AX = status
//   02h receive with wait; AL = the character, AH = 0 (AH = 87h when no
//       character can come: the caller has hung up and nothing is waiting)
//   03h status: AH = line status (01h data waiting, 20h room for output,
//       40h output empty), AL = modem status (10h CTS, 20h DSR, 40h RI,
//       80h DCD; 08h always set)
//   04h initialise: AX = 1954h, BL = the highest function, BH = revision;
//       raises DTR
//   05h deinitialise (DTR as it is)
//   06h DTR: AL = 1 raise, 0 lower
//   08h wait until the output is sent
//   09h purge output, 0Ah purge input
//   0Bh transmit without wait (AL): AX = 1 taken, 0 no room
//   0Ch peek: AX = FFFFh nothing waiting, else AH = 0, AL = the character
//   0Fh flow control (AL: 01h obey XON/XOFF, 02h CTS/RTS, 08h send XON/XOFF)
//   18h block read, 19h block write (CX bytes at ES:DI): AX = bytes moved
//   1Ah break: AL = 1 start, 0 end
//   1Bh driver information (CX bytes at ES:DI): AX = bytes stored
// A port the driver does not serve sees INT 14h as if no FOSSIL were
// loaded: the registers come back as they went in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/deferred_line.h"
#include "pc/device.h"
#include "pc/line.h"
#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t FossilSignature = 0x1954;
inline constexpr uint8_t FossilRevision = 5;
inline constexpr uint8_t FossilHighestFunction = 0x1B;
// The driver's identification string, where its information block points.
inline constexpr uint16_t FossilIdSeg = 0xF000, FossilIdOfs = 0xE000;
// The published information block: 19 bytes.
inline constexpr uint16_t FossilInfoBlockSize = 19;

// A byte ring holding up to `capacity` bytes.
class ByteRing {
public:
    explicit ByteRing(size_t capacity) : buf_(capacity + 1) {}
    size_t used() const { return (tail_ + buf_.size() - head_) % buf_.size(); }
    size_t free() const { return buf_.size() - 1 - used(); }
    bool empty() const { return head_ == tail_; }
    void Push(uint8_t b) {
        buf_[tail_] = b;
        tail_ = (tail_ + 1) % buf_.size();
    }
    uint8_t Front() const { return buf_[head_]; }
    // The bytes from the front that lie in one piece, and how many.
    const uint8_t* FrontRun(size_t& n) const {
        n = (tail_ >= head_ ? tail_ : buf_.size()) - head_;
        return buf_.data() + head_;
    }
    // Drops n bytes from the front, at most used().
    void Drop(size_t n) { head_ = (head_ + n) % buf_.size(); }
    uint8_t Pop() {
        const uint8_t b = buf_[head_];
        head_ = (head_ + 1) % buf_.size();
        return b;
    }
    void Clear() { head_ = tail_ = 0; }

private:
    std::vector<uint8_t> buf_;
    size_t head_ = 0, tail_ = 0;
};

class FossilPort final : public Device {
public:
    FossilPort(Machine& m, std::unique_ptr<Line> line, uint32_t speed);
    // The line is made at the program's first call for the port; one that
    // cannot be made leaves the port unserved, and why goes to report.
    FossilPort(Machine& m, DeferredLine::Opener open, std::function<void(const std::string&)> report,
               uint32_t speed);
    ~FossilPort() override;
    FossilPort(const FossilPort&) = delete;
    FossilPort& operator=(const FossilPort&) = delete;

    // The output buffer holds one byte less than its size, as most FOSSILs'
    // do, so an empty one reports size - 1 free.
    static constexpr size_t InputSize = 4096, OutputSize = 4096;

    void Call(Registers& r);
    // False when there is no line to serve the port with.
    bool Reach();

    void Pump() override;
    void AddPollFds(std::vector<pollfd>& fds) override;
    int64_t NextDeadlineMs() const override { return line_.NextDeadlineMs(); }

private:
    uint16_t Status() const;
    void Exchange(bool lineNews);
    void SetParams(uint8_t code);
    void SetDtr(bool on);
    void SetRts(bool on);
    void Send(uint8_t b);
    // Wait in the machine's idle loop until `done` or the caller is gone.
    template <class F>
    void WaitFor(F done);
    bool Connected() const { return line_.Signals().dcd; }
    void Init(uint32_t speed);

    Machine& m_;
    DeferredLine line_;
    std::function<void(const std::string&)> report_;
    ByteRing in_{InputSize}, out_{OutputSize - 1};
    uint8_t paramByte_;
    LineParams params_;
    bool dtr_ = true, rts_ = true;
    uint8_t flow_ = 0;           // the bits of function 0Fh
    bool xoffReceived_ = false;  // the caller asked us to stop sending
    bool xoffSent_ = false;      // we asked the caller to stop
    int pendingFlowChar_ = -1;   // XON or XOFF waiting to go ahead of the output
};

struct Fossil : Service {
    explicit Fossil(Machine& m);
    ~Fossil() override;
    Machine& machine;

    // Serves port `number` (0 = COM1) over `line`, at the speed the host
    // left the line at.
    void AddPort(int number, std::unique_ptr<Line> line, uint32_t speed = 115200);
    void AddPort(int number, DeferredLine::Opener open, std::function<void(const std::string&)> report,
                 uint32_t speed = 115200);
    // The program asked to initialise a port this driver does not serve.
    std::function<void(int number)> onUnservedPort;
    FossilPort* port(int number) { return number >= 0 && number < 8 ? ports[number].get() : nullptr; }

    std::unique_ptr<FossilPort> ports[8];

private:
    void Interrupt(Registers& r);
    Vector previous_;
};

}  // namespace pc
