// The door's sender against lrzsz's rz, a real receiver, over a TCP line:
// recovery, skips, telnet, the sysop's abort. Files of each kind go to both
// receivers in zmodem_receivers_test.cpp.
#include <gtest/gtest.h>

#include "peer_harness.h"
#include "session/session.h"
#include "transfer/send_file.h"

namespace transfer {
namespace {

using peer::PeerRun;
using peer::RandomBytes;
using peer::Text;

struct RzTest : ::testing::Test {
    PeerRun run;
};

TEST_F(RzTest, SendFileWithAWildcardSendsEveryMatchUnderTheWindow) {
    run.Put("ONE.TXT", Text(3000), 1500001000);
    run.Put("TWO.TXT", Text(70000), 1500002000);
    run.Put("SKIP.DOC", "not this one");
    ASSERT_TRUE(run.Start(peer::Rz())) << run.error;
    session::Session.localMode = false;
    session::callerPort = run.port;
    EXPECT_TRUE(SendFile("D:\\*.TXT"));
    session::callerPort = nullptr;
    session::Session.localMode = true;
    EXPECT_EQ(run.WaitReceiver(30), 0) << run.ReceiverLog();
    EXPECT_EQ(run.Received("one.txt"), Text(3000));
    EXPECT_EQ(run.Received("two.txt"), Text(70000));
    EXPECT_EQ(run.ReceivedMtime("two.txt"), 1500002000);
    EXPECT_FALSE(run.ReceivedExists("skip.doc"));
}

TEST_F(RzTest, NoisyLineRecoversThroughZrposAndTheFileArrivesWhole) {
    const std::string content = RandomBytes(200000, 3);
    run.Put("NOISY.BIN", content);
    ASSERT_TRUE(run.Start(peer::Relay({"--corrupt", "40000"}, {"rz", "-y", "-q"}))) << run.error;
    EXPECT_EQ(run.Send("D:\\NOISY.BIN"), 0);
    EXPECT_EQ(run.WaitReceiver(60), 0) << run.ReceiverLog();
    EXPECT_TRUE(run.Received("noisy.bin") == content);
    EXPECT_GT(run.totalErrors, 0);
}

TEST_F(RzTest, DataThatReadsAsAHeaderSevenBitsWideDoesNotEndRzAfterALineError) {
    // After a bad subpacket rz looks for the next header with the high
    // bits stripped: AAh 98h 43h reads as ZPAD ZDLE 'C', and a frame end
    // among the "header's" bytes makes rz give the file up. Such data
    // sits at the end of every subpacket after the first error.
    std::string content = RandomBytes(120000, 5);
    for (size_t end = 41 * 1024; end < content.size(); end += 1024) content.replace(end - 3, 3, "\xAA\x98\x43");
    run.Put("HDR.BIN", content);
    ASSERT_TRUE(run.Start(peer::Relay({"--corrupt", "40000"}, {"rz", "-y", "-q"}))) << run.error;
    EXPECT_EQ(run.Send("D:\\HDR.BIN"), 0);
    EXPECT_EQ(run.WaitReceiver(60), 0) << run.ReceiverLog();
    EXPECT_TRUE(run.Received("hdr.bin") == content);
}

TEST_F(RzTest, TelnetLineDoublesFFAndTheFileArrivesWhole) {
    const std::string content = std::string(5000, '\xFF') + RandomBytes(100000, 4);
    run.Put("FFS.BIN", content);
    ASSERT_TRUE(run.Start(peer::Relay({"--telnet"}, {"rz", "-y", "-q"}), {.telnet = true})) << run.error;
    EXPECT_EQ(run.Send("D:\\FFS.BIN"), 0);
    EXPECT_EQ(run.WaitReceiver(30), 0) << run.ReceiverLog();
    EXPECT_TRUE(run.Received("ffs.bin") == content);
}

TEST_F(RzTest, ExistingFileThatRzRefusesIsSkippedAndTheRestArrive) {
    // rz without -y skips a file it already has.
    run.Put("HAVE.TXT", "new content");
    run.Put("NEW.TXT", "fresh");
    std::ofstream(run.dst + "/have.txt") << "old content";
    ASSERT_TRUE(run.Start({"socat", "TCP:127.0.0.1:{PORT}", "EXEC:rz -q"})) << run.error;
    EXPECT_EQ(run.Send("D:\\*.TXT"), 0);
    run.WaitReceiver(30);
    EXPECT_EQ(run.Received("have.txt"), "old content");
    EXPECT_EQ(run.Received("new.txt"), "fresh");
}

bool escNow = false;
bool EscAfterAWhile() { return escNow; }

// The sysop's Esc over a link paced to 115200 bit/s, the door's own line
// paced too or not: either way the receiver stops soon after, having been
// sent little more than the window showed.
class RzAbortTest : public RzTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RzAbortTest, SysopAbortCancelsRzSoonAfterAndEndsWithCancelled) {
    run.Put("BIG.BIN", RandomBytes(4 << 20, 5));
    ASSERT_TRUE(run.Start(peer::SlowLink(115200, {}, {"rz", "-y", "-q"}), {.paced = GetParam()})) << run.error;
    escNow = false;
    uint32_t shownAtEsc = 0;
    const uint16_t status = run.Send("D:\\BIG.BIN", EscAfterAWhile, [&](TransferRecord& r, bool, bool) {
        if (!escNow && BytesTransferredNow(r) > 20000) {
            escNow = true;
            shownAtEsc = BytesTransferredNow(r);
        }
    });
    EXPECT_EQ(status, ZmodemCancelled);
    // rz ends by itself and reports the cancel: it found the abort
    // sequence behind a few KB, not behind all that the kernel took.
    const int rz = run.WaitReceiver(20);
    EXPECT_NE(rz, -1);
    EXPECT_NE(rz, 0);
    EXPECT_LT(shownAtEsc, 64u << 10);
}

INSTANTIATE_TEST_SUITE_P(Lines, RzAbortTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "DoorPaced" : "DoorUnpaced"; });

}  // namespace
}  // namespace transfer
