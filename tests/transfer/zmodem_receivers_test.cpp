// Files of every kind, through a wildcard, to each real receiver over a TCP
// line: lrzsz's rz and zmodem.js (the receiver of web terminals).
#include <gtest/gtest.h>

#include "peer_harness.h"

namespace transfer {
namespace {

// One receiver to test against: argv gives the command that starts it, and installed tells whether
// it can run here.
struct Receiver {
    const char* name;
    std::vector<std::string> (*argv)();
    bool (*installed)();
};

struct ReceiverTest : ::testing::TestWithParam<Receiver> {
    void SetUp() override {
        // A receiver that is absent skips the test instead of failing it.
        if (!GetParam().installed()) GTEST_SKIP() << GetParam().name << " is not installed (scripts/install-deps)";
    }
    peer::PeerRun run;
};

TEST_P(ReceiverTest, FilesOfEachKindArriveByteIdenticalWithTheirTime) {
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"EMPTY.DAT", ""},
        {"ONEK.DAT", peer::RandomBytes(1024, 1)},
        {"RANDOM.BIN", peer::RandomBytes(1 << 20, 2)},
        {"TEXT.TXT", peer::Text(1 << 20)},
    };
    // Each file gets its own time, from 1500001000 for the first to 1500004000 for the last. They
    // are even because DOS times count in steps of two seconds.
    int64_t mtime = 1500000000;
    for (const auto& c : cases) run.Put(c.name, c.content, mtime += 1000);
    ASSERT_TRUE(run.Start(GetParam().argv())) << run.error;
    EXPECT_EQ(run.Send("D:\\*.*"), 0);
    EXPECT_EQ(run.WaitReceiver(30), 0) << run.ReceiverLog();
    // Starts the count again, so the second loop must go through the cases in the same order.
    mtime = 1500000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lower = c.name;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
        ASSERT_TRUE(run.ReceivedExists(lower)) << run.ReceiverLog();
        // A plain comparison, so that a mismatch does not print a megabyte of data.
        EXPECT_TRUE(run.Received(lower) == c.content);
        EXPECT_EQ(run.ReceivedMtime(lower), mtime += 1000);
    }
}

// The name becomes part of the test's name, where only letters, digits and underscores are
// allowed.
INSTANTIATE_TEST_SUITE_P(Receivers, ReceiverTest,
                         ::testing::Values(Receiver{"Rz", peer::Rz, [] { return true; }},
                                           Receiver{"ZmodemJs", [] { return peer::ZmodemJs(); }, peer::HaveZmodemJs}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace transfer
