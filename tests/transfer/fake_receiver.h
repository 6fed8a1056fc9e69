// A scripted ZMODEM receiver on a FakePort: it takes what the sender
// wrote, a few bytes per step of the sender's loop (the line's speed),
// decodes it and answers the way a receiver does: ZRINIT, ZRPOS for each
// file, ZACK, ZRPOS after a bad subpacket, ZRINIT after ZEOF, ZFIN. Knobs
// make it skip, cancel, stay silent, or see corrupted bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_port.h"
#include "zmodem_wire.h"

namespace transfer::testing {

struct ReceivedFile {
    std::string info;     // the ZFILE subpacket as sent
    std::string name;
    std::string content;
    bool complete = false;
};

class FakeReceiver {
public:
    explicit FakeReceiver(FakePort& port) : port_(&port) {}

    // Called once per step of the sender's loop (its idleProc).
    void Step();

    // --- knobs ---------------------------------------------------------------
    size_t bytesPerStep = 4096;   // how fast the line empties the output
    // Instead, so many bytes a second of the machine's clock: a slow line,
    // whose bytes arrive while the sender sleeps.
    uint32_t bytesPerSecond = 0;
    // What the line between holds (a relay, the kernel's buffers): bytes
    // taken from the port that reach the receiver only after these.
    size_t buffered = 0;
    // And its answers reach the sender so long after they are sent (half
    // a round trip, as over a network); 0: at once.
    uint32_t answerDelayMs = 0;
    // And they reach it so many bytes a step (the return line's speed), so
    // the sender may read a header in pieces; 0: each answer whole.
    size_t answerBytesPerStep = 0;
    bool answerZrqinit = true;    // false: never says anything
    bool spontaneousZrinit = false;
    uint8_t flags = zmodem::CANFDX | zmodem::CANOVIO | zmodem::CANFC32;
    uint16_t bufferSize = 0;
    std::function<bool(const std::string& name)> skip;  // answer ZFILE with ZSKIP
    uint32_t cancelAt = UINT32_MAX;                      // five CANs once this much data arrived
    std::vector<size_t> corruptAt;                       // wire offsets flipped on the way in
    bool answerZfin = true;
    // Like rz, once it has answered ZFIN it takes anything but "OO" for
    // noise: it counts the bytes that came first.
    size_t bytesBeforeOverAndOut = 0;
    int lostZfins = 0;    // so many of the sender's ZFINs lost on the way
    int brokenZfins = 0;  // or arriving broken: a bad header, which rz
                          // answers between files with ZRINIT at once
    // Its own time-out between files: ZRINIT again after so long without
    // a header (rz's 10 s); 0: never.
    uint32_t zrinitRepeatMs = 0;
    int lateZrinits = 0;  // ZRINITs more after ZEOF, as rz sends when noise reaches it
    bool askCrc = false;  // answer ZFILE with ZCRC, and with ZRPOS once the CRC came
    uint32_t startAt = 0;  // the position asked for at the start of a file (a resume)
    bool ackZcrcq = true;  // answer ZCRCQ with ZACK, as rz and zmodem.js do

    // --- what it saw -----------------------------------------------------------
    WireDecoder wire;
    std::vector<ReceivedFile> files;
    std::vector<uint8_t> headersSeen;   // types, in order
    std::vector<uint32_t> zrposSent;
    size_t discarded = 0;                // bytes read while waiting for a resend
    std::vector<size_t> subpacketSizes;  // data subpackets, in order
    std::string ends;                    // and their frame-end letters
    std::vector<uint32_t> crcsAnswered;  // what the sender said to each ZCRC
    int zrqinits = 0;
    bool finished = false;               // got ZFIN and answered

private:
    void Send(const std::string& s);
    void OnEvent(const WireEvent& e);

    FakePort* port_;
    size_t wireOffset_ = 0;
    int64_t startMs_ = -1;
    std::string line_;  // taken from the port, not read yet
    std::deque<std::pair<int64_t, std::string>> answers_;  // due time, bytes
    std::string onTheWayBack_;  // answers still reaching the sender's input
    size_t handled_ = 0;
    bool started_ = false;
    bool inFile_ = false;
    bool expectInfo_ = false;
    bool discarding_ = false;  // after a bad subpacket, until the asked ZDATA
    uint32_t pos_ = 0;
    uint32_t dataTotal_ = 0;
    bool cancelled_ = false;
    bool betweenFiles_ = false;  // said ZRINIT after a file, waits for the next
    int64_t lastHeaderMs_ = 0;
    bool overAndOut_ = false;  // the first 'O' after its ZFIN came
};

}  // namespace transfer::testing
