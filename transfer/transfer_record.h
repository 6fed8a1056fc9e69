// The state of one file transfer, shared by a protocol engine (the ZMODEM
// sender) and the progress display: which file, how big, how far, how many
// errors, how long, and the procedures through which the engine finds the
// files of a mask, reads them and reports progress. Failures are reported in
// the serial layer's status word, CommStatus, as everywhere in it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "comm/tick_timer.h"
#include "pc/dos.h"
#include "transfer/file_window.h"

namespace comm {
struct ComPort;
}

namespace transfer {

struct TransferRecord;

// Events told to logProc.
enum LogEvent : uint8_t { LogFileStarted = 4, LogFileSent = 5, LogFileFailed = 6, LogFileSkipped = 7 };

// Status codes of the transfer code, beside the serial layer's own.
enum TransferCode : uint16_t {
    NoFileMatched = 9906,   // the mask matched nothing
    BadMaskPath = 9905,     // a directory of the mask does not exist
    NoFileMask = 9916,      // no mask at all
};

// Longest file name and mask the record holds.
inline constexpr size_t MaxFileName = 79;

// The DOS open mode a file to send is read with: read access, deny none.
inline constexpr uint8_t SendOpenMode = pc::dos::AccessRead | pc::dos::ShareDenyNone;
// The entries a mask's search finds: read-only, hidden, system and archive.
inline constexpr uint8_t SearchAttributes =
    pc::dos::AttrReadOnly | pc::dos::AttrHidden | pc::dos::AttrSystem | pc::dos::AttrArchive;

struct TransferRecord {
    comm::ComPort* port = nullptr;
    uint8_t protocol = 0;
    int32_t fileSize = 0;
    uint32_t fileDate = 0;  // DOS packed date and time
    std::function<void(TransferRecord&, bool starting, bool ending)> statusProc = [](TransferRecord&, bool, bool) {};
    uint16_t handshakeWait = 182;
    uint16_t handshakeRetries = 10;
    uint16_t blockLength = 128;
    uint16_t options = 0;  // bit 0: send the full path
    uint16_t transferTimeout = 1092;
    uint32_t startPosition = 0;
    std::string fileName;
    std::function<bool(TransferRecord&, std::string& name)> nextFileProc;
    pc::dos::FindRecord searchState;
    std::string fileMask;
    bool firstSearch = true;
    std::function<void(TransferRecord&, uint8_t event)> logProc = [](TransferRecord&, uint8_t) {};
    std::function<void(TransferRecord&)> idleProc = [](TransferRecord&) {};
    int32_t bytesRemaining = 0;
    uint32_t bytesTransferred = 0;
    uint16_t retries = 0;
    uint16_t totalErrors = 0;
    comm::TickTimer elapsedTimer;
    uint32_t elapsedTicks = 0;
    uint8_t statusDepth = 0;
    uint16_t blockOverhead = 0;
    comm::TickTimer statusTimer;
    bool statusDue = false;
    uint16_t statusInterval = 91;
    std::function<void(TransferRecord&)> prepareReadProc;
    std::function<bool(TransferRecord&, uint8_t* data, uint16_t& length)> readBlockProc;
    std::function<uint16_t(TransferRecord&)> finishReadProc;
    uint16_t file = 0xFFFF;  // DOS handle of the file being read
    FileWindow window;       // the read-ahead window (fileBuffer and its offsets)
    uint32_t filePos = 0;    // offset of the next byte to send
    bool fileOpen = false;
};

// Builds the record with its initial values; on a failed allocation the
// port's error sink gets 8 and record stays null.
void InitTransfer(TransferRecord*& record, comm::ComPort* port, uint16_t options);
void DoneTransfer(TransferRecord*& record);

void SetStatusProc(TransferRecord& r, std::function<void(TransferRecord&, bool, bool)> proc);
void SetFileMask(TransferRecord& r, std::string_view mask);

std::string TransferFileName(const TransferRecord& r);  // name and extension
int32_t TransferFileSize(const TransferRecord& r);
// What the receiver has had a chance to get: what was handed to the port,
// less what still waits in its output buffer.
uint32_t BytesTransferredNow(const TransferRecord& r);
int32_t BytesRemainingNow(const TransferRecord& r);
uint32_t ElapsedTransferTicks(const TransferRecord& r);
uint16_t TotalErrors(const TransferRecord& r);
uint32_t StartPosition(const TransferRecord& r);

// The status procedure is called once with starting before anything else,
// any number of times with neither, and once with ending at the end.
void ShowStatus(TransferRecord& r, bool starting, bool ending);
void ShowFirstStatus(TransferRecord& r);
void ShowLastStatus(TransferRecord& r);
void ResetStatus(TransferRecord& r);

// The next file of the mask: true with its full name.
bool NextFileFromMask(TransferRecord& r, std::string& name);

// The file-reading side.
void PrepareReading(TransferRecord& r);
// Copies length bytes from filePos; true for the last block, trimmed to
// the end of the file.
bool ReadFileBlock(TransferRecord& r, uint8_t* data, uint16_t& length);
uint16_t FinishReading(TransferRecord& r);

// The CRC-32 register over the first count bytes of the named file (0: the
// whole file), without the final inversion.
uint32_t FileCrc32(TransferRecord& r, std::string_view name, uint32_t count);

}  // namespace transfer
