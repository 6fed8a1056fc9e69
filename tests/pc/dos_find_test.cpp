/*
 * Runs the DOS directory search and the clock calls against a scratch drive and a test clock. The
 * fixture fills the drive with names that fit 8.3 and names that do not, then a table of patterns
 * goes through FindFirst and FindNext and each outcome is compared as one string. A second test
 * reads the fields of a found record. The last needs no drive: it builds its own machine around a
 * clock it can move.
 */
#include <vector>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

class DosFind : public DosDir {
protected:
    DosFind() {
        Put("README", "1");
        Put("report.txt", "22");
        Put("Data.Dat", "333");
        Put("X.TX", "");
        Put("LONGFILENAME.TXT", "");  // not an 8.3 name
        Put("a.b.c", "");
        Put(".hidden", "");
        // Put makes the missing parent directory too, so this one line also gives the searches a
        // SUB to find.
        Put("SUB/INNER.TXT", "");
    }

    // Every name a search yields, or the error of the first call.
    std::string Names(const char* pattern, uint8_t attributes) {
        FindRecord f;
        uint16_t e = FindFirst(pattern, attributes, f);
        if (e != Ok) return "error " + std::to_string(e);
        std::string all;
        while (e == Ok) {
            all += (all.empty() ? "" : " ") + f.name;
            e = FindNext(f);
        }
        // Any code but Ok ends the loop, so this tells a search that ran out from one that broke
        // off.
        EXPECT_EQ(e, NoMoreFiles);
        return all;
    }
};

TEST_F(DosFind, MatchesWildcardsInTheDosEightThreeForm) {
    const uint8_t files = AttrReadOnly | AttrArchive;
    struct Case {
        const char* pattern;
        uint8_t attributes;
        const char* expected;
    } cases[] = {
        {"*.*", files, "DATA.DAT README REPORT.TXT X.TX"},
        {"*", files, "README"},  // no extension only
        {"*.TXT", files, "REPORT.TXT"},
        {"r*.*", files, "README REPORT.TXT"},
        {"?.TX", files, "X.TX"},
        {"??.T?", files, "X.TX"},  // "?" matches a blank too
        {"REPORT.TXT", files, "REPORT.TXT"},
        {"REPORT.TXTX", files, "REPORT.TXT"},  // the pattern is cut to 8.3 as well
        {"*.*", files | AttrDirectory, "DATA.DAT README REPORT.TXT SUB X.TX"},
        {"*.*", files | AttrHidden | AttrSystem, "DATA.DAT README REPORT.TXT X.TX"},
        {"SUB\\*.*", AttrDirectory, ". .. INNER.TXT"},
        {"D:\\SUB\\I*", 0, "error 18"},
        {"D:\\SUB\\I*.*", 0, "INNER.TXT"},
        {"NONE.*", files, "error 18"},
        {"*.*", AttrVolume, "error 18"},  // no volume labels
        {"NODIR\\*.*", files, "error 3"},
        {"README\\*.*", files, "error 3"},
    };
    // The strings fix the order as well: names come back sorted, though the fixture put them in
    // another order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Names(c.pattern, c.attributes), c.expected);
    }
}

TEST_F(DosFind, ReportsAttributesSizeAndThePackedLocalModificationTime) {
    ASSERT_TRUE(SetLocalTime("Data.Dat", 1999, 12, 31, 23, 59, 58));
    ::chmod(Host("Data.Dat").c_str(), 0444);
    FindRecord f;
    ASSERT_EQ(FindFirst("DATA.*", AttrReadOnly, f), Ok);
    EXPECT_EQ(f.name, "DATA.DAT");
    EXPECT_EQ(f.size, 3u);
    EXPECT_EQ(f.attribute, AttrReadOnly | AttrArchive);
    // The year counts from 1980, above four bits of month and five of day: 1999 gives 19, and the
    // whole is 10143.
    EXPECT_EQ(f.date, (19 << 9) | (12 << 5) | 31);
    // Seconds are stored halved to fit five bits, so 58 becomes 29.
    EXPECT_EQ(f.time, (23 << 11) | (59 << 5) | 29);
    ASSERT_EQ(FindFirst("SUB", AttrDirectory, f), Ok);
    EXPECT_EQ(f.attribute, AttrDirectory);
    EXPECT_EQ(f.size, 0u);
}

TEST(DosClock, DateAndTimeComeFromTheMachinesClock) {
    auto clock = std::make_unique<TestClock>();
    clock->Set(DateTime{2026, 3, 5, 0, 13, 4, 5, 0});
    // The machine takes ownership of the clock, so a plain pointer is kept for moving it later.
    TestClock* c = clock.get();
    Machine m(std::move(clock));
    DateTime t = GetDateTime();
    EXPECT_EQ(t.year, 2026);
    // The clock was set with day 0; the 4, a Thursday, is worked out from the date.
    EXPECT_EQ(t.dayOfWeek, 4);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.second, 5);
    c->Advance(60 * 1000);
    t = GetDateTime();
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(PackDate(t), (46 << 9) | (3 << 5) | 5);
    EXPECT_EQ(PackDate(DateTime{1970, 1, 1, 4, 0, 0, 0, 0}), (0 << 9) | (1 << 5) | 1);  // before DOS's epoch
}

}  // namespace
}  // namespace pc::dos::testing
