#include "pc/memory_line.h"

namespace pc {

std::string MemoryLine::TakeOutput() {
    std::string out;
    out.swap(output_);
    return out;
}

size_t MemoryLine::Receive(uint8_t* out, size_t room) {
    if (!rts_) return 0;  // the caller's modem holds its data while RTS is low
    size_t n = 0;
    while (n < room && !input_.empty()) {
        out[n++] = input_.front();
        input_.pop_front();
    }
    return n;
}

size_t MemoryLine::Send(const uint8_t* data, size_t n) {
    if (!signals.dcd) return n;  // nobody there: the bytes are lost
    if (outputLimit_) n = std::min(n, outputLimit_ > output_.size() ? outputLimit_ - output_.size() : 0);
    output_.append(reinterpret_cast<const char*>(data), n);
    return n;
}

void MemoryLine::SetControl(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    ++controlChanges_;
}

unsigned MemoryLine::TakeBreaks() {
    const unsigned n = breaks_;
    breaks_ = 0;
    return n;
}

}  // namespace pc
