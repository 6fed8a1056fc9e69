/*
 * Pins down how lookups, puts and the child's block share one copy of the environment that is made
 * on demand. Until the first PutEnv, GetEnv reads the live entries of pc::Environment and the
 * block is empty. That first call copies the entries, whatever its text is, and from then on
 * lookups and the block use the copy alone. The functions take no machine argument, yet the copy
 * goes with the machine, as the last test shows.
 */
#include "shell/environment.h"

#include <gtest/gtest.h>

#include "pc/environment.h"
#include "pc/machine.h"

namespace shell {
namespace {

class EnvironmentCopyTest : public ::testing::Test {
protected:
    // These three strings are the baseline for the order and size checks. The mixed-case Prompt
    // tells a string that was merely copied from one PutEnv wrote, whose name is in capitals.
    EnvironmentCopyTest() : machine(std::make_unique<pc::TestClock>(0)) {
        machine.Get<pc::Environment>().entries = {"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM", "Prompt=$p$g"};
    }
    std::vector<std::string>& Process() { return machine.Get<pc::Environment>().entries; }
    pc::Machine machine;
};

TEST_F(EnvironmentCopyTest, LookupsReadTheProgramsEnvironmentUntilTheFirstPut) {
    EXPECT_FALSE(EnvironmentCopyExists());
    EXPECT_EQ(GetEnv("comspec"), "C:\\COMMAND.COM");
    Process().push_back("LATE=yes");  // no copy yet: seen at once
    EXPECT_EQ(GetEnv("LATE"), "yes");
    EXPECT_EQ(GetEnv("MISSING"), "");
    EXPECT_TRUE(EnvironmentBlock().empty());
}

TEST_F(EnvironmentCopyTest, TheFirstPutCopiesEveryStringInOrder) {
    PutEnv("TEMP=C:\\TMP");
    ASSERT_TRUE(EnvironmentCopyExists());
    EXPECT_EQ(EnvironmentBlock(),
              (std::vector<std::string>{"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM", "Prompt=$p$g", "TEMP=C:\\TMP"}));
    Process().push_back("LATE=yes");  // the copy no longer follows the program's environment
    EXPECT_EQ(GetEnv("LATE"), "");
}

TEST_F(EnvironmentCopyTest, AnEntryWithoutAnEqualsSignChangesNothingButMakesTheCopy) {
    PutEnv("PATH");
    EXPECT_TRUE(EnvironmentCopyExists());
    EXPECT_EQ(GetEnv("PATH"), "C:\\DOS");
    EXPECT_EQ(EnvironmentBlock().size(), 3u);
}

TEST_F(EnvironmentCopyTest, TheNameIsStoredUpperCasedAndMatchedWithoutRegardToCase) {
    PutEnv("MyVar=Mixed Case=kept");
    // Only the first equals sign splits name from value, so the value keeps both its case and its
    // own equals sign.
    EXPECT_EQ(EnvironmentBlock().back(), "MYVAR=Mixed Case=kept");
    EXPECT_EQ(GetEnv("myvar"), "Mixed Case=kept");
}

TEST_F(EnvironmentCopyTest, ReplacingKeepsTheVariablesPlace) {
    PutEnv("prompt=Type EXIT$_$p$g");
    EXPECT_EQ(EnvironmentBlock(),
              (std::vector<std::string>{"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM", "PROMPT=Type EXIT$_$p$g"}));
}

TEST_F(EnvironmentCopyTest, AnEmptyValueRemovesTheVariableFromTheChildsBlock) {
    PutEnv("PROMPT=");
    EXPECT_EQ(GetEnv("PROMPT"), "");
    EXPECT_EQ(EnvironmentBlock(), (std::vector<std::string>{"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM"}));
    // Set again, it no longer exists, so it goes to the end.
    PutEnv("PROMPT=$g");
    EXPECT_EQ(EnvironmentBlock().back(), "PROMPT=$g");
    // Removing what is not there adds nothing.
    PutEnv("NOTSET=");
    EXPECT_EQ(EnvironmentBlock().size(), 3u);
}

TEST_F(EnvironmentCopyTest, ANameIsNotMatchedByAVariableItOnlyBegins) {
    PutEnv("PATHEXT=.COM");
    // PAT begins both PATH and PATHEXT, so a comparison that stopped at the end of the shorter
    // name would overwrite or return the wrong variable.
    PutEnv("PAT=x");
    EXPECT_EQ(GetEnv("PATH"), "C:\\DOS");
    EXPECT_EQ(GetEnv("PAT"), "x");
}

TEST_F(EnvironmentCopyTest, EveryMachineStartsWithoutACopy) {
    PutEnv("A=1");
    // Built while the fixture's machine, which has a copy by now, is still alive.
    pc::Machine fresh(std::make_unique<pc::TestClock>(0));
    EXPECT_FALSE(EnvironmentCopyExists());
}

}  // namespace
}  // namespace shell
