// A typed-record file, the way a Pascal program's "file of record" works, on
// top of the DOS services: a DOS name and a record size, opened for reading
// and writing with the DOS open mode in force (Reset) or created empty
// (Rewrite), read and written a record at a time, positioned by record
// number. Every call returns the DOS or runtime error code (0 success)
// rather than throwing; the file is closed when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The runtime's own I/O error codes, beside DOS's.
inline constexpr uint16_t ReadPastEnd = 100;  // "Disk read error"
inline constexpr uint16_t DiskWriteError = 101;
inline constexpr uint16_t FileNotOpen = 103;

class RecordFile {
public:
    RecordFile(std::string_view dosName, uint16_t recordSize);
    ~RecordFile();
    RecordFile(RecordFile&& other) noexcept;
    RecordFile& operator=(RecordFile&& other) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens the existing file with a DOS open mode (the current FileOpenMode).
    uint16_t Reset(uint8_t mode);
    // Creates the file, or empties an existing one, open for reading and
    // writing (DOS create: compatibility mode).
    uint16_t Rewrite();
    // One record into `record` (recordSize bytes); ReadPastEnd when fewer
    // than a record's bytes remain.
    uint16_t Read(void* record);
    // One record; DiskWriteError when the disk takes fewer bytes.
    uint16_t Write(const void* record);
    uint16_t Seek(uint32_t recordNo);
    uint16_t FilePos(uint32_t& recordNo);
    uint16_t FileSize(uint32_t& records);  // whole records
    uint16_t Eof(bool& atEnd);
    uint16_t Close();  // FileNotOpen when it is not open

    bool IsOpen() const { return open_; }
    uint16_t Handle() const { return handle_; }
    uint16_t RecordSize() const { return recordSize_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    uint16_t recordSize_;
    uint16_t handle_ = 0xFFFF;
    bool open_ = false;
};

}  // namespace pc
