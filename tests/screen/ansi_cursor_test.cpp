// Cursor shapes through the BIOS cursor type, and the local beep.
#include <utility>

#include "ansi_fixture.h"
#include "pc/device.h"

namespace screen::test {
namespace {

// The cursor type as the BIOS data area keeps it: start, end.
std::pair<int, int> BiosCursorType(AnsiFixture& f) {
    // The type is one word, end line in the low byte and start line in the high one, so the start
    // is read from offset + 1.
    return {f.machine.Peek(pc::BiosDataSeg, pc::bda::CursorType + 1), f.machine.Peek(pc::BiosDataSeg, pc::bda::CursorType)};
}

TEST(AnsiCursor, ShapesSetTheBiosCursorType) {
    struct Case {
        char kind;
        int start, end;
    };
    // Start 20h has bit 5 set, which hides the cursor. Lower-case b, h and n give the same lines
    // as their capitals.
    const Case cases[] = {{'B', 0, 7}, {'U', 6, 7}, {'H', 4, 7}, {'N', 0x20, 0},
                          {'b', 0, 7}, {'h', 4, 7}, {'n', 0x20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("shape ") + c.kind);
        AnsiFixture f;
        SetCursorShape(c.start == 0x20 ? 'B' : 'N');  // start from another shape
        SetCursorShape(c.kind);
        EXPECT_EQ(BiosCursorType(f), std::make_pair(c.start, c.end));
        EXPECT_EQ(f.video.cursorStart, c.start);
        EXPECT_EQ(f.video.cursorEnd, c.end);
        EXPECT_EQ(f.video.CursorHidden(), c.start == 0x20);
    }
}

TEST(AnsiCursor, AnUnknownShapeChangesNothing) {
    AnsiFixture f;
    SetCursorShape('H');
    SetCursorShape('X');
    SetCursorShape('\0');
    EXPECT_EQ(BiosCursorType(f), std::make_pair(4, 7));
    EXPECT_EQ(Ansi().cursorShape, 'H');
}

TEST(AnsiCursor, ShowCursorBringsBackTheLastVisibleShape) {
    struct Case {
        const char* what;
        // In "HN" the 'N' hides the cursor but does not replace 'H' as the shape to return to, so
        // ShowCursor gives 4 to 7.
        std::string shapes;  // set in order, then hide and show
        int start, end;
    };
    const Case cases[] = {
        {"none set yet: underline", "", 6, 7},
        {"block", "B", 0, 7},
        {"hiding twice keeps the shape", "HN", 4, 7},
        {"a lower-case letter is remembered", "bh", 4, 7},
        {"an unknown letter is not remembered", "BX", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiFixture f;
        for (const char k : c.shapes) SetCursorShape(k);
        HideCursor();
        EXPECT_TRUE(f.video.CursorHidden());
        ShowCursor();
        EXPECT_EQ(BiosCursorType(f), std::make_pair(c.start, c.end));
    }
}

// Samples the speaker at every safe point, which the delays pass through.
class SpeakerProbe final : public pc::Device {
public:
    // Registers itself with the machine and signs off in the destructor, so a probe must be
    // destroyed before its machine; declaring it after the fixture ensures that.
    explicit SpeakerProbe(pc::Machine& m) : m_(m) { m_.AddDevice(this); }
    ~SpeakerProbe() override { m_.RemoveDevice(this); }
    void Pump() override {
        const std::pair<int64_t, uint16_t> now{m_.NowMs() - start, pc::crt::Get().soundHz};
        // A repeat of the last pair is skipped, so a new entry means that the time or the tone
        // changed, however often Pump runs.
        if (samples.empty() || samples.back() != now) samples.push_back(now);
    }
    int64_t start = 0;
    std::vector<std::pair<int64_t, uint16_t>> samples;  // ms from start, tone

private:
    pc::Machine& m_;
};

// Counts the BIOS beep, which the front-end sounds.
class BellCounter final : public pc::Frontend {
public:
    // The machine takes over the front-end, so the count is kept in the test's own variable,
    // reached by reference.
    explicit BellCounter(int& bells) : bells_(bells) {}
    void Present(const pc::Machine&) override {}
    void Bell() override { ++bells_; }

private:
    int& bells_;
};

TEST(AnsiBeep, PlaysTwoTonesThenSilenceOnTheMachinesClock) {
    AnsiFixture f;
    SpeakerProbe probe(f.machine);
    probe.start = f.machine.NowMs();
    LocalBeep();
    // 400 Hz sounds for 150 ms and 300 Hz for the next 100. The sample at 150 with 400 is taken as
    // the first delay ends, before the tone changes. The final silence comes after the last
    // sample, so it is checked on soundHz instead.
    const std::vector<std::pair<int64_t, uint16_t>> expected{{0, 400}, {150, 400}, {150, 300}, {250, 300}};
    EXPECT_EQ(probe.samples, expected);
    EXPECT_EQ(pc::crt::Get().soundHz, 0);
    EXPECT_EQ(f.machine.NowMs() - probe.start, 250);
}

TEST(AnsiBeep, BelSoundsTheLocalBeepOrTheBiosOne) {
    struct Case {
        const char* what;
        std::string input;
        int64_t toneMs;  // time the local beep took
        int biosBells;
        std::string row1;
    };
    const Case cases[] = {
        {"BEL in text is the local beep", "a\ab", 250, 0, "ab"},
        {"BEL ending a sequence is shown as a local beep", "\033[5\a", 250, 0, "[5"},
        {"BEL right after ESC goes through the console", "\033\a", 0, 1, ""},
        {"two BELs beep twice", "\a\a", 500, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiFixture f;
        int bells = 0;
        f.machine.SetFrontend(std::make_unique<BellCounter>(bells));
        const int64_t start = f.machine.NowMs();
        AnsiWriteStr(c.input);
        // Each local beep holds the writer for its 250 ms, so the clock tells how many were
        // played, while a BIOS beep takes no time and shows only in the count.
        EXPECT_EQ(f.machine.NowMs() - start, c.toneMs);
        EXPECT_EQ(bells, c.biosBells);
        EXPECT_EQ(f.Row(1), c.row1);
        EXPECT_EQ(Ansi().parser.state, Ground);
    }
}

}  // namespace
}  // namespace screen::test
