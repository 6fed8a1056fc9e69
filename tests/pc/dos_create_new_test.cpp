/*
 * Checks exclusive creation in a temporary host directory: the first CreateNew succeeds, and a
 * second is refused while the three bytes written in between stay.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc::dos {
namespace {

TEST(DosCreateNew, CreatesOnceAndRefusesAnExistingFile) {
    Machine m(std::make_unique<TestClock>());
    char tmpl[] = "/tmp/dos-createnew-XXXXXX";
    // mkdtemp writes the chosen suffix into tmpl, so it has to be a writable array.
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string name = (dir / "NEW.DAT").string();
    uint16_t h = 0;
    ASSERT_EQ(CreateNew(name, 0, h), Ok);
    uint16_t n = 0;
    ASSERT_EQ(Write(h, "abc", 3, n), Ok);
    ASSERT_EQ(Close(h), Ok);
    EXPECT_EQ(CreateNew(name, 0, h), FileAlreadyExists);
    EXPECT_EQ(std::filesystem::file_size(name), 3u) << "the existing file is left as it was";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pc::dos
