// The ZMODEM sender: sends one file, or every file a DOS wildcard names, to
// the caller over the open line. It is a state machine stepped in a loop;
// each step does at most one action and never blocks for long, so the loop
// keeps calling the transfer's idleProc and the progress display while the
// transfer runs. It only sends; it never receives.
#pragma once

#include <array>
#include <cstdint>

#include "comm/tick_timer.h"
#include "transfer/transfer_record.h"
#include "transfer/zmodem_frames.h"
#include "transfer/zmodem_header_reader.h"
#include "transfer/zmodem_window.h"

namespace transfer {

// Outcomes in CommStatus beside those of the transfer record.
enum ZmodemCode : uint16_t {
    ZmodemCancelled = 9902,
    ZmodemBadHeader = 9915,
    ZmodemSkipped = 9930,       // shown to the status procedure only
    ZmodemNoReceiver = 9934,    // no ZRINIT after eleven ZRQINITs
    ZmodemHeaderIn = 9937,      // in progress: a header was received
    ZmodemNothingYet = 9938,    // in progress: nothing complete yet
    ZmodemPortTooSmall = 19936,
    ZmodemTimedOut = 2923,
    ZmodemOutputStuck = 2921,
};

// The sender's states.
enum ZmodemState : uint8_t {
    ZsStart = 0,
    ZsWaitInit = 1,
    ZsNextFile = 2,
    ZsSendFile = 3,
    ZsWaitPos = 4,
    ZsStartData = 5,
    ZsNextSubpacket = 6,
    ZsSendSubpacket = 7,
    ZsWaitAck = 8,
    ZsSendEof = 9,
    ZsDrain = 10,
    ZsWaitEofAnswer = 11,
    ZsSendFin = 12,
    ZsWaitFin = 13,
    ZsFailed = 14,
    ZsFinish = 15,
    ZsDone = 16,
};

inline constexpr uint16_t FullBlock = 1024;
inline constexpr uint16_t MinimumBlock = 256;
inline constexpr uint16_t OutputHeadroom = 30;
inline constexpr uint16_t DataRetryLimit = 20;
// ZFIN is sent again at most so many times, when ZRINIT answers it.
inline constexpr uint16_t FinRetryLimit = 3;
// A ZRINIT within so long of our ZFIN may have crossed it; ZFIN goes
// again after a ZRINIT once the line has been quiet so long.
inline constexpr uint16_t FinCrossingTicks = 36;

struct ZmodemSender {
    TransferRecord* transfer = nullptr;
    bool useCrc32 = true;
    bool crc32Allowed = true;
    std::array<uint8_t, 32> attention{};
    uint8_t fileManagement = zmodem::ZMNEW;
    bool resume = false;
    uint16_t finishWait = 364;
    uint8_t state = ZsStart;
    zmodem::HeaderReader reader;  // headerState and canCount
    comm::TickTimer timer;
    uint16_t escapedLength = 0;   // the subpacket's data part in escapedBuffer
    uint16_t packetLength = 0;    // the whole subpacket with its trailer
    bool lastBlock = false;
    uint8_t terminator = 0;
    bool fileStarted = false;
    uint16_t savedStatus = 0;
    uint32_t sinceWait = 0;
    bool timing = false;
    bool recovering = false;
    uint16_t goodBlocks = 0;
    // Beyond the sender's record, the block length follows the line's
    // errors: each reposition halves it, and cuts it further when errors
    // have come often lately; it grows back as data gets through.
    bool errorSeen = false;        // a reposition in this send
    uint32_t sinceError = 0;       // data bytes sent since the last reposition
    uint32_t meanRun = 0;          // data bytes between repositions, averaged
    std::array<uint8_t, FullBlock> dataBuffer{};
    uint16_t dataLength = 0;
    std::array<uint8_t, zmodem::MaxSubpacket(FullBlock)> escapedBuffer{};
    zmodem::HeaderData rxHeader{};
    uint8_t rxType = 0;
    zmodem::HeaderData txHeader{};
    uint16_t rxBufferSize = 0;
    zmodem::Escaper escaper;  // escapeControls and lastSent

    // How far the data may run ahead of the receiver's acknowledgements.
    zmodem::SendWindow window;
    int64_t headerSentMs = 0;     // when the file's header last went out
    comm::TickTimer finCrossing;  // from the last ZFIN, or the ZRINIT after it
    bool finAgainDue = false;     // a ZRINIT came soon after ZFIN

    // Beyond the sender's record: a receiver that keeps asking for the same
    // data again is given up on after DataRetryLimit asks without progress.
    uint32_t furthestAsked = 0;
    uint16_t repeatedAsks = 0;
    // A purge cut the stream: the next binary header starts with one ZPAD
    // more.
    bool streamCut = false;
    // The abort sequence is in the output and must not be purged.
    bool abortSent = false;
    // The sysop's Esc came while a write waited for room; the next step
    // cancels.
    bool escPressed = false;
    // The last step found nothing to do: the loop may give the time away.
    bool stalled = false;
    uint16_t lastQueued = 0;      // OutputCount at the last look
    bool wroteSinceLook = false;  // and something was written since
};

// Builds the sender and its transfer record on the port. CommStatus: 0, 8
// (no memory) or 19936 (the port's output buffer is too small); on failure
// sender stays null and nothing stays allocated.
void ZmodemInit(ZmodemSender*& sender, comm::ComPort* port);
void ZmodemDone(ZmodemSender*& sender);
// Runs a whole transfer of the record's fileMask. CommStatus afterwards: 0
// when every file was sent, 9906 when none was, or the failure.
void ZmodemSend(ZmodemSender& s);
// One step: 0 after an action, 1 while waiting, 2 when done.
int ZmodemStep(ZmodemSender& s);

}  // namespace transfer
