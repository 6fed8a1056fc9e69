/*
 * Exercises RecordFile, which treats a file as a row of fixed-length records, here of five bytes.
 * The tests take a file from Rewrite or Reset through reads, writes and seeks by record number to
 * Close, and compare the bytes on the host. Calls return an error code, so sizes and positions
 * come back through a reference. The last test also opens the file by handle, to see how long its
 * sharing mode holds.
 */
#include "pc/record_file.h"

#include <array>

#include "dos_test_dir.h"

namespace pc::dos::testing {
namespace {

using Record = std::array<char, 5>;
// Copies exactly five characters and no terminator, so s must have at least five.
Record Rec(const char* s) {
    Record r{};
    std::copy(s, s + 5, r.begin());
    return r;
}

using DosRecordFile = DosDir;

TEST_F(DosRecordFile, WritesReadsAndSeeksByRecord) {
    RecordFile f("PEOPLE.DAT", 5);
    ASSERT_EQ(f.Rewrite(), 0);
    for (const char* s : {"alice", "bobby", "carol"}) ASSERT_EQ(f.Write(Rec(s).data()), 0);
    uint32_t n = 0;
    ASSERT_EQ(f.FileSize(n), 0);
    EXPECT_EQ(n, 3u);
    ASSERT_EQ(f.Seek(1), 0);
    Record r{};
    ASSERT_EQ(f.Read(r.data()), 0);
    EXPECT_EQ(r, Rec("bobby"));
    // Positions count from zero, and a read moves on by one: Seek(1) and one Read give 2.
    ASSERT_EQ(f.FilePos(n), 0);
    EXPECT_EQ(n, 2u);
    bool eof = true;
    ASSERT_EQ(f.Eof(eof), 0);
    EXPECT_FALSE(eof);
    // Rewriting in place: back one record and over it; the size stays.
    ASSERT_EQ(f.Seek(n - 1), 0);
    ASSERT_EQ(f.Write(Rec("BOBBY").data()), 0);
    ASSERT_EQ(f.Seek(3), 0);
    ASSERT_EQ(f.Eof(eof), 0);
    EXPECT_TRUE(eof);
    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(Content("PEOPLE.DAT"), "aliceBOBBYcarol");
}

TEST_F(DosRecordFile, ReadingAPartRecordIsAReadPastTheEnd) {
    Put("PART.DAT", "12345678");
    RecordFile f("part.dat", 5);
    ASSERT_EQ(f.Reset(AccessReadWrite), 0);
    uint32_t n = 9;
    ASSERT_EQ(f.FileSize(n), 0);
    // Only whole records count: 8 bytes hold one of five, and the three left over are not a
    // record.
    EXPECT_EQ(n, 1u);
    Record r{};
    EXPECT_EQ(f.Read(r.data()), 0);
    EXPECT_EQ(f.Read(r.data()), ReadPastEnd);
}

TEST_F(DosRecordFile, ReportsErrorsInsteadOfThrowing) {
    RecordFile f("MISSING.DAT", 5);
    EXPECT_EQ(f.Reset(AccessReadWrite), FileNotFound);
    EXPECT_FALSE(f.IsOpen());
    Record r{};
    uint32_t n = 0;
    bool eof = false;
    EXPECT_EQ(f.Read(r.data()), FileNotOpen);
    EXPECT_EQ(f.Write(r.data()), FileNotOpen);
    EXPECT_EQ(f.Seek(0), FileNotOpen);
    EXPECT_EQ(f.FileSize(n), FileNotOpen);
    EXPECT_EQ(f.Eof(eof), FileNotOpen);
    EXPECT_EQ(f.Close(), FileNotOpen);
    EXPECT_EQ(RecordFile("NODIR\\X.DAT", 5).Rewrite(), PathNotFound);
}

TEST_F(DosRecordFile, HoldsTheFileWithTheModeGivenUntilItGoes) {
    Put("HOST.DAT", "0123456789");
    uint16_t h = 0;
    {
        RecordFile f("HOST.DAT", 5);
        ASSERT_EQ(f.Reset(AccessReadWrite | ShareDenyWrite), 0);
        EXPECT_EQ(Open("HOST.DAT", AccessWrite | ShareDenyNone, h), AccessDenied);
        // The move hands the open file over without closing it, so the writer below is still
        // refused.
        RecordFile moved = std::move(f);
        EXPECT_FALSE(f.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        EXPECT_EQ(Open("HOST.DAT", AccessWrite | ShareDenyNone, h), AccessDenied);
    }
    // A deny-all open needs the file free, so it shows that leaving the block closed it.
    ASSERT_EQ(Open("HOST.DAT", AccessReadWrite | ShareDenyAll, h), Ok);
    Close(h);
}

}  // namespace
}  // namespace pc::dos::testing
