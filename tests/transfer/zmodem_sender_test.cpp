#include "transfer/zmodem_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sender_fixture.h"
#include "transfer/unix_time.h"

namespace transfer {
namespace {

using namespace zmodem;
using testing::SenderTest;
using testing::WireEvent;

int CountHeaders(const std::vector<uint8_t>& seen, uint8_t type) {
    return static_cast<int>(std::count(seen.begin(), seen.end(), type));
}

std::vector<WireEvent> Subpackets(const std::vector<WireEvent>& events) {
    std::vector<WireEvent> out;
    for (const auto& e : events)
        if (e.kind == WireEvent::Subpacket) out.push_back(e);
    return out;
}

TEST_F(SenderTest, FilesOfEachSizeArriveWholeWithNameSizeAndTime) {
    for (size_t size : {0u, 1u, 1024u, 1025u, 8192u, 20000u}) {
        SCOPED_TRACE(size);
        receiver = testing::FakeReceiver(*port);
        const std::string content = Pattern(size, static_cast<unsigned>(size));
        Put("Data.Bin", content);
        ASSERT_EQ(Send("D:\\DATA.BIN"), 0);
        ASSERT_EQ(receiver.files.size(), 1u);
        const auto& f = receiver.files[0];
        EXPECT_TRUE(f.complete);
        EXPECT_EQ(f.content, content);
        EXPECT_EQ(f.name, "data.bin");
        // name, zero, size, space, twelve octal digits, zero
        const std::string rest = f.info.substr(f.name.size() + 1);
        const std::string sizeText = std::to_string(size);
        ASSERT_EQ(rest.size(), sizeText.size() + 14);
        EXPECT_EQ(rest.substr(0, sizeText.size()), sizeText);
        EXPECT_EQ(rest[sizeText.size()], ' ');
        EXPECT_EQ(rest.back(), '\0');
        EXPECT_TRUE(receiver.finished);
        EXPECT_EQ(receiver.wire.text.substr(0, 3), "rz\r");
        EXPECT_EQ(receiver.wire.text.substr(receiver.wire.text.size() - 2), "OO");
    }
}

TEST_F(SenderTest, StreamIsOneZdataOfZcrcgSubpacketsEndingZcrceThenZeof) {
    Put("F.TXT", Pattern(5000));
    ASSERT_EQ(Send("F.TXT"), 0);
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZDATA), 1);
    const auto subs = Subpackets(receiver.wire.events);
    ASSERT_EQ(subs.size(), 1u + 5u);  // the file information, then the data
    EXPECT_EQ(subs[0].end, ZCRCW);
    for (size_t i = 1; i + 1 < subs.size(); ++i) {
        EXPECT_EQ(subs[i].end, ZCRCG);
        EXPECT_EQ(subs[i].bytes.size(), 1024u);
        EXPECT_TRUE(subs[i].crc32);
    }
    EXPECT_EQ(subs.back().end, ZCRCE);
    EXPECT_EQ(subs.back().bytes.size(), 5000u - 4096u);
    // ZEOF carries the end position.
    int zeofs = 0;
    for (const auto& e : receiver.wire.events) {
        if (e.kind == WireEvent::Header && e.type == ZEOF) {
            ++zeofs;
            EXPECT_EQ(HeaderPosition(e.data), 5000u);
        }
    }
    EXPECT_GE(zeofs, 1);
}

TEST_F(SenderTest, ReceiverAskingForTheFilesCrcGetsItAndThenTheFile) {
    const std::string content = Pattern(20000);
    Put("F.BIN", content);
    receiver.askCrc = true;
    EXPECT_EQ(Send("F.BIN"), 0);
    ASSERT_EQ(receiver.files.size(), 1u);
    EXPECT_TRUE(receiver.files[0].complete);
    EXPECT_TRUE(receiver.files[0].content == content);
    // The CRC register over the whole file, not inverted.
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : content) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320u : 0);
    }
    EXPECT_EQ(receiver.crcsAnswered, std::vector<uint32_t>{crc});
}

TEST_F(SenderTest, ReceiverWithoutCrc32GetsCrc16Frames) {
    receiver.flags = CANFDX | CANOVIO;
    Put("F.TXT", Pattern(3000));
    ASSERT_EQ(Send("F.TXT"), 0);
    EXPECT_EQ(receiver.files.at(0).content, Pattern(3000));
    int zdatas = 0;
    for (const auto& e : receiver.wire.events) {
        if (e.kind == WireEvent::Header && e.type == ZDATA) {
            ++zdatas;
            EXPECT_EQ(e.form, 'A');
        }
        if (e.kind == WireEvent::Subpacket) {
            EXPECT_FALSE(e.crc32);
        }
    }
    EXPECT_GE(zdatas, 1);
}

TEST_F(SenderTest, ReceiverBufferSizeGetsZcrcwAndAFreshZdataAfterEachZack) {
    receiver.bufferSize = 4096;
    Put("F.TXT", Pattern(10000));
    ASSERT_EQ(Send("F.TXT"), 0);
    EXPECT_EQ(receiver.files.at(0).content, Pattern(10000));
    const auto subs = Subpackets(receiver.wire.events);
    std::string ends;
    for (size_t i = 1; i < subs.size(); ++i) ends += static_cast<char>(subs[i].end);
    EXPECT_EQ(ends, "iiikiiikih");
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZDATA), 3);
}

// After a ZRPOS the blocks are shorter, the more so the more often errors
// came; they grow back as data gets through without one. Each length
// change is given as the length and how far after the first resend it
// starts (within a block).
struct BlockCase {
    const char* name;
    size_t size;
    std::vector<size_t> corruptAt;
    std::vector<std::pair<size_t, size_t>> lengths;
};

class BlockLengthTest : public SenderTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockLengthTest, AfterAnErrorBlocksAreShorterAndGrowBack) {
    const BlockCase& c = GetParam();
    Put("F.BIN", Pattern(c.size));
    receiver.bytesPerStep = 700;
    receiver.corruptAt = c.corruptAt;
    ASSERT_EQ(Send("F.BIN"), 0);
    EXPECT_TRUE(receiver.files.at(0).content == Pattern(c.size));
    EXPECT_EQ(totalErrors, c.corruptAt.size());
    ASSERT_GE(receiver.zrposSent.size(), 2u);
    const size_t resumeAt = receiver.zrposSent[1];
    std::vector<std::pair<size_t, size_t>> lengths;
    size_t at = 0;
    for (size_t i = 0; i + 1 < receiver.subpacketSizes.size(); at += receiver.subpacketSizes[i++]) {
        const size_t n = receiver.subpacketSizes[i];
        if (at >= resumeAt && (lengths.empty() || lengths.back().first != n)) lengths.emplace_back(n, at - resumeAt);
    }
    ASSERT_EQ(lengths.size(), c.lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(lengths[i].first, c.lengths[i].first) << i;
        EXPECT_GE(lengths[i].second, c.lengths[i].second) << i;
        EXPECT_LE(lengths[i].second, c.lengths[i].second + 1024) << i;
    }
}

std::vector<size_t> Every(size_t step, size_t until) {
    std::vector<size_t> at;
    for (size_t i = step; i < until; i += step) at.push_back(i);
    return at;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BlockLengthTest,
    ::testing::Values(
        // A lone error after a long clean run: half length for four blocks.
        BlockCase{"LoneErrorLate", 300000, {160000}, {{512, 0}, {1024, 2048}}},
        // An error soon after the start: errors look frequent until the
        // run without one shows otherwise.
        BlockCase{"ErrorEarly", 200000, {6000}, {{256, 0}, {512, 21846}, {1024, 87382}}},
        // An error every 20000 bytes on the line.
        BlockCase{"ErrorEvery20000", 200000, Every(20000, 220000), {{256, 0}}}),
    [](const ::testing::TestParamInfo<BlockCase>& p) { return std::string(p.param.name); });

TEST_F(SenderTest, TheResendIsFoundWhereverThePurgeCutTheStream) {
    // The line takes fewer bytes a step than the sender writes, a different
    // number in each round, so the purge after the ZRPOS cuts the stream at
    // a different byte: now and then just after a ZDLE, whose escaped byte
    // never comes. rz, reading the garbage, takes the byte after it along.
    Put("F.BIN", Pattern(20000));
    for (size_t step = 200; step < 300; ++step) {
        SCOPED_TRACE(step);
        port->Take();
        receiver = testing::FakeReceiver(*port);
        receiver.wire.canTakesNextByte = true;
        receiver.bytesPerStep = step;
        receiver.corruptAt = {6000};
        ASSERT_EQ(Send("F.BIN"), 0);
        EXPECT_TRUE(receiver.files.at(0).content == Pattern(20000));
        // The first ZRPOS asks for the file, the second for the resend.
        EXPECT_EQ(receiver.zrposSent.size(), 2u);
    }
}

TEST_F(SenderTest, AZrposThatArrivesInPiecesAroundTheEndOfTheDataIsActedOn) {
    // The line holds a few KB, so an error near the end is answered while
    // the last subpacket and ZEOF go out, and the answer comes back a few
    // bytes at a time: part of the ZRPOS is read before the output drains
    // after ZEOF, the rest after. Losing that part would lose the ZRPOS,
    // and the receiver would wait for a resend that never comes.
    Put("F.BIN", Pattern(20000));
    for (size_t at = 10000; at < 12500; at += 23) {
        SCOPED_TRACE(at);
        port->Take();
        receiver = testing::FakeReceiver(*port);
        receiver.bytesPerStep = 300;
        receiver.buffered = 3000;
        receiver.answerBytesPerStep = 3;
        receiver.corruptAt = {at};
        EXPECT_EQ(Send("F.BIN"), 0);
        EXPECT_TRUE(receiver.files.at(0).content == Pattern(20000));
        EXPECT_LE(receiver.zrposSent.size(), 2u);
    }
}

TEST_F(SenderTest, WildcardSendsEveryFileAndASkippedOneIsPassedOver) {
    Put("A.TXT", "first");
    Put("B.TXT", "second");
    Put("C.TXT", "third");
    Put("D.DOC", "not this");
    receiver.skip = [](const std::string& name) { return name == "b.txt"; };
    ASSERT_EQ(Send("D:\\*.TXT"), 0);
    ASSERT_EQ(receiver.files.size(), 2u);
    std::vector<std::string> got;
    for (const auto& f : receiver.files) got.push_back(f.name + "=" + f.content);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a.txt=first", "c.txt=third"}));
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZFILE), 3);
}

TEST_F(SenderTest, MaskMatchingNothingStillSaysHelloAndGoodbye) {
    EXPECT_EQ(Send("D:\\NONE*.TXT"), NoFileMatched);
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZRQINIT), 1);
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZFIN), 1);
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZFILE), 0);
}

TEST_F(SenderTest, ReceiverCancelEndsWithoutAnAbortSequenceBack) {
    Put("F.BIN", Pattern(30000));
    receiver.cancelAt = 8000;
    receiver.bytesPerStep = 1500;
    EXPECT_EQ(Send("F.BIN"), ZmodemCancelled);
    for (const auto& e : receiver.wire.events) EXPECT_NE(e.kind, WireEvent::Cancel);
    EXPECT_FALSE(receiver.files.at(0).complete);
}

bool abortNow = false;
bool AbortWhenAsked() { return abortNow; }

TEST_F(SenderTest, SysopAbortSendsEightCansAndTenBackspaces) {
    Put("F.BIN", Pattern(30000));
    abortNow = false;
    receiver.bytesPerStep = 1500;
    port->abortCheck = AbortWhenAsked;
    configure = [&](ZmodemSender& s) {
        s.transfer->idleProc = [&](TransferRecord& r) {
            receiver.Step();
            if (r.bytesTransferred > 6000) abortNow = true;
        };
    };
    EXPECT_EQ(Send("F.BIN"), ZmodemCancelled);
    abortNow = false;
    const std::string& text = receiver.wire.text;
    EXPECT_NE(text.find(std::string(10, '\x08')), std::string::npos);
    bool sawCancel = false;
    for (const auto& e : receiver.wire.events) sawCancel |= e.kind == WireEvent::Cancel;
    EXPECT_TRUE(sawCancel);
}

TEST_F(SenderTest, SilentReceiverGetsElevenZrqinitsAMinuteApart) {
    receiver.answerZrqinit = false;
    Put("F.TXT", "x");
    const int64_t start = NowMs();
    EXPECT_EQ(Send("F.TXT"), ZmodemNoReceiver);
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZRQINIT), 11);
    const int64_t elapsed = NowMs() - start;
    EXPECT_GE(elapsed, 10 * 60000 + 11 * 55 - 1000);
    EXPECT_LE(elapsed, 11 * 60000 + 5000);
}

TEST_F(SenderTest, OverAndOutOnlyWhenTheReceiverAnswersZfin) {
    receiver.answerZfin = false;
    Put("F.TXT", "x");
    EXPECT_EQ(Send("F.TXT"), 0);
    EXPECT_EQ(receiver.wire.text.find("OO"), std::string::npos);
}

// How the end of a send goes with receivers that answer ZFIN late, lose
// it or never answer it. rz, once it has answered ZFIN, takes anything
// before "OO" for noise and throws the "OO" away with it.
struct FinCase {
    const char* name;
    int lateZrinits;          // ZRINITs more after ZEOF, crossing our ZFIN
    int lostZfins;
    int brokenZfins;
    bool answerZfin;
    int zfins;                // how many reach the receiver
    bool overAndOut;
    int64_t withinMs;         // the whole send, on the test clock
};

struct FinTest : SenderTest, ::testing::WithParamInterface<FinCase> {};

TEST_P(FinTest, ZfinGoesAgainOnlyWhenTheReceiverCannotHaveHadIt) {
    const FinCase& c = GetParam();
    receiver.lateZrinits = c.lateZrinits;
    receiver.lostZfins = c.lostZfins;
    receiver.brokenZfins = c.brokenZfins;
    receiver.answerZfin = c.answerZfin;
    receiver.zrinitRepeatMs = 10000;
    Put("F.TXT", "x");
    const int64_t start = NowMs();
    EXPECT_EQ(Send("F.TXT"), 0);
    EXPECT_LE(NowMs() - start, c.withinMs);
    EXPECT_EQ(CountHeaders(receiver.headersSeen, ZFIN), c.zfins);
    EXPECT_EQ(receiver.wire.text.find("OO") != std::string::npos, c.overAndOut);
    if (c.overAndOut) {
        EXPECT_EQ(receiver.bytesBeforeOverAndOut, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FinTest,
    ::testing::Values(
        FinCase{"Answered", 0, 0, 0, true, 1, true, 1000},
        // rz answers noise after the last file with ZRINIT: these cross
        // our ZFIN and must neither bring another one nor be taken for
        // the answer (no "OO", and rz waits for it).
        FinCase{"ZrinitsCrossingZfin", 3, 0, 0, true, 1, true, 1000},
        // A ZRINIT after the receiver's own time-out: it never had ZFIN.
        FinCase{"ZfinLost", 0, 1, 0, true, 1, true, 11000},
        // A ZRINIT soon after ZFIN and then nothing: ZFIN came broken.
        FinCase{"ZfinBroken", 0, 0, 1, true, 1, true, 3000},
        FinCase{"ZfinNeverAnswered", 0, 0, 0, false, 1 + FinRetryLimit, false, 61000}),
    [](const ::testing::TestParamInfo<FinCase>& p) { return std::string(p.param.name); });

TEST_F(SenderTest, FileWithoutDateSendsNoTimeAndNoFinalZero) {
    Put("F.TXT", "abc");
    configure = [](ZmodemSender& s) {
        s.transfer->prepareReadProc = [](TransferRecord& r) {
            PrepareReading(r);
            r.fileDate = 0;
        };
    };
    ASSERT_EQ(Send("F.TXT"), 0);
    EXPECT_EQ(receiver.files.at(0).info, std::string("f.txt\0" "3", 7));
}

TEST_F(SenderTest, ZfileCarriesTheFileTimeInOctalUnixSeconds) {
    Put("F.TXT", "abc");
    // 2001-09-09 01:46:40 local is 1000000000 with the zone offset 0.
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimes(Host("F.TXT").c_str(), times);
    ASSERT_EQ(Send("F.TXT"), 0);
    const std::string& info = receiver.files.at(0).info;
    EXPECT_EQ(info.substr(info.size() - 13, 12), OctalStr(1000000000));
}

TEST_F(SenderTest, InitRefusesAPortBufferTooSmallForASubpacket) {
    port->ringBuffers = true;  // only looked at by the check
    port->outSize = 2077;
    ZmodemSender* s = nullptr;
    ZmodemInit(s, port);
    EXPECT_EQ(comm::GetCommStatus(), ZmodemPortTooSmall);
    EXPECT_EQ(s, nullptr);
    port->outSize = 2078;
    ZmodemInit(s, port);
    EXPECT_EQ(comm::GetCommStatus(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->transfer->blockLength, 1024);
    EXPECT_EQ(s->transfer->handshakeWait, 1092);
    ZmodemDone(s);
    EXPECT_EQ(s, nullptr);
    port->ringBuffers = false;
}

TEST_F(SenderTest, InitOutOfMemoryLeavesNoSenderAndNothingAllocated) {
    for (int allowed : {0, 1}) {
        comm::FailAllocationsAfter(allowed);
        ZmodemSender* s = nullptr;
        ZmodemInit(s, port);
        comm::FailAllocationsAfter(-1);
        EXPECT_EQ(comm::GetCommStatus() % 10000, comm::OutOfMemory) << allowed;
        EXPECT_EQ(s, nullptr);
    }
}

}  // namespace
}  // namespace transfer
