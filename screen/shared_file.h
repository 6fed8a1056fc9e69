// The shared text file: a buffered text file with a 128-byte buffer that
// opens with the sharing bits of FileOpenMode, so several nodes can read
// the same screen file at once or one can hold a file against the others.
// It behaves as a Pascal text file: Reset, Rewrite, Append, Read, ReadLn,
// Eoln, Eof, Write, WriteLn, Flush, Close, and an I/O result.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

class SharedTextFile {
public:
    enum class State : uint8_t { Closed, Reading, Writing };
    static constexpr size_t BufferSize = 128;
    static constexpr uint16_t NoHandle = 0xFFFF;

    SharedTextFile() = default;
    ~SharedTextFile();
    SharedTextFile(const SharedTextFile&) = delete;
    SharedTextFile& operator=(const SharedTextFile&) = delete;

    // Each returns the operation's I/O result: 0, or a DOS error code (low
    // 8 bits), or the runtime's 103 (not open), 104 (not open for input),
    // 105 (not open for output).
    uint16_t Reset();    // open for reading
    uint16_t Rewrite();  // create (emptying), close, open for writing with the sharing mode
    uint16_t Append();   // open, else create; then at the end, for writing
    uint16_t Close();

    // One character; Ctrl-Z (1Ah) at the end of the file.
    uint16_t Read(char& c);
    // The rest of the line (its first 255 characters), then past its end.
    uint16_t ReadLn(std::string& line);
    uint16_t ReadLn();
    // At the end of the file: its last byte read, or a Ctrl-Z next.
    bool Eof();
    // At the end of a line: a CR next, or Eof.
    bool Eoln();

    // Each write ends with a flush, as a Pascal Write statement does.
    uint16_t Write(std::string_view text);
    uint16_t WriteLn(std::string_view text = {});
    uint16_t Flush();

    // The result of the last failed operation, then 0, as IOResult.
    uint16_t IoResult();

    const std::string& name() const { return name_; }
    uint16_t handle() const { return handle_; }
    State state() const { return state_; }
    uint8_t openMode() const { return openMode_; }
    uint16_t bufferPos() const { return pos_; }

private:
    friend void AssignShared(SharedTextFile& f, std::string_view name, bool othersMayRead, bool othersMayWrite);

    uint16_t Result(uint16_t code);
    uint16_t Failed(uint16_t dosError);  // closes and reports a failed open
    uint16_t OpenWith(uint8_t access);
    uint16_t CreateThenOpen(uint8_t access);
    bool Fill();        // false at the end of the file
    void WriteBuffer();  // the buffer-full and flush step
    uint16_t NeedReading();
    uint16_t NeedWriting();

    std::string name_;
    uint16_t handle_ = NoHandle;
    State state_ = State::Closed;
    std::array<uint8_t, BufferSize> buffer_{};
    uint16_t pos_ = 0, end_ = 0;
    uint8_t openMode_ = 0;
    uint16_t ioResult_ = 0;
};

// Sets the sharing mode (SetFileSharing with the two flags) and prepares
// the file: closed, no handle, the name kept to MaxFileName characters. Nothing is
// opened until the caller's Reset, Rewrite or Append.
void AssignShared(SharedTextFile& f, std::string_view name, bool othersMayRead, bool othersMayWrite);

}  // namespace screen
