/*
 * Plays the receiving end of a ZMODEM transfer, with settings that make it slow, noisy or
 * uncooperative. Each Step first delivers answers that are due, then moves bytes from the port's
 * output onto a simulated line and feeds them one by one to the wire parser. The parser's events
 * go to OnEvent, which tracks the current file, the position reached and whether data is being
 * discarded after an error, and replies through Send. Nothing moves unless Step is called.
 */
#include "fake_receiver.h"

#include <algorithm>

#include "pc/machine.h"

namespace transfer::testing {

using namespace zmodem;

void FakeReceiver::Send(const std::string& s) {
    // A delay wins over trickling: with both set, an answer arrives late but whole.
    if (answerDelayMs) {
        answers_.emplace_back(pc::Machine::Current().NowMs() + answerDelayMs, s);
    } else if (answerBytesPerStep) {
        onTheWayBack_ += s;
    } else {
        port_->Type(s);
    }
}

void FakeReceiver::Step() {
    // Only the front is tested, so answers keep the order in which they were sent.
    while (!answers_.empty() && answers_.front().first <= pc::Machine::Current().NowMs()) {
        port_->Type(answers_.front().second);
        answers_.pop_front();
    }
    if (!onTheWayBack_.empty()) {
        const size_t n = std::min(answerBytesPerStep, onTheWayBack_.size());
        port_->Type(onTheWayBack_.substr(0, n));
        onTheWayBack_.erase(0, n);
    }
    if (!started_) {
        started_ = true;
        if (spontaneousZrinit && answerZrqinit) Send(Zrinit(flags, bufferSize));
    }
    size_t n = bytesPerStep;
    // A byte rate overrides bytesPerStep. What is due is counted from the start, so rounding does
    // not add up: at 1000 bytes a second, 250 ms in, 250 are due, and with 200 already read n is
    // 50.
    if (bytesPerSecond) {
        const int64_t now = pc::Machine::Current().NowMs();
        if (startMs_ < 0) startMs_ = now;
        const size_t due = static_cast<size_t>((now - startMs_) * bytesPerSecond / 1000);
        n = due > wireOffset_ ? due - wireOffset_ : 0;
    }
    // The line between holds up to `buffered` bytes beyond those read now.
    if (n + buffered > line_.size()) line_ += port_->Take(n + buffered - line_.size());
    // With n 100, buffered 1000 and 300 bytes on the line, up to 800 more were taken; 100 are read
    // now and up to 1000 stay. The test above must be strict, since Take(0) would take everything.
    n = std::min(n, line_.size());
    const int64_t now = pc::Machine::Current().NowMs();
    // Starts once a file has been completed. Both a header received and a repeat sent restart the
    // interval.
    if (zrinitRepeatMs && betweenFiles_ && !finished && now - lastHeaderMs_ >= zrinitRepeatMs) {
        lastHeaderMs_ = now;
        Send(Zrinit(flags, bufferSize));
    }
    for (size_t i = 0; i < n; ++i, ++wireOffset_) {
        char c = line_[i];
        // Offsets count all bytes read since the start, repeats included, so a byte is damaged
        // once and its retransmission gets through unless its own offset is listed.
        if (std::find(corruptAt.begin(), corruptAt.end(), wireOffset_) != corruptAt.end()) c ^= 0x01;
        // The end of its ZFIN's line is not noise.
        if (finished && !overAndOut_ && c != '\r' && c != '\n' && c != '\x8a') {
            // Counts what arrives between the ZFIN and the first 'O' of the sender's closing "OO".
            if (c == 'O') overAndOut_ = true; else ++bytesBeforeOverAndOut;
        }
        if (discarding_) ++discarded;
        // Pushing single bytes lets each event take effect before the next byte is looked at, so
        // discarding_ and finished switch at the exact byte.
        wire.Push(std::string(1, c));
        while (handled_ < wire.events.size()) OnEvent(wire.events[handled_++]);
    }
    line_.erase(0, n);
}

void FakeReceiver::OnEvent(const WireEvent& e) {
    if (cancelled_) return;
    switch (e.kind) {
        case WireEvent::Header:
            // Returns before the header is recorded, as if it had never arrived; the sender has to
            // time out and repeat it.
            if (e.type == ZFIN && lostZfins > 0) {
                --lostZfins;
                return;
            }
            if (e.type == ZFIN && brokenZfins > 0) {
                --brokenZfins;
                Send(Zrinit(flags, bufferSize));
                return;
            }
            headersSeen.push_back(e.type);
            lastHeaderMs_ = pc::Machine::Current().NowMs();
            // When this is off, no header that gets this far is answered, not just ZRQINIT; no
            // file is opened either.
            if (!answerZrqinit) return;
            switch (e.type) {
                case ZRQINIT:
                    ++zrqinits;
                    Send(Zrinit(flags, bufferSize));
                    break;
                case ZFILE:
                    expectInfo_ = true;
                    break;
                case ZDATA:
                    // Data counts again only when the sender restarts exactly at the position
                    // asked for.
                    if (HeaderPosition(e.data) == pos_) discarding_ = false;
                    break;
                case ZEOF:
                    // A ZEOF for another position gets no answer: with pos_ at 2048, one that says
                    // 1024 is ignored.
                    if (!inFile_ || HeaderPosition(e.data) != pos_) return;
                    files.back().complete = true;
                    inFile_ = false;
                    betweenFiles_ = true;
                    // One answer is normal and lateZrinits adds to it, so 2 sends three.
                    for (int i = 0; i <= lateZrinits; ++i) Send(Zrinit(flags, bufferSize));
                    break;
                case ZCRC:
                    crcsAnswered.push_back(HeaderPosition(e.data));
                    // The reply to the ZCRC sent under askCrc; the start position, held back until
                    // then, goes out here.
                    Send(Zrpos(pos_));
                    zrposSent.push_back(pos_);
                    break;
                case ZFIN:
                    if (!answerZfin) return;
                    finished = true;
                    Send(HexHeader(ZFIN, {}));
                    break;
                default:
                    break;
            }
            break;
        case WireEvent::Subpacket:
            if (expectInfo_) {
                expectInfo_ = false;
                ReceivedFile f;
                f.info = e.bytes;
                // Without a NUL the whole subpacket becomes the name.
                f.name = e.bytes.substr(0, e.bytes.find('\0'));
                if (skip && skip(f.name)) {
                    Send(HexHeader(ZSKIP, {}));
                    return;
                }
                files.push_back(f);
                inFile_ = true;
                // With a nonzero start the file counts as partly received, and content holds only
                // the bytes from there on.
                pos_ = startAt;
                if (askCrc) {
                    Send(HexHeader(ZCRC, {}));
                    return;
                }
                Send(Zrpos(pos_));
                zrposSent.push_back(pos_);
                return;
            }
            if (!inFile_ || discarding_) return;
            subpacketSizes.push_back(e.bytes.size());
            ends += static_cast<char>(e.end);
            files.back().content += e.bytes;
            pos_ += static_cast<uint32_t>(e.bytes.size());
            dataTotal_ += static_cast<uint32_t>(e.bytes.size());
            // The total runs across all files, unlike pos_. The subpacket that reaches the limit
            // is stored but not acknowledged; five CAN characters go out instead.
            if (dataTotal_ >= cancelAt) {
                cancelled_ = true;
                Send(std::string(5, '\x18'));
                return;
            }
            // ZCRCW means the sender is waiting, so it is always acknowledged; the ends ZCRCG and
            // ZCRCE get no reply.
            if (e.end == ZCRCW || (e.end == ZCRCQ && ackZcrcq)) Send(HexHeader(ZACK, PositionHeader(pos_)));
            break;
        case WireEvent::BadSubpacket:
            if (!inFile_) return;
            // Only the first error asks for a resend. Further damage in the data being discarded
            // stays silent, or each piece would trigger another restart.
            if (!discarding_) {
                discarding_ = true;
                Send(Zrpos(pos_));
                zrposSent.push_back(pos_);
            }
            break;
        case WireEvent::BadHeader:
            if (inFile_ && !discarding_) {
                discarding_ = true;
                Send(Zrpos(pos_));
                zrposSent.push_back(pos_);
            }
            break;
        case WireEvent::Cancel:
            break;
    }
}

}  // namespace transfer::testing
