/*
 * Holds the working side of one transfer: finding the files of a mask, reading them and turning
 * raw counters into figures for the display. InitTransfer hangs the default procedures on the
 * record, and a transfer then runs from NextFileFromMask through PrepareReading and repeated
 * ReadFileBlock calls to FinishReading, all sharing the record's open handle and read-ahead
 * window. Finding, opening and reading clear CommStatus first, so its value must be looked at
 * before the next of these calls.
 */
#include "transfer/transfer_record.h"

#include "comm/comm_status.h"
#include "comm/memory.h"
#include "comm/port.h"
#include "transfer/crc.h"
#include "transfer/file_names.h"
#include "transfer/unix_time.h"

namespace transfer {

static_assert(sizeof(TransferRecord) < 65536, "a record is one heap block");

void InitTransfer(TransferRecord*& record, comm::ComPort* port, uint16_t options) {
    if (!comm::TryNew(record)) {
        comm::RaisePortError(port, comm::OutOfMemory);
        return;
    }
    TransferRecord& r = *record;
    r.port = port;
    r.options = options;
    // These four members have no default in the record, and calling an empty std::function throws,
    // so they are filled before anyone else sees the record.
    r.nextFileProc = NextFileFromMask;
    r.prepareReadProc = PrepareReading;
    r.readBlockProc = ReadFileBlock;
    r.finishReadProc = FinishReading;
}

void DoneTransfer(TransferRecord*& record) {
    if (!record) return;
    // Closes a file left open by a broken-off transfer; deleting the record alone would leak the
    // DOS handle.
    FinishReading(*record);
    comm::Delete(record);
}

void SetStatusProc(TransferRecord& r, std::function<void(TransferRecord&, bool, bool)> proc) {
    r.statusProc = std::move(proc);
}

void SetFileMask(TransferRecord& r, std::string_view mask) { r.fileMask = std::string(mask.substr(0, MaxFileName)); }

std::string TransferFileName(const TransferRecord& r) { return JustFileName(r.fileName); }
int32_t TransferFileSize(const TransferRecord& r) { return r.fileSize; }

uint32_t BytesTransferredNow(const TransferRecord& r) {
    const uint32_t queued = comm::OutputCount(r.port);
    // Less than one block waiting is ignored. A blockLength of 0 never passes this test, so the
    // next line has to guard its division.
    if (queued < r.blockLength) return r.bytesTransferred;
    // The queue holds framing as well as file data, so the framing of each whole queued block is
    // taken off first. With blocks of 1024, an overhead of 20 and 2100 bytes queued, 2 blocks give
    // 40, and 2060 file bytes count as not yet sent.
    const uint32_t overhead = r.blockLength == 0 ? r.blockOverhead : queued / r.blockLength * r.blockOverhead;
    const int64_t now = int64_t{r.bytesTransferred} - (int64_t{queued} - overhead);
    return now > 0 ? static_cast<uint32_t>(now) : 0;
}

int32_t BytesRemainingNow(const TransferRecord& r) {
    const int64_t left = int64_t{r.fileSize} - BytesTransferredNow(r);
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

uint32_t ElapsedTransferTicks(const TransferRecord& r) { return r.elapsedTicks; }
uint16_t TotalErrors(const TransferRecord& r) { return r.totalErrors; }
uint32_t StartPosition(const TransferRecord& r) { return r.startPosition; }

void ShowStatus(TransferRecord& r, bool starting, bool ending) {
    // The procedure runs with 0 in place of 9937 or 9938, and the kept value is put back
    // afterwards, so nothing it does to CommStatus reaches the transfer.
    const uint16_t kept = comm::GetCommStatus();
    if (kept == 9937 || kept == 9938) comm::SetCommStatus(0);
    r.statusProc(r, starting, ending);
    comm::SetCommStatus(kept);
}

// Calls nest: only the outermost one passes starting, because the depth is raised after the call.
// ShowLastStatus lowers it before its call, so only the matching outermost one passes ending.
void ShowFirstStatus(TransferRecord& r) {
    ShowStatus(r, r.statusDepth == 0, false);
    ++r.statusDepth;
}

void ShowLastStatus(TransferRecord& r) {
    if (r.statusDepth == 0) return;
    --r.statusDepth;
    ShowStatus(r, false, r.statusDepth == 0);
}

void ResetStatus(TransferRecord& r) {
    // Inside an open display the size and remainder stay, and only the progress counters restart.
    if (r.statusDepth == 0) {
        r.fileSize = 0;
        r.bytesRemaining = 0;
    }
    r.bytesTransferred = 0;
    r.elapsedTicks = 0;
    r.retries = 0;
    r.totalErrors = 0;
}

bool NextFileFromMask(TransferRecord& r, std::string& name) {
    comm::SetCommStatus(0);
    name.clear();
    if (r.fileMask.empty()) {
        comm::RaisePortError(r.port, NoFileMask);
        comm::SetCommStatus(NoFileMask);
        return false;
    }
    uint16_t error;
    if (r.firstSearch) {
        error = pc::dos::FindFirst(r.fileMask, SearchAttributes, r.searchState);
        // Finding nothing is an error on the first search only; the same code from FindNext is the
        // normal end of the list and returns false with CommStatus still 0. firstSearch stays true
        // here, so another call searches from the start.
        if (error == pc::dos::NoMoreFiles) {
            comm::RaisePortError(r.port, NoFileMatched);
            return false;
        }
        r.firstSearch = false;
    } else {
        error = pc::dos::FindNext(r.searchState);
    }
    if (error == 0) {
        // DOS returns a bare name, so the mask's directory is put back: C:\DIR\*.ZIP finding A.ZIP
        // gives C:\DIR\A.ZIP.
        name = (AddBackslash(JustPathName(r.fileMask)) + r.searchState.name).substr(0, MaxFileName);
        return true;
    }
    if (error == pc::dos::PathNotFound) comm::RaisePortError(r.port, BadMaskPath);
    return false;
}

void PrepareReading(TransferRecord& r) {
    comm::SetCommStatus(0);
    if (r.fileOpen) return;
    if (r.fileName.empty()) {
        comm::RaisePortError(r.port, pc::dos::FileNotFound);
        return;
    }
    uint16_t handle = 0;
    if (const uint16_t error = pc::dos::Open(r.fileName, SendOpenMode, handle)) {
        comm::RaisePortError(r.port, error);
        return;
    }
    uint32_t size = 0, start = 0;
    uint16_t time = 0, date = 0;
    // Seeking to the end yields the size; the second seek returns to the start.
    pc::dos::Seek(handle, pc::dos::FromEnd, 0, size);
    pc::dos::Seek(handle, pc::dos::FromStart, 0, start);
    pc::dos::GetFileTime(handle, time, date);
    r.file = handle;
    r.fileSize = static_cast<int32_t>(size);
    r.bytesRemaining = r.fileSize;
    ShowStatus(r, false, false);
    r.fileDate = PackDosDateTime(date, time);
    // Without this, a file after a short one could be served the earlier file's bytes, since the
    // window goes by offsets alone.
    r.window.Reset();
    r.fileOpen = true;
}

bool ReadFileBlock(TransferRecord& r, uint8_t* data, uint16_t& length) {
    comm::SetCommStatus(0);
    if (!r.fileOpen) {
        length = 0;
        comm::RaisePortError(r.port, pc::dos::InvalidHandle);
        return true;
    }
    uint16_t error = 0;
    // filePos is not advanced here. A failed read also returns true, with length 0, so only
    // CommStatus tells it from the end of the file.
    const bool last = r.window.Read(r.file, r.filePos, data, length, error);
    if (error) comm::RaisePortError(r.port, error);
    return last;
}

// Returns the DOS close error without raising it; a second call finds fileOpen false and returns
// 0.
uint16_t FinishReading(TransferRecord& r) {
    uint16_t result = 0;
    if (r.fileOpen) result = pc::dos::Close(r.file);
    r.fileOpen = false;
    r.file = 0xFFFF;
    return result;
}

uint32_t FileCrc32(TransferRecord& r, std::string_view name, uint32_t count) {
    void* block = nullptr;
    if (!comm::TryAlloc(block, WindowSize)) {
        comm::RaisePortError(r.port, comm::Raised + comm::OutOfMemory);
        return 0;
    }
    const auto* buffer = static_cast<uint8_t*>(block);
    uint16_t handle = 0;
    if (const uint16_t error = pc::dos::Open(name, SendOpenMode, handle)) {
        comm::Release(block, WindowSize);
        comm::RaisePortError(r.port, static_cast<uint16_t>(10000 + error));
        return 0;
    }
    uint32_t crc = 0xFFFFFFFF;
    // Remembered apart because count runs down to 0 in the limited case. A count of 10000 reads
    // 8192 and then 1808 bytes; a whole file ends at the first short read, which may be empty.
    const bool whole = count == 0;
    while (whole || count > 0) {
        const auto want = static_cast<uint16_t>(whole || count > WindowSize ? WindowSize : count);
        uint16_t got = 0;
        if (const uint16_t error = pc::dos::Read(handle, block, want, got)) {
            comm::RaisePortError(r.port, static_cast<uint16_t>(10000 + error));
            break;
        }
        crc = UpdateCrc32(buffer, got, crc);
        if (!whole) count -= got;
        if (got < want) break;
    }
    pc::dos::Close(handle);
    comm::Release(block, WindowSize);
    return crc;
}

}  // namespace transfer
