// The board's name prompt over any bytes a caller sends, on a telnet line
// or a raw one (the first byte chooses): the name
// stays a door's user name (printable, at most 30 characters, no blanks at
// either end), and what goes back is echo, erasures and whole telnet
// answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "minihost/name_reader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckName(const std::string& name) {
    Check(name.size() <= minihost::NameLength);
    for (char c : name) Check(c >= 32 && c < 127);
    if (!name.empty()) Check(name.front() != ' ' && name.back() != ' ');
}

// Echoed characters, "\b \b", or IAC with WONT/DONT and an option.
void CheckReply(const std::string& reply) {
    for (size_t i = 0; i < reply.size();) {
        const auto b = static_cast<uint8_t>(reply[i]);
        if (b == minihost::telnet::IAC) {
            Check(i + 2 < reply.size());
            const auto verb = static_cast<uint8_t>(reply[i + 1]);
            Check(verb == minihost::telnet::WONT || verb == minihost::telnet::DONT);
            i += 3;
        } else if (b == '\b') {
            Check(reply.compare(i, 3, "\b \b") == 0);
            i += 3;
        } else {
            Check(b >= 32 && b < 127);
            ++i;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    minihost::NameReader reader(data[0] & 1);
    std::string reply;
    for (size_t i = 1; i < size; ++i) {
        reply.clear();
        const bool done = reader.Feed(data[i], reply) == minihost::NameReader::Status::Done;
        CheckReply(reply);
        CheckName(reader.Name());
        if (done) {
            Check(data[i] == '\r' || data[i] == '\n');
            reader.Clear();
        }
    }
    return 0;
}
