// Writing a host record back: over record 0 of the host's own file, in one
// write of the whole record, so a symbolic or hard link keeps reaching the
// record, every later byte stays, and a kill during the write-back leaves
// the old record or the new one, never a mix.
#include <gtest/gtest.h>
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

namespace fs = std::filesystem;

class WriteBack : public kittest::KitFixture {
protected:
    static constexpr size_t Size = HostConfigRecord::Size;
    const std::string oldRecord = std::string(Size, 'o');
    const std::string later = "the second record and more, kept as they are";
    std::vector<uint8_t> newRecord = std::vector<uint8_t>(Size, 'n');

    std::string Expected() const { return std::string(newRecord.begin(), newRecord.end()) + later; }
    // Opens the file as the host does, waiting while someone holds it (at
    // most a few seconds), and reads it whole.
    std::string ReadAsTheHost(const std::string& name) const {
        uint16_t h = 0;
        for (int i = 0; i < 5000; ++i) {
            if (pc::dos::Open(name, pc::dos::AccessRead | pc::dos::ShareDenyWrite, h) == pc::dos::Ok) {
                pc::dos::Close(h);
                break;
            }
            ::usleep(1000);
        }
        return ReadFile(name);
    }
};

// How the host keeps its file: as it is, behind a symbolic link, or with a
// second name (a hard link).
enum class Form { Plain, Symlink, HardLink };

class WriteBackForms : public WriteBack, public ::testing::WithParamInterface<Form> {};

TEST_P(WriteBackForms, TheRecordGoesOverTheFirstOfTheHostsOwnFile) {
    fs::create_directory(dir / "real");
    WriteFile("real/CONFIG.DAT", oldRecord + later);
    ASSERT_EQ(::chmod((dir / "real/CONFIG.DAT").c_str(), 0640), 0);
    if (GetParam() == Form::Symlink) fs::create_symlink("real/CONFIG.DAT", dir / "MEROVIA.CF0");
    else fs::create_hard_link(dir / "real/CONFIG.DAT", dir / "MEROVIA.CF0");
    if (GetParam() == Form::Plain) fs::remove(dir / "real/CONFIG.DAT");

    EXPECT_EQ(WriteBackRecord("MEROVIA.CF0", newRecord), "");
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), Expected());
    if (GetParam() == Form::Symlink) {
        EXPECT_TRUE(fs::is_symlink(dir / "MEROVIA.CF0")) << "still the host's link";
    }
    if (GetParam() != Form::Plain) {
        EXPECT_EQ(ReadFile("real/CONFIG.DAT"), Expected()) << "the host's file itself";
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "MEROVIA.CF0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "nothing left beside it";
}

INSTANTIATE_TEST_SUITE_P(Forms, WriteBackForms, ::testing::Values(Form::Plain, Form::Symlink, Form::HardLink),
                         [](const ::testing::TestParamInfo<Form>& p) {
                             return p.param == Form::Plain ? "Plain" : p.param == Form::Symlink ? "Symlink" : "HardLink";
                         });

TEST_F(WriteBack, AKillAtAnyMomentLeavesTheOldRecordOrTheNewNeverAMix) {
    // A child writes the two records back in turn without end and is
    // killed a varying moment after its first, wherever it then is. A
    // write(2) of the record from the killed process itself would stop
    // between pages and keep the pages written so far.
    WriteFile("MEROVIA.CF0", oldRecord + later);
    const std::vector<uint8_t> a(Size, 'a'), b(Size, 'b');
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> pause(0, 4000);
    for (int round = 0; round < 100; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(progress[0]);
            for (int i = 0;; ++i) {
                WriteBackRecord("MEROVIA.CF0", i % 2 ? a : b);
                const char done = 1;
                if (i == 0 && ::write(progress[1], &done, 1) != 1) ::_exit(1);
            }
        }
        ::close(progress[1]);
        char done = 0;
        ASSERT_EQ(::read(progress[0], &done, 1), 1);
        ::close(progress[0]);
        ::usleep(pause(rng));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        const std::string file = ReadAsTheHost("MEROVIA.CF0");
        ASSERT_EQ(file.size(), Size + later.size()) << "round " << round;
        const std::string first = file.substr(0, Size);
        ASSERT_TRUE(first == std::string(Size, 'a') || first == std::string(Size, 'b'))
            << "round " << round << ": a mix of the two records";
        ASSERT_EQ(file.substr(Size), later) << "round " << round;
    }
}

TEST_F(WriteBack, AFileAnotherNodeHoldsIsWaitedForAboutASecondAndNotWritten) {
    WriteFile("MEROVIA.CF0", oldRecord + later);
    kittest::HeldByAnotherNode other("MEROVIA.CF0", pc::dos::AccessRead | pc::dos::ShareDenyNone);
    ASSERT_TRUE(other.holding());
    const int64_t before = machine->NowMs();
    EXPECT_EQ(WriteBackRecord("MEROVIA.CF0", newRecord),
              "it cannot be opened (DOS error 5: held by another program)");
    const int64_t waited = machine->NowMs() - before;
    EXPECT_GE(waited, 900);
    EXPECT_LE(waited, 1100);
    EXPECT_EQ(ReadFile("MEROVIA.CF0"), oldRecord + later);
}

TEST_F(WriteBack, AFileThatIsNoLongerAFileSaysWhy) {
    fs::create_directory(dir / "MEROVIA.CF0");
    fs::create_symlink("MRVDOOR.DA0", dir / "MRVDOOR.DA0");
    EXPECT_EQ(WriteBackRecord("MEROVIA.CF0", newRecord), "it cannot be opened (DOS error 5: a directory)");
    EXPECT_EQ(WriteBackRecord("MRVDOOR.DA0", newRecord),
              "it cannot be opened (DOS error 5: Too many levels of symbolic links)");
}

}  // namespace
}  // namespace session
