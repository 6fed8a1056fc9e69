#include "screen/shared_file.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/machine.h"
#include "screen/files.h"

namespace screen {
namespace {

constexpr uint16_t NotOpen = 103, NotOpenForInput = 104, NotOpenForOutput = 105;
constexpr uint8_t CtrlZ = 0x1A;

}  // namespace

void AssignShared(SharedTextFile& f, std::string_view name, bool othersMayRead, bool othersMayWrite) {
    SetFileSharing(othersMayRead, othersMayWrite);
    if (f.state_ != SharedTextFile::State::Closed) f.Close();
    f.name_ = std::string(name.substr(0, MaxFileName));
    f.handle_ = SharedTextFile::NoHandle;
    f.state_ = SharedTextFile::State::Closed;
    f.pos_ = f.end_ = 0;
    f.ioResult_ = 0;
}

SharedTextFile::~SharedTextFile() {
    if (state_ != State::Closed && pc::Machine::HasCurrent()) Close();
}

uint16_t SharedTextFile::Result(uint16_t code) {
    if (code) ioResult_ = code;
    return code;
}

uint16_t SharedTextFile::IoResult() {
    const uint16_t r = ioResult_;
    ioResult_ = 0;
    return r;
}

uint16_t SharedTextFile::Failed(uint16_t dosError) {
    if (handle_ != NoHandle) pc::dos::Close(handle_);
    handle_ = NoHandle;
    state_ = State::Closed;
    return Result(dosError & 0xFF);
}

// The open mode: the sharing bits of FileOpenMode with this access.
uint16_t SharedTextFile::OpenWith(uint8_t access) {
    openMode_ = static_cast<uint8_t>((FileOpenMode() & 0xF8) | access);
    handle_ = NoHandle;
    if (const uint16_t e = pc::dos::Open(name_, openMode_, handle_)) return Failed(e);
    return 0;
}

// Create empties the file but holds it in compatibility mode; closing it
// and opening again holds it with the sharing mode chosen.
uint16_t SharedTextFile::CreateThenOpen(uint8_t access) {
    uint16_t h = NoHandle;
    if (const uint16_t e = pc::dos::Create(name_, 0, h)) return Failed(e);
    pc::dos::Close(h);  // a failure here is not reported: the reopen decides
    return OpenWith(access);
}

uint16_t SharedTextFile::Reset() {
    if (state_ != State::Closed) Close();
    if (const uint16_t e = OpenWith(pc::dos::AccessRead)) return e;
    state_ = State::Reading;
    pos_ = end_ = 0;
    return 0;
}

uint16_t SharedTextFile::Rewrite() {
    if (state_ != State::Closed) Close();
    if (const uint16_t e = CreateThenOpen(pc::dos::AccessWrite)) return e;
    state_ = State::Writing;
    pos_ = end_ = 0;
    return 0;
}

uint16_t SharedTextFile::Append() {
    if (state_ != State::Closed) Close();
    if (OpenWith(pc::dos::AccessReadWrite) != 0) {
        ioResult_ = 0;  // the create below decides
        if (const uint16_t e = CreateThenOpen(pc::dos::AccessReadWrite)) return e;
    }
    uint32_t at = 0;
    if (const uint16_t e = pc::dos::Seek(handle_, pc::dos::FromEnd, 0, at)) return Failed(e);
    state_ = State::Writing;
    pos_ = end_ = 0;
    return 0;
}

uint16_t SharedTextFile::Close() {
    if (state_ == State::Closed) return Result(NotOpen);
    if (state_ == State::Writing) WriteBuffer();
    const uint16_t e = pc::dos::Close(handle_);
    handle_ = NoHandle;
    state_ = State::Closed;
    return Result(e & 0xFF);
}

// --- reading ---------------------------------------------------------------

uint16_t SharedTextFile::NeedReading() {
    if (state_ == State::Reading) return 0;
    return Result(state_ == State::Closed ? NotOpen : NotOpenForInput);
}

bool SharedTextFile::Fill() {
    if (pos_ < end_) return true;
    uint16_t done = 0;
    const uint16_t e = pc::dos::Read(handle_, buffer_.data(), BufferSize, done);
    if (e) Result(e & 0xFF);
    pos_ = 0;
    end_ = e ? 0 : done;
    return end_ != 0;
}

bool SharedTextFile::Eof() {
    if (NeedReading()) return true;
    return !Fill() || buffer_[pos_] == CtrlZ;
}

// A line ends at CR (a DOS file's CR LF) or at a LF with no CR before it,
// as files written on the host end their lines.
bool SharedTextFile::Eoln() { return Eof() || buffer_[pos_] == '\r' || buffer_[pos_] == '\n'; }

uint16_t SharedTextFile::Read(char& c) {
    c = static_cast<char>(CtrlZ);
    if (const uint16_t e = NeedReading()) return e;
    if (Eof()) return 0;
    c = static_cast<char>(buffer_[pos_++]);
    return 0;
}

uint16_t SharedTextFile::ReadLn(std::string& line) {
    line.clear();
    if (const uint16_t e = NeedReading()) return e;
    while (!Eoln()) {
        if (line.size() < 255) line += static_cast<char>(buffer_[pos_]);
        ++pos_;
    }
    return ReadLn();
}

uint16_t SharedTextFile::ReadLn() {
    if (const uint16_t e = NeedReading()) return e;
    while (!Eof()) {
        const uint8_t c = buffer_[pos_++];
        if (c == '\n') break;
        if (c == '\r') {
            if (Fill() && buffer_[pos_] == '\n') ++pos_;
            break;
        }
    }
    return 0;
}

// --- writing ---------------------------------------------------------------

uint16_t SharedTextFile::NeedWriting() {
    if (state_ == State::Writing) return 0;
    return Result(state_ == State::Closed ? NotOpen : NotOpenForOutput);
}

// Writes what the buffer holds. A short count (a full disk) is no error:
// the bytes not taken stay in the buffer, counted by its position.
void SharedTextFile::WriteBuffer() {
    if (pos_ == 0) return;
    uint16_t done = 0;
    if (const uint16_t e = pc::dos::Write(handle_, buffer_.data(), pos_, done)) {
        Result(e & 0xFF);
        return;
    }
    std::memmove(buffer_.data(), buffer_.data() + done, pos_ - done);
    pos_ = static_cast<uint16_t>(pos_ - done);
}

uint16_t SharedTextFile::Write(std::string_view text) {
    if (const uint16_t e = NeedWriting()) return e;
    for (char c : text) {
        if (pos_ == BufferSize) WriteBuffer();
        if (pos_ == BufferSize) break;  // the disk takes nothing more
        buffer_[pos_++] = static_cast<uint8_t>(c);
    }
    return Flush();
}

uint16_t SharedTextFile::WriteLn(std::string_view text) {
    if (const uint16_t e = NeedWriting()) return e;
    std::string line(text);
    line += "\r\n";
    return Write(line);
}

uint16_t SharedTextFile::Flush() {
    if (state_ == State::Reading) return 0;  // nothing to flush when reading
    if (const uint16_t e = NeedWriting()) return e;
    const uint16_t before = ioResult_;
    ioResult_ = 0;
    WriteBuffer();
    const uint16_t e = ioResult_;
    if (!e) ioResult_ = before;
    return e;
}

}  // namespace screen
