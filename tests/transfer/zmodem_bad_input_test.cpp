// Whatever a receiver sends, the send ends in one of its outcomes within
// its time-outs: never a crash, never a hang (the test clock runs only
// while the sender gives its time away, so a hang would not end at all).
#include <gtest/gtest.h>

#include <random>

#include "pc/device.h"
#include "pc/machine.h"
#include "sender_fixture.h"

namespace transfer {
namespace {

using namespace zmodem;
using testing::SenderTest;

constexpr int64_t MinuteMs = 60000;

struct BadInputTest : SenderTest {
    // The receiver's answers replaced by what the test types each step.
    void Answer(std::function<void(int step)> typing) {
        configure = [this, typing](ZmodemSender& s) {
            s.transfer->idleProc = [this, typing](TransferRecord&) {
                receiver.Step();
                typing(++steps);
            };
        };
    }
    int steps = 0;
};

TEST_F(BadInputTest, EndlessGarbageEndsByTimeOut) {
    Put("F.TXT", "x");
    receiver.answerZrqinit = false;
    std::mt19937 gen(7);
    Answer([&](int) {
        std::string junk(64, '\0');
        for (auto& c : junk) c = static_cast<char>(gen() % 0x17 + 0x20);  // never CAN, never ZPAD ZDLE
        port->Type(junk);
    });
    const int64_t start = NowMs();
    EXPECT_EQ(Send("F.TXT"), ZmodemNoReceiver);
    EXPECT_LE(NowMs() - start, 12 * MinuteMs);
}

TEST_F(BadInputTest, TruncatedAndCorruptedHeadersEndByTimeOut) {
    Put("F.TXT", "x");
    receiver.answerZrqinit = false;
    const std::string good = testing::Zrinit();
    Answer([&](int step) {
        std::string h = good.substr(0, static_cast<size_t>(4 + step % 10));  // cut short
        if (step % 3 == 0) {
            h = good;
            h[7] = h[7] == '0' ? '1' : '0';  // wrong CRC
        }
        port->Type(h);
    });
    EXPECT_EQ(Send("F.TXT"), ZmodemNoReceiver);
}

TEST_F(BadInputTest, EndlessZrposToOnePositionIsGivenUp) {
    Put("F.BIN", Pattern(50000));
    receiver.bytesPerStep = 2000;
    Answer([&](int step) {
        if (step > 6 && step % 2 == 0) port->Type(testing::Zrpos(1024));
    });
    const uint16_t status = Send("F.BIN");
    EXPECT_EQ(status, ZmodemTimedOut);
}

TEST_F(BadInputTest, FiveCansAtAnyMomentCancel) {
    for (int at : {1, 3, 5, 8, 12, 20, 40}) {
        SCOPED_TRACE(at);
        receiver = testing::FakeReceiver(*port);
        receiver.bytesPerStep = 1500;
        steps = 0;
        Put("F.BIN", Pattern(30000));
        Answer([&, at](int step) {
            if (step == at) port->Type(std::string(5, '\x18'));
        });
        const uint16_t status = Send("F.BIN");
        // Cancelled, unless the transfer was over before the CANs came.
        EXPECT_TRUE(status == ZmodemCancelled || (status == 0 && receiver.files.size() == 1)) << status;
    }
}

TEST_F(BadInputTest, FourCansDoNotCancel) {
    Put("F.BIN", Pattern(20000));
    receiver.bytesPerStep = 1500;
    Answer([&](int step) {
        if (step == 6) port->Type(std::string(4, '\x18'));
    });
    EXPECT_EQ(Send("F.BIN"), 0);
    EXPECT_EQ(receiver.files.at(0).content, Pattern(20000));
}

TEST_F(BadInputTest, AFileThatShrinksWhileSentEndsCleanly) {
    Put("F.BIN", Pattern(100000));
    receiver.bytesPerStep = 1500;
    Answer([&](int step) {
        if (step == 10) {
            ASSERT_EQ(::truncate(Host("F.BIN").c_str(), 12000), 0);
        }
    });
    EXPECT_EQ(Send("F.BIN"), 0);
    ASSERT_EQ(receiver.files.size(), 1u);
    EXPECT_TRUE(receiver.files[0].complete);
    EXPECT_EQ(receiver.files[0].content, Pattern(100000).substr(0, receiver.files[0].content.size()));
}

TEST_F(BadInputTest, AFileThatVanishesBeforeItIsOpenedCancelsTheSend) {
    Put("F.BIN", "abc");
    configure = [this](ZmodemSender& s) {
        s.transfer->nextFileProc = [this](TransferRecord& r, std::string& name) {
            const bool more = NextFileFromMask(r, name);
            if (more) std::filesystem::remove(Host("F.BIN"));
            return more;
        };
        s.transfer->idleProc = [this](TransferRecord&) { receiver.Step(); };
    };
    EXPECT_EQ(Send("F.BIN"), ZmodemCancelled);
    EXPECT_NE(receiver.wire.text.find(std::string(10, '\x08')), std::string::npos);
}

TEST_F(BadInputTest, AReceiverThatHangsUpEndsTheSendAtOnce) {
    Put("F.BIN", Pattern(20000));
    receiver.bytesPerStep = 1500;
    Answer([&](int step) {
        if (step == 5) {
            port->carrier = false;
            receiver.answerZrqinit = false;
        }
    });
    const int64_t start = NowMs();
    EXPECT_EQ(Send("F.BIN"), ZmodemTimedOut);
    EXPECT_LT(NowMs() - start, 5000);
}

TEST_F(BadInputTest, AReceiverThatHangsUpAtTheEndOfTheFileEndsTheSendAtOnce) {
    Put("F.BIN", Pattern(3000));
    receiver.bytesPerStep = 1500;
    bool cut = false;
    Answer([&](int) {
        // The line goes the moment the end-of-file header has arrived.
        if (!cut && !receiver.headersSeen.empty() && receiver.headersSeen.back() == ZEOF) {
            cut = true;
            port->carrier = false;
            receiver.answerZrqinit = false;
        }
    });
    const int64_t start = NowMs();
    EXPECT_EQ(Send("F.BIN"), ZmodemTimedOut);
    EXPECT_TRUE(cut) << "the end of the file was reached";
    EXPECT_LT(NowMs() - start, 5000);
}

testing::FakePort* stuckPort = nullptr;
// The sysop presses Esc once the caller's line has stopped taking bytes.
bool EscOnceStuck() { return stuckPort && stuckPort->output.size() >= stuckPort->capacity; }

// On the real clock a loop that never sleeps still lets time pass: here
// each service of the machine costs a millisecond, and is counted.
struct BusyClock : pc::Device {
    explicit BusyClock(pc::Machine& m) : machine(m) { machine.AddDevice(this); }
    ~BusyClock() override { machine.RemoveDevice(this); }
    void Pump() override {
        machine.clock().Advance(1);
        ++services;
    }
    pc::Machine& machine;
    int services = 0;
};

// A caller who stopped reading while the data flowed, and whose side still
// sends noise (bad headers the sender answers with ZNAK), with or without
// stray bytes waiting behind them: a header that waits for room in the
// full line must neither keep the sysop's Esc waiting nor spin meanwhile.
TEST_F(BadInputTest, EscWhileAHeaderWaitsForRoomCancelsAtOnce) {
    for (const bool strayBytes : {false, true}) {
        SCOPED_TRACE(strayBytes ? "stray bytes waiting" : "nothing else waiting");
        receiver = testing::FakeReceiver(*port);
        receiver.bytesPerStep = 1500;
        port->Take();
        Put("F.BIN", Pattern(200000));
        std::string badHeader = testing::HexHeader(ZACK, {});
        badHeader[8] = badHeader[8] == '0' ? '1' : '0';
        BusyClock busy(*machine);
        bool stopped = false;
        int64_t stoppedAt = 0;
        int servicesAtStop = 0;
        configure = [&](ZmodemSender& s) {
            stuckPort = port;
            port->abortCheck = EscOnceStuck;
            s.transfer->idleProc = [&](TransferRecord&) {
                if (!stopped) {
                    receiver.Step();
                    stopped = !receiver.files.empty() && receiver.files[0].content.size() > 20000;
                    stoppedAt = NowMs();
                    servicesAtStop = busy.services;
                    return;
                }
                if (port->input.empty()) port->Type(strayBytes ? badHeader + "typed" : badHeader.substr(0, 18));
            };
        };
        EXPECT_EQ(Send("F.BIN"), ZmodemCancelled);
        port->abortCheck = comm::NeverAbort;
        stuckPort = nullptr;
        ASSERT_TRUE(stopped);
        EXPECT_LT(NowMs() - stoppedAt, 2000);
        EXPECT_LT(busy.services - servicesAtStop, 500);
    }
}

// A caller who stops reading just before the end of the file and goes on
// typing: the last of the data never drains, and the wait for it ends by
// its time-out without spinning on the typed bytes it does not read.
TEST_F(BadInputTest, TypingWhileTheEndOfTheFileCannotDrainEndsByTimeOutWithoutSpinning) {
    const std::string content = Pattern(20000);
    Put("F.BIN", content);
    receiver.bytesPerStep = 1500;
    BusyClock busy(*machine);
    bool stopped = false;
    int servicesAtStop = 0;
    int64_t stoppedAt = 0;
    configure = [&](ZmodemSender& s) {
        s.transfer->idleProc = [&](TransferRecord&) {
            if (!stopped) {
                receiver.Step();
                stopped = !receiver.files.empty() && receiver.files[0].content.size() + 2048 >= content.size();
                servicesAtStop = busy.services;
                stoppedAt = NowMs();
                return;
            }
            port->Type("typed");
        };
    };
    EXPECT_EQ(Send("F.BIN"), ZmodemTimedOut);
    ASSERT_TRUE(stopped);
    EXPECT_LT(NowMs() - stoppedAt, 2 * MinuteMs);
    EXPECT_LT(busy.services - servicesAtStop, 20000);
}

// A receiver resuming a file asks for the data from what it has; one that
// claims more than the whole file gets nothing of it, and the send ends.
TEST_F(BadInputTest, ResumeFromAnyPositionSendsOnlyTheRest) {
    const std::string content = Pattern(5000);
    Put("F.BIN", content);
    for (const uint32_t at : {0u, 1000u, 4999u, 5000u, 5001u, 0x7FFFFFFFu, 0x80000400u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(at);
        receiver = testing::FakeReceiver(*port);
        receiver.startAt = at;
        port->Take();
        const uint16_t status = Send("F.BIN");
        ASSERT_EQ(receiver.files.size(), 1u);
        if (at <= content.size()) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(receiver.files[0].complete);
            EXPECT_TRUE(receiver.files[0].content == content.substr(at));
        } else {
            EXPECT_TRUE(status == 0 || status == ZmodemTimedOut) << status;
            EXPECT_EQ(receiver.files[0].content, "");
        }
    }
}

TEST_F(BadInputTest, ZrposBeyondTheEndEndsTheFileThere) {
    Put("F.BIN", Pattern(5000));
    bool asked = false;
    Answer([&](int) {
        if (!asked && !receiver.zrposSent.empty()) {
            asked = true;
            port->Type(testing::Zrpos(1u << 30));
        }
    });
    const uint16_t status = Send("F.BIN");
    EXPECT_TRUE(status == 0 || status == ZmodemTimedOut) << status;
}

}  // namespace
}  // namespace transfer
