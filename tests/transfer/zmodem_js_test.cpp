// The door's sender against zmodem.js (the receiver of web terminals), over
// a TCP line: it waits for ZRQINIT, answers once and has no error
// recovery, so a clean stream is all it accepts.
#include <gtest/gtest.h>

#include <random>

#include "peer_harness.h"

namespace transfer {
namespace {

using peer::PeerRun;

std::string Bytes(size_t n, unsigned seed, bool text) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = text ? static_cast<char>("abcdefghij klmnop\r\n"[gen() % 19]) : static_cast<char>(gen());
    return s;
}

bool HaveZmodemJs() {
    return std::filesystem::exists(peer::SourceDir() + "/tests/transfer/zmodemjs/node_modules/zmodem.js");
}

struct ZmodemJsTest : ::testing::Test {
    void SetUp() override {
        if (!HaveZmodemJs()) GTEST_SKIP() << "zmodem.js is not installed (scripts/install-deps)";
    }
    PeerRun run;
};

TEST_F(ZmodemJsTest, FilesOfEachKindArriveByteIdenticalWithTheirTime) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"EMPTY.DAT", ""},
        {"ONEK.DAT", Bytes(1024, 1, false)},
        {"RANDOM.BIN", Bytes(1 << 20, 2, false)},
        {"TEXT.TXT", Bytes(1 << 20, 3, true)},
    };
    int64_t mtime = 1500000000;
    for (const auto& c : cases) run.Put(c.name, c.content, mtime += 1000);
    ASSERT_TRUE(run.Start(peer::ZmodemJs())) << run.error;
    EXPECT_EQ(run.Send("D:\\*.*"), 0);
    EXPECT_EQ(run.WaitReceiver(30), 0) << run.ReceiverLog();
    mtime = 1500000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lower = c.name;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
        ASSERT_TRUE(run.ReceivedExists(lower)) << run.ReceiverLog();
        EXPECT_TRUE(run.Received(lower) == c.content);
        EXPECT_EQ(run.ReceivedMtime(lower), mtime += 1000);
    }
}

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
    run.Put("BIG.BIN", Bytes(2 << 20, 4, false));
    ASSERT_TRUE(run.Start(peer::ZmodemJs({"--abort-after", "100000"}))) << run.error;
    EXPECT_EQ(run.Send("D:\\BIG.BIN"), ZmodemCancelled);
    EXPECT_EQ(run.WaitReceiver(30), 2) << run.ReceiverLog();
}

}  // namespace
}  // namespace transfer
