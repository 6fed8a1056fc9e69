// The sender on lines of different speeds through the scripted receiver,
// the line holding some bytes between the port and the receiver as a relay
// or the kernel would: on a slow line the subpackets ask for answers and no
// more runs ahead of them than the window, so an error costs little
// whatever the line holds; a fast line, and a receiver that does not
// answer, get the data streamed.
#include <gtest/gtest.h>

#include <string>

#include "sender_fixture.h"

namespace transfer {
namespace {

using namespace zmodem;
using testing::SenderTest;

constexpr uint32_t Slow = 11520;  // 115200 bit/s

struct LineCase {
    const char* name;
    uint32_t bytesPerSecond;  // 0: as fast as the sender writes
    bool answers;             // the receiver answers ZCRCQ
    uint32_t answerDelayMs;   // half the round trip
    size_t buffered;          // what the line between holds
    bool windowed;            // the data goes out ZCRCQ to the end
    size_t maxDiscarded;      // what the receiver throws away after the error
};

class LineSpeedTest : public SenderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSpeedTest, AnErrorCostsWhatTheSenderLetsRunAhead) {
    const LineCase& c = GetParam();
    Put("F.BIN", Pattern(100000));
    receiver.bytesPerSecond = c.bytesPerSecond;
    receiver.buffered = c.buffered;
    receiver.ackZcrcq = c.answers;
    receiver.answerDelayMs = c.answerDelayMs;
    receiver.corruptAt = {50000};
    ASSERT_EQ(Send("F.BIN"), 0);
    EXPECT_TRUE(receiver.files.at(0).content == Pattern(100000));
    EXPECT_EQ(totalErrors, 1);
    const std::string& ends = receiver.ends;
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), ZCRCE);
    // The data streams at first; a slow line turns to asking once what the
    // line holds has filled and, answered, keeps asking to the end.
    const size_t firstAsk = ends.find(ZCRCQ);
    if (c.windowed) {
        ASSERT_NE(firstAsk, std::string::npos);
        EXPECT_LT(firstAsk, 48u);
        EXPECT_EQ(ends.find(ZCRCG, firstAsk), std::string::npos);
    } else {
        EXPECT_EQ(ends.substr(ends.size() - 2, 1), std::string(1, ZCRCG));
    }
    EXPECT_LE(receiver.discarded, c.maxDiscarded);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineSpeedTest,
    ::testing::Values(
        // What is on its way after the bad subpacket is the window's worth.
        LineCase{"SlowLine", Slow, true, 0, 20000, true, 5000},
        // A network between: the window grows by what the line carries
        // while an answer comes back.
        LineCase{"SlowLineFarAway", Slow, true, 150, 20000, true, 10000},
        // The window is given up: all the line holds is on its way.
        LineCase{"SlowLineReceiverNeverAnswers", Slow, false, 0, 20000, false, 30000},
        // So slow that giving up takes longer than the port's time-out
        // would allow a held subpacket: the send still completes.
        LineCase{"ModemReceiverNeverAnswers", 90 /* 900 bit/s */, false, 150, 1000, false, 30000},
        LineCase{"FastLine", 0, true, 0, 20000, false, 30000}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace transfer
