// Writing a host record back: the record and every byte after it land in
// a new file that takes the old one's place, so the host never finds a
// file half old and half new; where no new file can be made, the record
// goes over the old one in place.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <vector>

#include "pc/dos.h"
#include "session/host_records.h"
#include "support/kit_fixture.h"

namespace session {
namespace {

class WriteBack : public kittest::KitFixture {
protected:
    static constexpr size_t Size = HostConfigRecord::Size;
    const std::string oldRecord = std::string(Size, 'o');
    const std::string later = "the second record and more, kept as they are";
    std::vector<uint8_t> newRecord = std::vector<uint8_t>(Size, 'n');

    WriteBack() { WriteFile("MEROVIA.CF0", oldRecord + later); }

    // Writes the new record back; the result and the I/O error.
    std::pair<bool, uint16_t> Write() {
        uint16_t ioError = 0;
        const bool opened = WriteBackRecord("MEROVIA.CF0", newRecord, ioError);
        return {opened, ioError};
    }
    std::string Expected() const { return std::string(newRecord.begin(), newRecord.end()) + later; }
    bool Exists(const char* name) const { return std::filesystem::exists(dir / name); }
};

TEST_F(WriteBack, TheNewFileHoldsTheRecordAndEveryLaterByteAndLeavesNothingBeside) {
    EXPECT_EQ(Write(), std::make_pair(true, uint16_t{0}));
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), Expected());
    EXPECT_FALSE(Exists("MEROVIA.$F0"));
}

TEST_F(WriteBack, ANewFileLeftByAKilledWriteBackIsWrittenOver) {
    WriteFile("MEROVIA.$F0", "half of an earlier try");
    EXPECT_EQ(Write(), std::make_pair(true, uint16_t{0}));
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), Expected());
    EXPECT_FALSE(Exists("MEROVIA.$F0"));
}

TEST_F(WriteBack, AKillAtAnyMomentLeavesTheOldRecordOrTheNewNeverAMix) {
    // A child writes the two records back in turn without end and is
    // killed a varying moment after its first, wherever it then is. A write
    // in place fails this: the kernel ends a write of several pages early
    // for a killed process, and the file keeps the pages written so far.
    const std::vector<uint8_t> a(Size, 'a'), b(Size, 'b');
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> pause(0, 400000);
    for (int round = 0; round < 200; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(progress[0]);
            for (int i = 0;; ++i) {
                uint16_t ioError = 0;
                WriteBackRecord("MEROVIA.CF0", i % 2 ? a : b, ioError);
                const char done = 1;
                if (::write(progress[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(progress[1]);
        char done = 0;
        ASSERT_EQ(::read(progress[0], &done, 1), 1);
        // A moment of varying length, so the kill falls anywhere in the
        // write-backs that follow.
        volatile uint32_t spin = pause(rng);
        while (spin > 0) spin = spin - 1;
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(progress[0]);
        const std::string file = ReadFile("MEROVIA.CF0");
        ASSERT_EQ(file.size(), Size + later.size()) << "round " << round;
        const std::string first = file.substr(0, Size);
        ASSERT_TRUE(first == std::string(Size, 'a') || first == std::string(Size, 'b'))
            << "round " << round << ": a mix of the two records";
        ASSERT_EQ(file.substr(Size), later) << "round " << round;
    }
}

TEST_F(WriteBack, TheFileKeepsItsPermissions) {
    ASSERT_EQ(::chmod((dir / "MEROVIA.CF0").c_str(), 0640), 0);
    Write();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "MEROVIA.CF0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(WriteBack, WhereNoNewFileCanBeMadeTheRecordGoesInPlace) {
    std::filesystem::create_directory(dir / "MEROVIA.$F0");  // the new file's name taken
    EXPECT_EQ(Write(), std::make_pair(true, uint16_t{0}));
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), Expected());
}

TEST_F(WriteBack, ADiskTooFullForTheNewFileStillTakesTheRecordInPlace) {
    // A file size limit in a child stands in for the full disk: the new
    // file cannot grow past the record, the old file's first record can
    // still be written over.
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = Size + later.size() / 2;
        const struct rlimit lim = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const auto [opened, ioError] = Write();
        ::_exit(opened && ioError == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), Expected());
    EXPECT_FALSE(Exists("MEROVIA.$F0"));
}

TEST_F(WriteBack, AFileAnotherNodeHasOpenIsNotWritten) {
    kittest::HeldByAnotherNode other("MEROVIA.CF0", pc::dos::AccessRead | pc::dos::ShareDenyNone);
    ASSERT_TRUE(other.holding());
    EXPECT_FALSE(Write().first);
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), oldRecord + later);
    EXPECT_FALSE(Exists("MEROVIA.$F0"));
}

TEST_F(WriteBack, NamesOfEveryFormGetANewFileInTheSameDirectory) {
    std::filesystem::create_directory(dir / "BBS");
    WriteFile("BBS/MRVDOOR.DA3", oldRecord);
    WriteFile("NOEXT", oldRecord);
    for (const char* name : {"BBS\\MRVDOOR.DA3", "NOEXT"}) {
        SCOPED_TRACE(name);
        uint16_t ioError = 0;
        EXPECT_TRUE(WriteBackRecord(name, newRecord, ioError));
        EXPECT_EQ(ioError, 0);
    }
    EXPECT_EQ(ReadFile("BBS/MRVDOOR.DA3"), std::string(newRecord.begin(), newRecord.end()));
    EXPECT_EQ(ReadFile("NOEXT"), std::string(newRecord.begin(), newRecord.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "BBS"), {}), 1);
}

}  // namespace
}  // namespace session
