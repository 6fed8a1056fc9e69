/*
 * Reads and writes a DOS file in records of one fixed size. Reset or Rewrite must open it first;
 * until then the other operations return FileNotOpen. No position is kept here, so FilePos and
 * FileSize find theirs by seeking on the handle.
 */
#include "pc/record_file.h"

#include <utility>

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc {

// A size of 0 becomes 1, since FilePos and FileSize divide by it.
RecordFile::RecordFile(std::string_view dosName, uint16_t recordSize)
    : name_(dosName), recordSize_(recordSize ? recordSize : 1) {}

RecordFile::~RecordFile() { Close(); }

RecordFile::RecordFile(RecordFile&& other) noexcept
    : name_(std::move(other.name_)), recordSize_(other.recordSize_), handle_(other.handle_), open_(other.open_) {
    // Leaves the handle with one owner; otherwise both destructors would close it.
    other.open_ = false;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        Close();
        name_ = std::move(other.name_);
        recordSize_ = other.recordSize_;
        handle_ = other.handle_;
        open_ = other.open_;
        other.open_ = false;
    }
    return *this;
}

uint16_t RecordFile::Reset(uint8_t mode) {
    if (open_) Close();
    if (const uint16_t e = dos::Open(name_, mode, handle_)) return e;
    open_ = true;
    return 0;
}

uint16_t RecordFile::Rewrite() {
    if (open_) Close();
    if (const uint16_t e = dos::Create(name_, 0, handle_)) return e;
    open_ = true;
    return 0;
}

uint16_t RecordFile::Read(void* record) {
    if (!open_) return FileNotOpen;
    uint16_t done = 0;
    if (const uint16_t e = dos::Read(handle_, record, recordSize_, done)) return e;
    // A short read, as from a partial last record, counts as past the end.
    return done == recordSize_ ? 0 : ReadPastEnd;
}

uint16_t RecordFile::Write(const void* record) {
    if (!open_) return FileNotOpen;
    uint16_t done = 0;
    if (const uint16_t e = dos::Write(handle_, record, recordSize_, done)) return e;
    return done == recordSize_ ? 0 : DiskWriteError;
}

uint16_t RecordFile::Seek(uint32_t recordNo) {
    if (!open_) return FileNotOpen;
    uint32_t pos = 0;
    return dos::Seek(handle_, dos::FromStart, static_cast<int32_t>(recordNo * recordSize_), pos);
}

uint16_t RecordFile::FilePos(uint32_t& recordNo) {
    recordNo = 0;
    if (!open_) return FileNotOpen;
    uint32_t pos = 0;
    if (const uint16_t e = dos::Seek(handle_, dos::FromCurrent, 0, pos)) return e;
    recordNo = pos / recordSize_;
    return 0;
}

// Seeks to the end and back, so the caller's position is kept. A partial last record is not
// counted: 300 bytes in records of 128 give 2.
uint16_t RecordFile::FileSize(uint32_t& records) {
    records = 0;
    if (!open_) return FileNotOpen;
    uint32_t here = 0, end = 0;
    if (const uint16_t e = dos::Seek(handle_, dos::FromCurrent, 0, here)) return e;
    if (const uint16_t e = dos::Seek(handle_, dos::FromEnd, 0, end)) return e;
    if (const uint16_t e = dos::Seek(handle_, dos::FromStart, static_cast<int32_t>(here), here)) return e;
    records = end / recordSize_;
    return 0;
}

uint16_t RecordFile::Eof(bool& atEnd) {
    // Set first, so a loop that runs until the end also stops on an error.
    atEnd = true;
    uint32_t pos = 0, size = 0;
    if (const uint16_t e = FilePos(pos)) return e;
    if (const uint16_t e = FileSize(size)) return e;
    atEnd = pos >= size;
    return 0;
}

uint16_t RecordFile::Close() {
    if (!open_) return FileNotOpen;
    // Cleared before closing, so the destructor does not retry a close that failed.
    open_ = false;
    // With no current machine the handle is just dropped, which lets a file object outlive its
    // machine.
    return Machine::HasCurrent() ? dos::Close(handle_) : uint16_t{0};
}

}  // namespace pc
