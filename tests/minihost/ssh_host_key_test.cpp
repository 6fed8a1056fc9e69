// The board's SSH host key: made on the first start for the board's eyes
// only, kept afterwards, and never replaced when what is there is unusable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "minihost/ssh_gateway.h"

namespace minihost {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and returns what it writes to standard output. A command that
// can't be started gives an empty string, so callers judge by the text they find in it.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed before the function returns. Empty
// `bytes` still create the file.
void WriteWhole(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A fresh directory for each test holds nothing but what the test puts there, so counting its
// entries shows whether the gateway left anything beside the key.
class SshHostKey : public ::testing::Test {
protected:
    SshHostKey() {
        // An array rather than a literal, because mkdtemp writes the chosen name over the X's.
        char tmpl[] = "/tmp/krv-sshkey-XXXXXX";
        dir = ::mkdtemp(tmpl);
        // A path only: no file is made here, so a test that goes straight to Prepare is a first
        // start.
        key = dir / "ssh_host_key";
    }
    ~SshHostKey() override { fs::remove_all(dir); }

    bool Prepare(std::string& fingerprint, std::string& error) {
        return PrepareSshGateway({key.string()}, fingerprint, error) != nullptr;
    }
    // The `{}` becomes a default-constructed iterator, which is the end of a directory walk.
    // Entries of subdirectories aren't counted.
    size_t Files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir, key;
};

TEST_F(SshHostKey, IsMadeOnTheFirstStartForTheBoardAloneAndKeptAfterwards) {
    std::string fingerprint, error;
    ASSERT_TRUE(Prepare(fingerprint, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask keeps the setuid, setgid and sticky bits as well, so none of them may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Files(), 1u);  // nothing left beside it
    EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << fingerprint;
    // ssh-keygen reads the file on its own, so the reported fingerprint has to belong to the key
    // on disk.
    const std::string shown = Output("ssh-keygen -l -f " + key.string());
    EXPECT_NE(shown.find(fingerprint), std::string::npos) << shown;
    EXPECT_NE(shown.find("(RSA)"), std::string::npos) << shown;

    const std::string made = ReadWhole(key);
    std::string again;
    ASSERT_TRUE(Prepare(again, error)) << error;
    EXPECT_EQ(again, fingerprint);
    // Equal fingerprints alone would miss the same key being written again in another form.
    EXPECT_EQ(ReadWhole(key), made);
}

// What may stand where the key should be; nothing of it is replaced.
struct Unusable {
    const char* name;
    std::function<void(fs::path& key)> make;  // may move the key elsewhere
};

// Test output shows the case's name through this, instead of gtest's dump of the struct's bytes.
void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

class SshHostKeyUnusable : public SshHostKey, public ::testing::WithParamInterface<Unusable> {};

TEST_P(SshHostKeyUnusable, StopsTheStartWithAMessageAndIsLeftAsItWas) {
    // Runs before the state is recorded, since it may change both the directory and the path that
    // Prepare uses.
    GetParam().make(key);
    const bool existed = fs::exists(key);
    const std::string before = existed ? ReadWhole(key) : "";
    const size_t files = Files();
    std::string fingerprint, error;
    EXPECT_FALSE(Prepare(fingerprint, error));
    EXPECT_NE(error.find(key.string()), std::string::npos) << error;
    EXPECT_EQ(fs::exists(key), existed);
    // With the key in a missing directory there is nothing to read. The file count, 0 before and
    // after, then shows that nothing was made.
    if (existed) {
        EXPECT_EQ(ReadWhole(key), before);
    }
    EXPECT_EQ(Files(), files);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SshHostKeyUnusable,
    ::testing::Values(Unusable{"NotAKey", [](fs::path& k) { WriteWhole(k, "not a key\n"); }},
                      Unusable{"Empty", [](fs::path& k) { WriteWhole(k, ""); }},
                      Unusable{"LockedByAPassphrase",
                               [](fs::path& k) {
                                   // ssh-keygen also writes a .pub file, removed here so that the
                                   // locked key stands alone. The `&&` makes the exit code 0 only
                                   // if both commands worked.
                                   ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N secret -f " + k.string() +
                                                          " && rm " + k.string() + ".pub")
                                                             .c_str()),
                                             0);
                               }},
                      Unusable{"ADirectory", [](fs::path& k) { fs::create_directory(k); }},
                      Unusable{"InAMissingDirectory", [](fs::path& k) {
                                   // Assigns to the fixture's own `key`, so Prepare and the checks
                                   // follow the new path. The directory "missing" isn't created.
                                   k = k.parent_path() / "missing" / "ssh_host_key";
                               }}),
    [](const ::testing::TestParamInfo<Unusable>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace minihost
