#include "transfer/zmodem_sender.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "comm/comm_status.h"
#include "comm/memory.h"
#include "comm/port.h"
#include "pc/machine.h"
#include "transfer/file_names.h"
#include "transfer/unix_time.h"

namespace transfer {
namespace {

using namespace zmodem;
using Result = HeaderReader::Result;

constexpr char StartupText[] = "rz\r";
constexpr uint8_t BreakByte = 0xDD, PauseByte = 0xDE;
constexpr uint16_t DrainStatusTicks = 18;
// How long the loop gives the time slice away when a step found nothing
// to do; input or a line's deadline wakes it sooner.
constexpr int IdleMs = 50;

uint16_t Status() { return comm::GetCommStatus(); }
int64_t NowMs() { return pc::Machine::Current().NowMs(); }
void SetStatus(uint16_t v) { comm::SetCommStatus(v); }

bool IsWaitingState(uint8_t state) {
    switch (state) {
        case ZsWaitInit: case ZsWaitPos: case ZsSendSubpacket: case ZsWaitAck: case ZsWaitEofAnswer: case ZsWaitFin:
            return true;
        default:
            return false;
    }
}

bool IsFault() { return Status() == ZmodemBadHeader || Status() == ZmodemTimedOut; }
bool IsHeader(const ZmodemSender& s, uint8_t type) { return Status() == ZmodemHeaderIn && s.rxType == type; }
bool IsAnyHeader() { return Status() == ZmodemHeaderIn; }

// Nothing to read and no room to write. While the line is taking bytes
// (less is queued than at the last look, or more was written since) the
// machine is only serviced, so an unpaced line drains at full speed;
// otherwise the time slice is given away until input, the line's next
// deadline or a short while. Input cuts the sleep short only in a state
// that reads it: waiting bytes the step leaves alone must not turn the
// wait into a spin.
void GiveTimeAway(ZmodemSender& s) {
    const uint16_t queued = comm::OutputCount(s.transfer->port);
    const bool moving = queued < s.lastQueued || s.wroteSinceLook;
    s.lastQueued = queued;
    s.wroteSinceLook = false;
    // One look at the machine first: what the line already holds (the rest
    // of a header, say) reaches the input without any wait.
    pc::Machine& m = pc::Machine::Current();
    m.Idle(0);
    if (moving || (IsWaitingState(s.state) && comm::InputReady(s.transfer->port))) return;
    m.Idle(IdleMs);
}

// A wait for room in the line's output: a short sleep unless the line is
// taking bytes. Input cannot be read in the middle of a write, so unlike
// GiveTimeAway the sleep is not cut short by bytes already waiting.
void WaitForRoom(ZmodemSender& s) {
    const uint16_t queued = comm::OutputCount(s.transfer->port);
    const bool moving = queued < s.lastQueued;
    s.lastQueued = queued;
    pc::Machine& m = pc::Machine::Current();
    m.Idle(0);
    if (!moving) m.Idle(IdleMs);
}

// Writes bytes that must go out whole (a header cut short is worse than a
// late one): what does not fit yet waits for room, within the data
// phase's time-out, and the sysop's Esc is watched meanwhile as between
// steps (the next step cancels). The status of the step is kept unless
// the write fails.
void Write(ZmodemSender& s, const uint8_t* data, size_t n) {
    if (s.escPressed) return;
    const uint16_t kept = Status();
    comm::ComPort* port = s.transfer->port;
    comm::TickTimer limit;
    comm::StartTimer(limit, s.transfer->transferTimeout);
    while (n > 0) {
        uint16_t written = 0;
        const uint16_t free = comm::OutputFree(port);
        if (free > 0) comm::WriteBlock(port, data, static_cast<uint16_t>(std::min<size_t>(n, free)), written);
        if (Status() != 0) return;
        if (written > 0) s.wroteSinceLook = true;
        data += written;
        n -= written;
        if (n == 0) break;
        if (port->abortCheck && port->abortCheck()) {
            s.escPressed = true;
            break;
        }
        if (comm::TimerExpired(limit)) {
            comm::RaisePortError(port, comm::Raised + comm::BufferFull);
            return;
        }
        WaitForRoom(s);
    }
    SetStatus(kept);
}

void SendHex(ZmodemSender& s, uint8_t type) {
    uint8_t buf[MaxHexHeader];
    Write(s, buf, BuildHexHeader(type, s.txHeader, s.escaper, buf));
}

void SendNak(ZmodemSender& s) {
    s.txHeader = {};
    SendHex(s, ZNAK);
}

void SendBinary(ZmodemSender& s, uint8_t type) {
    s.useCrc32 = s.crc32Allowed;
    uint8_t buf[1 + MaxBinaryHeader];
    size_t n = 0;
    // A purge may have cut the stream just after a ZDLE, and a receiver
    // reading the garbage before the header takes the byte after a ZDLE
    // with it: the header's ZPAD would be lost, and the receiver, missing
    // the header, wades through all that follows before it asks again.
    if (s.streamCut) buf[n++] = ZPAD;
    s.streamCut = false;
    n += BuildBinaryHeader(type, s.txHeader, s.useCrc32, s.escaper, buf + n);
    Write(s, buf, n);
}

// The subpacket of dataBuffer, escaped with its trailer into escapedBuffer.
void BuildPacket(ZmodemSender& s, uint8_t end) {
    s.useCrc32 = s.crc32Allowed;
    s.terminator = end;
    size_t dataPart = 0;
    s.packetLength = static_cast<uint16_t>(BuildSubpacket(s.dataBuffer.data(), s.dataLength, end, s.useCrc32,
                                                          s.escaper, s.escapedBuffer.data(), &dataPart));
    s.escapedLength = static_cast<uint16_t>(dataPart);
}

// The error counters span every file of a send, which may pass 4 GB.
uint32_t Saturated(uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)); }

void SendPacket(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    Write(s, s.escapedBuffer.data(), s.packetLength);
    s.sinceError = Saturated(uint64_t{s.sinceError} + s.dataLength);
    r.filePos += s.dataLength;
    r.bytesTransferred += s.dataLength;
    r.bytesRemaining -= s.dataLength;
    r.statusDue = true;
}

// The start-up text, byte by byte: DDh sends a break, DEh waits a second.
void WriteAttention(ZmodemSender& s) {
    comm::ComPort* port = s.transfer->port;
    for (uint8_t b : s.attention) {
        if (b == 0) break;
        if (b == BreakByte)
            comm::SendBreakSignal(port);
        else if (b == PauseByte)
            comm::DelayTicks(18);
        else
            comm::WriteChar(port, b);
        if (Status() != 0) break;
    }
}

// The sender's cancel: what is queued is thrown away and the receiver is
// told with eight CANs and ten backspaces.
void Cancel(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    r.bytesTransferred = BytesTransferredNow(r);  // less what is queued, before the purge
    comm::PurgeOutput(r.port);
    static const std::string abortSequence = std::string(8, '\x18') + std::string(10, '\x08');
    comm::WriteString(r.port, abortSequence);
    comm::DrainOutput(r.port, 1);
    s.abortSent = true;
    SetStatus(ZmodemCancelled);
}

// A position a receiver asks for, taken no further than the end of the
// file: one beyond it has the whole file already (or talks nonsense).
uint32_t WithinFile(const TransferRecord& r, uint32_t p) {
    return std::min(p, static_cast<uint32_t>(std::max(r.fileSize, 0)));
}

// A receiver that gave its buffer size gets ZCRCW at each buffer's end and
// waits for nothing else; otherwise the window decides.
bool Windowed(const ZmodemSender& s) { return s.rxBufferSize == 0 && s.window.active(); }

// The block length worth while when errors come every run bytes: a
// block's framing (about 6 bytes) against what an error costs, the block
// it hits and what follows it, is least at about the square root of
// 6 x run, taken as 256, 512 or 1024, whichever is nearest. So errors
// every 20 KB are met with 256-byte blocks, every 80 KB with 512.
uint16_t BlockFor(uint32_t run) {
    if (run < 21846) return MinimumBlock;  // sqrt(6 x run) below 256 x sqrt(2)
    if (run < 87382) return 512;
    return FullBlock;
}

// The receiver asked for the data from p. A receiver that keeps asking for
// what it was already offered, without ever getting further, is given up
// on: without that, one that repeats the same ZRPOS forever would keep the
// transfer going forever.
bool Reposition(ZmodemSender& s, uint32_t p) {
    TransferRecord& r = *s.transfer;
    const uint32_t within = WithinFile(r, p);
    if (p <= s.furthestAsked || p > within) {
        if (++s.repeatedAsks > DataRetryLimit) {
            comm::RaisePortError(r.port, ZmodemTimedOut);
            s.state = ZsFailed;
            return false;
        }
    } else {
        s.repeatedAsks = 0;
    }
    p = within;
    s.furthestAsked = std::max(s.furthestAsked, p);
    r.filePos = p;
    r.bytesTransferred = p;
    r.bytesRemaining = r.fileSize - static_cast<int32_t>(p);
    s.meanRun = s.errorSeen ? Saturated((uint64_t{s.meanRun} + s.sinceError) / 2) : s.sinceError;
    s.errorSeen = true;
    s.sinceError = 0;
    r.blockLength = std::max(MinimumBlock, std::min<uint16_t>(r.blockLength / 2, BlockFor(s.meanRun)));
    s.recovering = true;
    s.goodBlocks = 0;
    comm::PurgeOutput(r.port);
    s.streamCut = true;
    s.state = ZsStartData;
    return true;
}

void ReadHeaders(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    while (comm::InputReady(r.port)) {
        uint8_t c = 0;
        comm::ReadChar(r.port, c);
        switch (s.reader.Push(c)) {
            case Result::Pending:
                continue;
            case Result::Header:
                s.rxType = s.reader.type();
                s.rxHeader = s.reader.data();
                SetStatus(ZmodemHeaderIn);
                return;
            case Result::BadHeader:
                comm::RaisePortError(r.port, 10000 + ZmodemBadHeader);
                ++r.totalErrors;
                return;
            case Result::Cancelled:
                comm::RaisePortError(r.port, ZmodemCancelled);
                return;
        }
    }
    SetStatus(ZmodemNothingYet);
}

// The ZFILE information subpacket: name, zero, size, and with a date a
// space, the time in octal and a zero.
void BuildFileInfo(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    s.dataBuffer.fill(0);
    std::string name = UpperCase(r.fileName);
    if (!(r.options & 1)) name = JustFileName(name);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    std::string info = name;
    info += '\0';
    info += std::to_string(r.fileSize);
    if (r.fileDate != 0) {
        info += ' ';
        info += OctalStr(DosToUnixTime(r.fileDate));
        info += '\0';
    }
    s.dataLength = static_cast<uint16_t>(std::min(info.size(), s.dataBuffer.size()));
    std::memcpy(s.dataBuffer.data(), info.data(), s.dataLength);
    r.bytesRemaining = r.fileSize;
    r.bytesTransferred = 0;
    r.statusDue = true;
}

void SendFileHeader(ZmodemSender& s) {
    s.txHeader = {0, 0, s.fileManagement, static_cast<uint8_t>(s.resume ? ZCRESUM : 0)};
    SendBinary(s, ZFILE);
    BuildPacket(s, ZCRCW);
    Write(s, s.escapedBuffer.data(), s.packetLength);
    s.headerSentMs = NowMs();
}

// A wait that gets only what it ignores or refuses must still end: once its
// timer has run out such an answer counts as the time-out.
bool Overdue(ZmodemSender& s) {
    if (!comm::TimerExpired(s.timer)) return false;
    SetStatus(ZmodemTimedOut);
    return true;
}

// A header is out: wait up to ticks for the answer to it in state next.
void Await(ZmodemSender& s, uint16_t ticks, uint8_t next) {
    s.transfer->retries = 0;
    comm::StartTimer(s.timer, ticks);
    s.reader.Reset(true);
    s.state = next;
}

// The receiver's ZCAN or ZABORT ends the transfer.
bool ReceiverAborted(ZmodemSender& s) {
    if (!IsHeader(s, ZCAN) && !IsHeader(s, ZABORT)) return false;
    comm::RaisePortError(s.transfer->port, ZmodemCancelled);
    s.state = ZsFailed;
    return true;
}

// ZFIN, and the wait for its answer; tries counts the times it went again.
void SendFin(ZmodemSender& s, uint16_t tries) {
    s.txHeader = PositionHeader(s.transfer->filePos);
    SendHex(s, ZFIN);
    comm::StartTimer(s.finCrossing, FinCrossingTicks);
    s.finAgainDue = false;
    Await(s, s.finishWait, ZsWaitFin);
    s.transfer->retries = tries;
}

void HandshakeFault(ZmodemSender& s, uint16_t failCode) {
    TransferRecord& r = *s.transfer;
    ++r.retries;
    ++r.totalErrors;
    if (r.retries > r.handshakeRetries) {
        comm::RaisePortError(r.port, failCode);
        s.state = ZsFailed;
        return;
    }
    if (s.state == ZsWaitInit) {
        s.txHeader = {};
        SendHex(s, ZRQINIT);
    } else {
        SendFileHeader(s);
    }
    comm::StartTimer(s.timer, r.handshakeWait);
}

void Act(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    comm::ComPort* port = r.port;
    switch (s.state) {
        case ZsStart:
            s.reader.Reset();
            s.attention.fill(0);
            std::memcpy(s.attention.data(), StartupText, sizeof StartupText);
            WriteAttention(s);
            s.attention.fill(0);
            s.txHeader = {};
            SendHex(s, ZRQINIT);
            Await(s, r.handshakeWait, ZsWaitInit);
            break;

        case ZsWaitInit:
            if (IsHeader(s, ZRINIT)) {
                s.rxBufferSize = static_cast<uint16_t>(s.rxHeader[0] | s.rxHeader[1] << 8);
                s.crc32Allowed = (s.rxHeader[3] & CANFC32) != 0;
                s.escaper.escapeControls = (s.rxHeader[3] & ESCCTL) != 0;
                s.state = ZsNextFile;
            } else if (IsAnyHeader() && Overdue(s)) {
                HandshakeFault(s, ZmodemNoReceiver);
            } else if (IsHeader(s, ZCHALLENGE)) {
                s.txHeader = s.rxHeader;
                SendHex(s, ZACK);
            } else if (IsHeader(s, ZRQINIT)) {
                // another sender's echo: ignored
            } else if (IsAnyHeader()) {
                SendNak(s);
            } else if (IsFault()) {
                HandshakeFault(s, ZmodemNoReceiver);
            }
            break;

        case ZsNextFile: {
            std::string name;
            if (!r.nextFileProc(r, name)) {
                s.state = ZsSendFin;
                break;
            }
            s.fileStarted = true;
            r.fileName = UpperCase(name);
            r.logProc(r, LogFileStarted);
            r.prepareReadProc(r);
            if (Status() != 0) {
                Cancel(s);
                s.state = ZsFailed;
                break;
            }
            comm::StartTimer(r.elapsedTimer, 1);
            s.timing = true;
            s.furthestAsked = 0;
            s.repeatedAsks = 0;
            BuildFileInfo(s);
            r.statusDue = true;
            s.state = ZsSendFile;
            break;
        }

        case ZsSendFile:
            SendFileHeader(s);
            r.bytesTransferred = 0;
            r.bytesRemaining = 0;
            Await(s, r.handshakeWait, ZsWaitPos);
            break;

        case ZsWaitPos:
            if (IsHeader(s, ZRPOS)) {
                const uint32_t p = WithinFile(r, HeaderPosition(s.rxHeader));
                r.filePos = r.startPosition = r.bytesTransferred = p;
                r.bytesRemaining = r.fileSize - static_cast<int32_t>(p);
                s.furthestAsked = p;
                s.window.StartFile(static_cast<uint32_t>(std::max<int64_t>(NowMs() - s.headerSentMs, 0)));
                s.state = ZsStartData;
            } else if (IsHeader(s, ZSKIP)) {
                SetStatus(ZmodemSkipped);
                ShowStatus(r, false, false);
                SetStatus(0);
                r.finishReadProc(r);
                r.logProc(r, LogFileSkipped);
                s.state = ZsNextFile;
            } else if (IsAnyHeader() && Overdue(s)) {
                HandshakeFault(s, ZmodemTimedOut);
            } else if (IsHeader(s, ZCRC)) {
                // The CRC reports only its failures: the header's own
                // status must not read as one.
                SetStatus(0);
                const uint32_t crc = FileCrc32(r, r.fileName, 0);
                if (Status() != 0) {
                    s.state = ZsFailed;
                    break;
                }
                s.txHeader = PositionHeader(crc);
                SendHex(s, ZCRC);
                s.headerSentMs = NowMs();
            } else if (IsAnyHeader()) {
                // ZRINIT again, or anything else: ignored
            } else if (IsFault()) {
                HandshakeFault(s, ZmodemTimedOut);
            }
            break;

        case ZsStartData:
            s.sinceWait = 0;
            r.retries = 0;
            s.txHeader = PositionHeader(r.filePos);
            SendBinary(s, ZDATA);
            s.window.StartStream(r.filePos, NowMs());
            s.state = ZsNextSubpacket;
            break;

        case ZsNextSubpacket: {
            // Four subpackets after a cut, the length errors as frequent as
            // lately make worth while; then longer as the run without an
            // error grows.
            if (s.recovering && ++s.goodBlocks > 4) {
                s.recovering = false;
                r.blockLength = std::max(r.blockLength, BlockFor(s.meanRun));
            }
            if (s.errorSeen) r.blockLength = std::max(r.blockLength, BlockFor(s.sinceError));
            s.window.SetBlockLength(r.blockLength);
            s.dataLength = std::min<uint16_t>(r.blockLength, FullBlock);
            s.lastBlock = r.readBlockProc(r, s.dataBuffer.data(), s.dataLength);
            if (Status() != 0) {
                const uint16_t code = Status();
                Cancel(s);
                SetStatus(code);
                s.state = ZsFailed;
                break;
            }
            if (s.rxBufferSize != 0) s.sinceWait += s.dataLength;
            const uint8_t end = s.lastBlock                                          ? ZCRCE
                                : s.rxBufferSize != 0 && s.sinceWait >= s.rxBufferSize ? ZCRCW
                                : Windowed(s)                                          ? ZCRCQ
                                                                                       : ZCRCG;
            BuildPacket(s, end);
            comm::StartTimer(s.timer, r.transferTimeout);
            r.retries = 0;
            s.state = ZsSendSubpacket;
            break;
        }

        case ZsSendSubpacket:
            if (ReceiverAborted(s)) break;
            if (Status() == ZmodemNothingYet) {
                // How far the line has taken the data decides whether it
                // is slow enough for the window.
                if (s.rxBufferSize == 0 && s.window.Measuring())
                    s.window.Streamed(r.filePos - std::min<uint32_t>(r.filePos, comm::OutputCount(port)), NowMs());
                if (Windowed(s) && !s.window.Allows(r.filePos + s.dataLength)) {
                    // The window, not the line, holds the data: the port's
                    // time-out waits for it (the window's own gives up sooner).
                    s.window.Waiting(NowMs());
                    comm::StartTimer(s.timer, r.transferTimeout);
                    s.stalled = true;
                } else if (comm::OutputFree(port) > s.escapedLength + OutputHeadroom) {
                    SendPacket(s);
                    if (s.terminator == ZCRCQ) s.window.Asked(r.filePos);
                    r.statusDue = true;
                    if (s.lastBlock) {
                        r.retries = 0;
                        s.state = ZsSendEof;
                    } else if (s.terminator == ZCRCW) {
                        comm::StartTimer(s.timer, r.transferTimeout);
                        s.state = ZsWaitAck;
                    } else {
                        s.state = ZsNextSubpacket;
                    }
                } else {
                    s.stalled = true;
                }
            } else if (IsHeader(s, ZRPOS)) {
                ++r.totalErrors;
                Reposition(s, HeaderPosition(s.rxHeader));
            } else if (Status() == ZmodemTimedOut || ((IsAnyHeader() || IsFault()) && Overdue(s))) {
                comm::RaisePortError(port, ZmodemOutputStuck);
                s.state = ZsFailed;
            } else if (IsHeader(s, ZACK)) {
                s.window.Acknowledged(std::min(HeaderPosition(s.rxHeader), r.filePos), NowMs());
            } else if (IsHeader(s, ZSKIP) || IsHeader(s, ZRINIT)) {
                // ignored while the data flows
            } else if (IsAnyHeader() || Status() == ZmodemBadHeader) {
                SendNak(s);
            }
            break;

        case ZsWaitAck:
            if (ReceiverAborted(s)) break;
            if (IsHeader(s, ZACK)) {
                s.state = ZsStartData;
            } else if (IsHeader(s, ZRPOS)) {
                ++r.totalErrors;
                Reposition(s, HeaderPosition(s.rxHeader));
            } else if (IsAnyHeader() && !Overdue(s)) {
                SendNak(s);
            }
            if (s.state == ZsWaitAck && IsFault()) {
                ++r.totalErrors;
                s.state = ZsStartData;
            }
            break;

        case ZsSendEof:
            s.txHeader = PositionHeader(r.filePos);
            SendBinary(s, ZEOF);
            comm::StartTimer(s.timer, r.transferTimeout);
            comm::StartTimer(r.statusTimer, DrainStatusTicks);
            s.state = ZsDrain;
            break;

        case ZsDrain:
            if (comm::OutputCount(port) == 0) {
                // A header the receiver had begun to send stays begun: its
                // ZRPOS crossing our ZEOF must not lose its first bytes.
                comm::StartTimer(s.timer, s.finishWait);
                s.state = ZsWaitEofAnswer;
            } else if (comm::TimerExpired(s.timer)) {
                SetStatus(ZmodemTimedOut);
                s.state = ZsFailed;
            } else {
                s.stalled = true;
            }
            break;

        case ZsWaitEofAnswer:
            if (ReceiverAborted(s)) break;
            if (IsHeader(s, ZRPOS)) {
                Reposition(s, HeaderPosition(s.rxHeader));
            } else if (IsHeader(s, ZSKIP) || IsHeader(s, ZRINIT)) {
                r.finishReadProc(r);
                SetStatus(0);
                r.logProc(r, LogFileSent);
                s.state = ZsNextFile;
            } else if (IsAnyHeader() && Overdue(s)) {
                // counted as the fault below
            } else if (IsHeader(s, ZACK)) {
                // ignored
            } else if (IsAnyHeader()) {
                SendNak(s);
            }
            if (s.state == ZsWaitEofAnswer && IsFault()) {
                ++r.retries;
                ++r.totalErrors;
                s.state = r.retries > DataRetryLimit ? ZsFailed : ZsSendEof;
            }
            break;

        case ZsSendFin:
            SendFin(s, 0);
            break;

        case ZsWaitFin:
            if (IsHeader(s, ZFIN)) {
                static const uint8_t overAndOut[] = {'O', 'O'};
                Write(s, overAndOut, 2);
                s.state = ZsFinish;
            } else if (IsHeader(s, ZRINIT) && r.retries < FinRetryLimit) {
                // The receiver's ZRINIT again. Soon after our ZFIN it was
                // sent when noise reached the receiver after the last file
                // and crossed the ZFIN, whose answer is then still to come;
                // or the ZFIN came broken, and nothing more comes. So ZFIN
                // goes again only once the line has been quiet a while, or
                // at once when the ZRINIT comes so long after it that the
                // receiver never had it. A second ZFIN reaching rz after it
                // answered the first makes it throw our "OO" away.
                if (comm::TimerExpired(s.finCrossing)) {
                    SendFin(s, static_cast<uint16_t>(r.retries + 1));
                } else {
                    s.finAgainDue = true;
                    comm::StartTimer(s.finCrossing, FinCrossingTicks);
                }
            } else if (IsAnyHeader() || IsFault()) {
                SetStatus(0);
                s.state = ZsFinish;
            } else if (s.finAgainDue && comm::TimerExpired(s.finCrossing)) {
                SendFin(s, static_cast<uint16_t>(r.retries + 1));
            }
            break;

        case ZsFailed: {
            // The failure's code outlives the clearing up.
            const uint16_t kept = Status();
            if (s.fileStarted) {
                r.finishReadProc(r);
                r.logProc(r, LogFileFailed);
            }
            // Only the abort sequence can be queued after a cancel of ours,
            // and the receiver must get it.
            if (!s.abortSent) comm::PurgeOutput(port);
            SetStatus(kept);
            s.state = ZsFinish;
            break;
        }

        case ZsFinish: {
            const uint16_t kept = Status();
            comm::PurgeInput(port);
            SetStatus(kept);
            ShowLastStatus(r);
            port->plainCodes = false;
            if (Status() == 0 && !s.fileStarted) SetStatus(NoFileMatched);
            s.timing = false;
            s.state = ZsDone;
            break;
        }

        default:
            s.state = ZsDone;
            break;
    }
}

}  // namespace

void ZmodemInit(ZmodemSender*& sender, comm::ComPort* port) {
    sender = nullptr;
    SetStatus(0);
    TransferRecord* record = nullptr;
    InitTransfer(record, port, 0);
    if (Status() != 0) return;
    ZmodemSender* s = nullptr;
    if (!comm::TryNew(s)) {
        comm::RaisePortError(port, comm::OutOfMemory);
        DoneTransfer(record);
        return;
    }
    if (port->ringBuffers && port->outSize < zmodem::MaxSubpacket(FullBlock) - SubpacketTrailer + OutputHeadroom) {
        comm::Delete(s);
        DoneTransfer(record);
        SetStatus(ZmodemPortTooSmall);
        return;
    }
    s->transfer = record;
    record->protocol = 6;
    record->blockLength = FullBlock;
    record->blockOverhead = 20;
    record->handshakeWait = 1092;
    record->filePos = 0;
    record->fileDate = 0;
    record->fileOpen = false;
    sender = s;
}

void ZmodemDone(ZmodemSender*& sender) {
    if (!sender) return;
    DoneTransfer(sender->transfer);
    comm::Delete(sender);
}

int ZmodemStep(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    comm::ComPort* port = r.port;
    s.stalled = false;
    SetStatus(s.savedStatus);

    if (s.state < ZsFailed && Status() != ZmodemCancelled &&
        (s.escPressed || (port->abortCheck && port->abortCheck()))) {
        Cancel(s);
        comm::RaisePortError(port, ZmodemCancelled);
        SetStatus(ZmodemCancelled);
        s.state = ZsFailed;
    }

    if (r.statusDue || comm::TimerExpired(r.statusTimer)) {
        if (s.timing) r.elapsedTicks = static_cast<uint32_t>(comm::ElapsedTicks(r.elapsedTimer));
        ShowStatus(r, false, false);
        comm::StartTimer(r.statusTimer, s.state == ZsDrain ? DrainStatusTicks : r.statusInterval);
        r.statusDue = false;
    }

    if (IsWaitingState(s.state)) {
        if (comm::InputReady(port)) {
            ReadHeaders(s);
            if (Status() == ZmodemCancelled) s.state = ZsFailed;
        } else {
            SetStatus(ZmodemNothingYet);
        }
        // Also while characters keep coming that form no header: a
        // receiver sending noise must not hold the transfer forever.
        if (Status() == ZmodemNothingYet && comm::TimerExpired(s.timer)) SetStatus(ZmodemTimedOut);
        // A caller who hung up answers nothing: no use waiting out every
        // time-out for him.
        if (Status() == ZmodemNothingYet) {
            const bool carrier = comm::CarrierPresent(port);
            SetStatus(ZmodemNothingYet);
            if (!carrier) {
                comm::RaisePortError(port, comm::Raised + ZmodemTimedOut);
                s.state = ZsFailed;
            }
        }
    }

    const uint8_t acted = s.state;
    Act(s);
    // A wait that got nothing and did nothing lets the loop sleep.
    if (IsWaitingState(acted) && acted != ZsSendSubpacket && s.state == acted && Status() == ZmodemNothingYet)
        s.stalled = true;

    int result = 0;
    switch (s.state) {
        case ZsWaitInit: case ZsWaitPos: case ZsNextSubpacket: case ZsSendSubpacket: case ZsWaitAck: case ZsDrain:
        case ZsWaitEofAnswer: case ZsWaitFin:
            result = 1;
            break;
        case ZsDone:
            result = 2;
            break;
        default:
            break;
    }
    if (Status() == ZmodemHeaderIn || Status() == ZmodemNothingYet) SetStatus(0);
    if (s.reader.state() == HeaderReader::Complete) s.reader.Reset(true);
    s.savedStatus = Status();
    return result;
}

void ZmodemSend(ZmodemSender& s) {
    TransferRecord& r = *s.transfer;
    comm::ComPort* port = r.port;
    r.firstSearch = true;
    port->plainCodes = true;
    s.reader.Reset();
    ResetStatus(r);
    ShowFirstStatus(r);
    comm::StartTimer(r.statusTimer, r.statusInterval);
    r.statusDue = false;
    s.timing = false;
    s.state = ZsStart;
    s.fileStarted = false;
    s.abortSent = false;
    s.escPressed = false;
    s.streamCut = false;
    s.window = {};
    s.errorSeen = false;
    s.sinceError = 0;
    s.meanRun = 0;
    s.savedStatus = 0;
    SetStatus(0);
    for (;;) {
        r.idleProc(r);
        if (ZmodemStep(s) == 2) break;
        if (s.stalled) GiveTimeAway(s);
    }
    const uint16_t kept = Status();
    ShowLastStatus(r);
    port->plainCodes = false;
    SetStatus(kept);
}

}  // namespace transfer
