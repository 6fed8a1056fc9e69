// The door's sender against zmodem.js (the receiver of web terminals), over
// a TCP line: it waits for ZRQINIT, answers once and has no error
// recovery, so a clean stream is all it accepts.
#include <gtest/gtest.h>

#include "peer_harness.h"

namespace transfer {
namespace {

using peer::HaveZmodemJs;
using peer::PeerRun;

struct ZmodemJsTest : ::testing::Test {
    void SetUp() override {
        if (!HaveZmodemJs()) GTEST_SKIP() << "zmodem.js is not installed (scripts/install-deps)";
    }
    PeerRun run;
};

TEST_F(ZmodemJsTest, SkippedFileIsPassedOverAndTheNextOneArrives) {
    run.Put("A.TXT", "first");
    run.Put("B.TXT", "second");
    ASSERT_TRUE(run.Start(peer::ZmodemJs({"--skip", "a.txt"}))) << run.error;
    EXPECT_EQ(run.Send("D:\\*.TXT"), 0);
    EXPECT_EQ(run.WaitReceiver(30), 0) << run.ReceiverLog();
    EXPECT_FALSE(run.ReceivedExists("a.txt"));
    EXPECT_EQ(run.Received("b.txt"), "second");
}

TEST_F(ZmodemJsTest, ReceiverAbortEndsTheSendAsCancelled) {
    run.Put("BIG.BIN", peer::RandomBytes(2 << 20, 4));
    ASSERT_TRUE(run.Start(peer::ZmodemJs({"--abort-after", "100000"}))) << run.error;
    EXPECT_EQ(run.Send("D:\\BIG.BIN"), ZmodemCancelled);
    EXPECT_EQ(run.WaitReceiver(30), 2) << run.ReceiverLog();
}

}  // namespace
}  // namespace transfer
