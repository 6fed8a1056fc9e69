// The telnet layer: what the parser recognises, however the bytes are
// split, and how the line answers and encodes.
#include "host/line_telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/memory_line.h"

namespace host {
namespace {

using namespace telnet;
using namespace std::string_literals;

// Writes each event as text: data bytes as they are, the rest in brackets.
struct Recorder : TelnetActions {
    std::string log;
    void OnData(uint8_t b) override { log += static_cast<char>(b); }
    void OnCommand(uint8_t c) override { log += "[cmd " + std::to_string(c) + "]"; }
    // The verb codes WILL, WONT, DO and DONT are consecutive, 251 to 254, so the difference from
    // WILL indexes the table: DO is 253, which gives entry 2. A verb outside that range would read
    // past the array.
    void OnNegotiation(uint8_t verb, uint8_t option) override {
        static const char* names[] = {"WILL", "WONT", "DO", "DONT"};
        log += std::string("[") + names[verb - WILL] + " " + std::to_string(option) + "]";
    }
    void OnSubnegotiation(uint8_t option, std::string_view data) override {
        log += "[sb " + std::to_string(option) + " " + std::string(data) + "]";
    }
};

// Takes ints so that codes above 127 and zeros can stand in one list. Each is appended as a single
// byte, so a 0 is kept where a C string would end.
std::string Bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// One parser and one recorder serve all the pieces, so whatever the parser has half read must
// survive from one Push to the next. The cuts are ascending offsets: {2, 5} on eight bytes pushes
// 0-1, 2-4 and 5-7.
std::string Parse(const std::string& in, bool binary, const std::vector<size_t>& cuts) {
    TelnetParser p;
    p.SetBinary(binary);
    Recorder r;
    size_t at = 0;
    for (size_t cut : cuts) {
        p.Push(reinterpret_cast<const uint8_t*>(in.data()) + at, cut - at, r);
        at = cut;
    }
    p.Push(reinterpret_cast<const uint8_t*>(in.data()) + at, in.size() - at, r);
    return r.log;
}

// The log is compared without any closing call to the parser. A CR at the very end must therefore
// be delivered as it arrives, and a NUL after it dropped later. A command in between ends that
// wait, so the NUL after CR IAC NOP is data.
TEST(TelnetParser, RecognisesEverySequenceHoweverItIsSplit) {
    const struct {
        const char* what;
        std::string in;
        bool binary;
        std::string expected;
    } cases[] = {
        {"plain data", "hello", false, "hello"},
        {"doubled FFh is one data byte", Bytes({'a', IAC, IAC, 'b'}), false, "a\xFF" "b"},
        {"negotiation", Bytes({IAC, DO, Echo, IAC, WILL, Binary, IAC, WONT, 24, IAC, DONT, 31}), false,
         "[DO 1][WILL 0][WONT 24][DONT 31]"},
        {"commands", Bytes({'x', IAC, NOP, IAC, BRK, IAC, AYT, 'y'}), false, "x[cmd 241][cmd 243][cmd 246]y"},
        {"subnegotiation with a doubled FFh", Bytes({IAC, SB, 24, 0, 'v', 't', IAC, IAC, IAC, SE, 'z'}), false,
         "[sb 24 \x00vt\xFF]z"s},
        {"a subnegotiation cut short by another command",
         Bytes({IAC, SB, 31, 1, 2, IAC, NOP, 'q'}), false, "[sb 31 \x01\x02][cmd 241]q"},
        {"CR NUL is a carriage return", Bytes({'a', '\r', 0, 'b'}), false, "a\rb"},
        {"CR LF stays", "a\r\nb", false, "a\r\nb"},
        {"a lone CR stays", "a\rb\r", false, "a\rb\r"},
        {"CR then a command", Bytes({'\r', IAC, NOP, 0}), false, std::string("\r[cmd 241]") + '\0'},
        {"NUL elsewhere is data", Bytes({0, 'a', 0}), false, std::string("\0a\0", 3)},
        {"in binary CR NUL is two bytes", Bytes({'\r', 0}), true, std::string("\r\0", 2)},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        const std::string expected(t.expected.data(), t.expected.size());
        EXPECT_EQ(Parse(t.in, t.binary, {}), expected);
        for (size_t cut = 1; cut < t.in.size(); ++cut) EXPECT_EQ(Parse(t.in, t.binary, {cut}), expected) << cut;
        // The second cut starts at the first, so some rounds push an empty piece in the middle. An
        // empty Push must change nothing.
        for (size_t a = 1; a < t.in.size(); ++a) {
            for (size_t b = a; b < t.in.size(); ++b) EXPECT_EQ(Parse(t.in, t.binary, {a, b}), expected);
        }
        std::vector<size_t> everyByte;
        // One byte per Push: no sequence may depend on seeing its next byte in the same call.
        for (size_t i = 1; i < t.in.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(Parse(t.in, t.binary, everyByte), expected);
    }
}

struct TelnetLineTest : ::testing::Test {
    TelnetLineTest() {
        auto owned = std::make_unique<pc::MemoryLine>();
        // The raw pointer is taken before the move. The TelnetLine then owns the MemoryLine, so
        // caller is valid only as long as line is.
        caller = owned.get();
        owned->SetControl(true, true);
        line = std::make_unique<TelnetLine>(std::move(owned));
    }
    // What the door's side receives when the caller sends `wire`.
    std::string Deliver(const std::string& wire) {
        caller->Type(wire);
        std::string got;
        uint8_t buf[16];
        // A read that returns 0 ends the loop. The Pump after it gives the line its chance to send
        // answers before the test looks at the caller's output.
        for (size_t n; (n = line->Receive(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
        line->Pump(16);
        return got;
    }
    std::string Sent(const std::string& data) {
        size_t at = 0;
        // Send may take only part of the data, so at moves on by what was taken. The limit of 100
        // tries turns a line that takes nothing into a failed comparison instead of a hang.
        for (int i = 0; i < 100 && at < data.size(); ++i)
            at += line->Send(reinterpret_cast<const uint8_t*>(data.data()) + at, data.size() - at);
        line->Pump(16);
        return caller->TakeOutput();
    }
    pc::MemoryLine* caller = nullptr;
    std::unique_ptr<TelnetLine> line;
};

TEST_F(TelnetLineTest, OffersEchoSuppressGoAheadAndBinaryAtOnce) {
    // No Receive or Pump comes first: the offers are out once the constructor returns. Tests that
    // compare output exactly must therefore take these 15 bytes away beforehand.
    EXPECT_EQ(caller->TakeOutput(), Bytes({IAC, WILL, Echo, IAC, WILL, SuppressGoAhead, IAC, DO, SuppressGoAhead,
                                           IAC, WILL, Binary, IAC, DO, Binary}));
}

// The rows share one line and depend on their order: Echo is agreed, turned off, turned on again,
// then asked for once more in vain. Only a change of state or a refusal earns an answer; if
// confirmations were confirmed, two ends could answer each other for ever.
TEST_F(TelnetLineTest, AnswersRequestsAndNeverConfirmsAConfirmation) {
    caller->TakeOutput();
    const struct {
        const char* what;
        std::string request;
        std::string answer;
    } cases[] = {
        {"agreeing to what we offered gets no answer",
         Bytes({IAC, DO, Echo, IAC, DO, SuppressGoAhead, IAC, WILL, SuppressGoAhead}), ""},
        {"an option we do not do is refused", Bytes({IAC, DO, 24}), Bytes({IAC, WONT, 24})},
        {"an option of theirs we do not want is refused", Bytes({IAC, WILL, 31}), Bytes({IAC, DONT, 31})},
        {"the client must not echo as well", Bytes({IAC, WILL, Echo}), Bytes({IAC, DONT, Echo})},
        {"a refusal of a refused option is not answered", Bytes({IAC, WONT, 31, IAC, DONT, 24}), ""},
        {"turning off what is on is acknowledged", Bytes({IAC, DONT, Echo}), Bytes({IAC, WONT, Echo})},
        {"and asking for it again is agreed", Bytes({IAC, DO, Echo}), Bytes({IAC, WILL, Echo})},
        {"a repeated request is already in force", Bytes({IAC, DO, Echo}), ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        // Negotiation must not leak into the data the door reads.
        EXPECT_EQ(Deliver(t.request), "");
        EXPECT_EQ(caller->TakeOutput(), t.answer);
    }
    EXPECT_TRUE(line->OursEnabled(Echo));
    EXPECT_TRUE(line->TheirsEnabled(SuppressGoAhead));
}

TEST_F(TelnetLineTest, BinaryDecidesWhatCrMeans) {
    caller->TakeOutput();
    // Before the caller agrees: CR NUL in is CR, CR out is CR NUL.
    EXPECT_EQ(Deliver(Bytes({'a', '\r', 0, 'b'})), "a\rb");
    EXPECT_EQ(Sent("x\ry"), Bytes({'x', '\r', 0, 'y'}));
    // DO Binary covers what the door sends and WILL Binary what the caller sends. Both agree to
    // offers made at the start, so no answer follows.
    EXPECT_EQ(Deliver(Bytes({IAC, DO, Binary, IAC, WILL, Binary})), "");
    EXPECT_EQ(caller->TakeOutput(), "");
    EXPECT_EQ(Deliver(Bytes({'a', '\r', 0, 'b'})), std::string("a\r\0b", 4));
    EXPECT_EQ(Sent("x\ry"), "x\ry");
}

TEST_F(TelnetLineTest, FfIsDoubledOutAndUndoubledIn) {
    caller->TakeOutput();
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Binary comes first so that FFh is the only byte that changes on the wire. Without it the CR
    // in the list would go out with a NUL after it. The 256 values become 257 wire bytes.
    EXPECT_EQ(Deliver(Bytes({IAC, DO, Binary, IAC, WILL, Binary})), "");
    std::string wire;
    for (char c : all) {
        wire += c;
        if (c == '\xFF') wire += c;
    }
    EXPECT_EQ(Sent(all), wire);
    EXPECT_EQ(Deliver(wire), all);
}

TEST_F(TelnetLineTest, ABreakFromTheCallerIsABreakOnTheLine) {
    EXPECT_EQ(Deliver(Bytes({'a', IAC, BRK, 'b'})), "ab");
    EXPECT_EQ(line->TakeBreaks(), 1u);
    // Taking the count also clears it, so one break is not reported twice.
    EXPECT_EQ(line->TakeBreaks(), 0u);
}

TEST_F(TelnetLineTest, NeverDeliversMoreThanTheReceiverHasRoomFor) {
    // 102 bytes on the wire hold 101 bytes of data, since the FFh pair counts once. The buffer has
    // exactly the three bytes offered, so one byte too many would be written outside it.
    caller->Type(std::string(100, 'x') + Bytes({IAC, IAC}));
    uint8_t buf[3];
    size_t total = 0;
    for (size_t n; (n = line->Receive(buf, 3)) > 0;) {
        EXPECT_LE(n, 3u);
        total += n;
    }
    EXPECT_EQ(total, 101u);
}

TEST_F(TelnetLineTest, ACallerWhoAsksAndNeverReadsTheAnswersCostsABoundedQueueAndIsStillHeard) {
    // The caller's kernel would take a few answers, then no more.
    caller->TakeOutput();
    caller->SetOutputLimit(64);
    // Nothing takes the output between verbs, so each flood meets the queue the one before left
    // behind. WILL and DO ask for options 5 to 7 and call for refusals; WONT and DONT concern
    // options already off and call for none.
    for (const int verb : {WILL, DO, WONT, DONT}) {
        SCOPED_TRACE(verb);
        std::string flood;
        for (int i = 0; i < 20000; ++i) flood += Bytes({IAC, verb, 5 + i % 3});
        caller->Type(flood + "x");
        uint8_t buf[16];
        std::string got;
        for (int i = 0; i < 10000; ++i) {
            // Receive runs before append copies anything, so buf already holds the new bytes. The
            // flood is 60001 bytes in 10000 rounds: the line must get through just over six a
            // round, even while its answers are stuck.
            got.append(reinterpret_cast<char*>(buf), line->Receive(buf, sizeof buf));
            line->Pump(16);
        }
        EXPECT_LE(line->queued(), TelnetLine::MaxPending + 64);
        EXPECT_EQ(got, "x") << "the key after the flood";
    }
}

TEST_F(TelnetLineTest, ABreakOnTheLineIsATelnetBreak) {
    caller->TakeOutput();
    line->SetBreak(true);
    line->SetBreak(false);
    // Switching the break on and off gives one IAC BRK, not one for each change.
    EXPECT_EQ(caller->TakeOutput(), Bytes({IAC, BRK}));
}

TEST_F(TelnetLineTest, AFullLineHoldsOutputAndDropsCts) {
    caller->TakeOutput();
    // Room for five FFh pairs and half of a sixth.
    caller->SetOutputLimit(11);
    const std::string big(2000, '\xFF');
    size_t taken = 0;
    // Each call offers the same buffer from its start. That does no harm because all its bytes are
    // equal, and only the number taken matters.
    for (int i = 0; i < 10; ++i) taken += line->Send(reinterpret_cast<const uint8_t*>(big.data()), big.size());
    EXPECT_LT(taken, big.size());
    EXPECT_FALSE(line->Signals().cts);
    caller->SetOutputLimit(0);
    line->Pump(16);
    EXPECT_TRUE(line->Signals().cts);
    // Each byte taken must come out as a full pair, so 100 taken would give 200 on the wire. A
    // pair cut in half by the limit must be finished, not dropped or begun again.
    EXPECT_EQ(caller->TakeOutput().size(), taken * 2);
}

}  // namespace
}  // namespace host
