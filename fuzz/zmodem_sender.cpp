// The ZMODEM sender, with its progress window, against a hostile receiver
// on an in-memory line through the UART. The input is the receiver's
// script: well-formed headers of any type and content (so every state of
// the sender is reached, not only the header reader), raw bytes, CANs,
// breaks, a receiver that reads slowly or not at all, a carrier that goes,
// the sysop's Esc. The receiver acts whenever the sender has said
// something new, or after a while of silence, or once the sender has sent
// a header the script waits for; when the script is over it goes quiet. The send must end within its time-outs with a documented
// status, the file closed, the window opened once and closed once with the
// screen as it was, and the port's rings within bounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "comm/comm_status.h"
#include "comm/port.h"
#include "comm/port_driver.h"
#include "comm/port_layer.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "host/line_telnet.h"
#include "pc/bios.h"
#include "pc/com_ports.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory_line.h"
#include "scratch_dir.h"
#include "transfer/transfer_window.h"
#include "transfer/zmodem_frames.h"
#include "transfer/zmodem_header_reader.h"
#include "transfer/zmodem_sender.h"

namespace {

using namespace transfer::zmodem;

// Files of the kinds that matter: empty, shorter than a block, several
// windows long.
const std::string& Files() {
    static const fuzzing::ScratchDir dir("fuzz_zmodem_sender", [](const std::string& d) {
        std::string bytes(9000, '\0');
        uint32_t x = 1;
        for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
        std::ofstream(d + "/A.BIN", std::ios::binary) << bytes.substr(0, 3000);
        std::ofstream(d + "/EMPTY.TXT", std::ios::binary);
        std::ofstream(d + "/C.DAT", std::ios::binary) << bytes;
    });
    return dir.path;
}

constexpr const char* Masks[] = {"D:\\*.*", "D:\\A.BIN", "D:/C.DAT", "D:\\NONE.*", "D:\\NODIR\\*.*", ""};

// Pumps of silence after which the receiver acts anyway (about three
// seconds of the sender's waiting).
constexpr int QuietPumps = 120;
// The longest wait for a header of the sender's (about five minutes).
constexpr int AwaitPumps = 12000;
// After its script the receiver is silent: every wait of the sender has a
// time-out, the longest chain of them well under this.
constexpr int64_t LongestEndMs = 6 * 3600 * 1000;

class Receiver final : public pc::Device {
public:
    Receiver(pc::Machine& m, pc::MemoryLine& line, const uint8_t* script, size_t size)
        : m_(m), line_(line), at_(script), end_(script + size) {
        m_.AddDevice(this);
    }
    ~Receiver() override { m_.RemoveDevice(this); }

    void Pump() override {
        if (readRate_ > 0) {
            line_.SetOutputLimit(readRate_);
            for (const char c : line_.TakeOutput()) {
                heard_ = true;
                if (reader_.Push(static_cast<uint8_t>(c)) == HeaderReader::Result::Header) {
                    if (reader_.type() == awaited_) awaited_ = -1;
                    reader_.Reset();
                }
            }
        }
        if (at_ == end_) {
            if (quietSinceMs_ < 0) quietSinceMs_ = m_.NowMs();
            if (m_.NowMs() - quietSinceMs_ > LongestEndMs) __builtin_trap();  // the send never ends
            return;
        }
        if (awaited_ >= 0 && ++quiet_ < AwaitPumps) return;
        awaited_ = -1;
        if (!heard_ && ++quiet_ < QuietPumps) return;
        heard_ = false;
        quiet_ = 0;
        Act();
    }

private:
    uint8_t Next() { return at_ < end_ ? *at_++ : 0; }
    HeaderData Data() { return {Next(), Next(), Next(), Next()}; }
    void Say(const uint8_t* p, size_t n) { line_.Type(std::string_view(reinterpret_cast<const char*>(p), n)); }

    void Act() {
        uint8_t buf[2 * 255 + MaxBinaryHeader];
        const uint8_t op = Next();
        Escaper esc;
        switch (op % 12) {
            case 0: case 1: case 2: {  // a header: hex, binary with CRC-16, binary with CRC-32
                const uint8_t type = Next() % 20;
                const HeaderData d = Data();
                const size_t n = op % 12 == 0 ? BuildHexHeader(type, d, esc, buf)
                                              : BuildBinaryHeader(type, d, op % 12 == 2, esc, buf);
                Say(buf, n);
                break;
            }
            case 3: {  // a header whose CRC is wrong
                const size_t n = BuildHexHeader(Next() % 20, Data(), esc, buf);
                buf[4 + 10] ^= 1;
                Say(buf, n);
                break;
            }
            case 4: {  // raw bytes
                const size_t n = std::min<size_t>(Next() % 64, static_cast<size_t>(end_ - at_));
                Say(at_, n);
                at_ += n;
                break;
            }
            case 5:  // how fast the receiver reads: bytes a pump, 0 not at all
                readRate_ = size_t{Next()} * 32;
                if (readRate_ == 0) line_.SetOutputLimit(1);
                break;
            case 6:
                line_.Type(std::string(Next() % 8, static_cast<char>(Can)));
                break;
            case 7:
                line_.signals.dcd = !line_.signals.dcd;
                break;
            case 8:
                m_.Get<pc::Keyboard>().Push(Next() & 1 ? 0x011B : 0x1E61);  // Esc, or another key
                break;
            case 9:
                line_.SendBreak();
                break;
            case 10: {  // ZRINIT with the flags and buffer size given
                const uint8_t flags = Next();
                const HeaderData d = {Next(), Next(), 0, flags};
                Say(buf, BuildHexHeader(ZRINIT, d, esc, buf));
                break;
            }
            default:  // nothing more until the sender's next header of a type
                awaited_ = Next() % 20;
                quiet_ = 0;
                break;
        }
    }

    pc::Machine& m_;
    pc::MemoryLine& line_;
    const uint8_t* at_;
    const uint8_t* end_;
    size_t readRate_ = 4096;
    bool heard_ = false;
    int quiet_ = 0;
    HeaderReader reader_;  // what the sender says, as far as headers go
    int awaited_ = -1;
    int64_t quietSinceMs_ = -1;
};

bool Documented(uint16_t status) {
    switch (status) {
        case 0: case transfer::NoFileMatched: case transfer::ZmodemCancelled: case transfer::ZmodemNoReceiver:
        case transfer::ZmodemTimedOut: case transfer::ZmodemBadHeader: case transfer::ZmodemOutputStuck:
            return true;
        default:
            return status < 256;  // a DOS error of reading the file
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    const std::string& dir = Files();
    pc::Machine machine(std::make_unique<pc::TestClock>(int64_t{20000} * pc::MsPerDay));
    pc::InstallBios(machine);
    pc::crt::TextMode(pc::crt::CO80);
    pc::dos::MapDrive('D', dir);

    // The first byte: the mask, and a telnet line or a raw one.
    auto owned = std::make_unique<pc::MemoryLine>();
    pc::MemoryLine& line = *owned;
    std::unique_ptr<pc::Line> top = std::move(owned);
    if (data[0] & 0x80) top = std::make_unique<host::TelnetLine>(std::move(top));
    pc::PortSpec spec;
    spec.base = 0x3F8;
    spec.irq = 4;
    if (!machine.Get<pc::ComPorts>().Attach(spec, std::move(top)).empty()) __builtin_trap();
    comm::SerialStartUp();
    comm::UartStartUp();
    comm::SetFifo(0x3F8, true, 8);
    comm::ComPort* port = nullptr;
    comm::AttachPort(port, 0, 5000, 5000);
    if (!port) __builtin_trap();

    transfer::ZmodemSender* sender = nullptr;
    transfer::ZmodemInit(sender, port);
    if (!sender) __builtin_trap();
    int starts = 0, ends = 0, calls = 0;
    bool callAfterEnd = false;
    transfer::SetStatusProc(*sender->transfer, [&](transfer::TransferRecord& r, bool starting, bool ending) {
        if (ends > 0) callAfterEnd = true;
        starts += starting;
        ends += ending;
        ++calls;
        transfer::TransferWindowStatus(r, starting, ending);
    });
    transfer::SetFileMask(*sender->transfer, Masks[data[0] % std::size(Masks)]);
    comm::SetAbortCheck(port, transfer::EscPressed);
    std::array<uint8_t, 4000> screenBefore;
    std::memcpy(screenBefore.data(), machine.Ptr(0xB800, 0), screenBefore.size());

    {
        Receiver receiver(machine, line, data + 1, size - 1);
        transfer::ZmodemSend(*sender);
    }
    const uint16_t status = comm::GetCommStatus();
    if (!Documented(status)) __builtin_trap();
    if (sender->state != transfer::ZsDone || sender->transfer->fileOpen) __builtin_trap();
    if (starts != 1 || ends != 1 || callAfterEnd || calls < 2) __builtin_trap();
    if (std::memcmp(screenBefore.data(), machine.Ptr(0xB800, 0), screenBefore.size()) != 0) __builtin_trap();
    if (port->outCount > port->outSize || port->inCount > port->inSize) __builtin_trap();
    transfer::ZmodemDone(sender);
    comm::ClosePort(port);
    return 0;
}
