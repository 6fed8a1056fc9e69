// -Q keeps the sysop's console quiet: the messages it alone is shown carry
// no bell then.
#include <gtest/gtest.h>

#include "session/host_records.h"
#include "session/session_fixture.h"

namespace session {
namespace {

class QuietConsole : public sessiontest::SessionFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(QuietConsole, TheReportOfAPortThatWillNotOpenRingsOnlyWithoutQ) {
    const bool quiet = GetParam();
    DoorInfoRecord d;
    d.SetNum(doorinfo::localLogin, 0);
    d.SetNum(doorinfo::comPort, 2);  // no UART there
    WriteHostRecords(d);
    std::string console;
    machine->consoleWrite = [&](int, std::string_view bytes) { console.append(bytes); };
    EXPECT_EQ(Start(quiet ? std::vector<std::string>{"-Q"} : std::vector<std::string>{}), 202);
    EXPECT_NE(console.find("Failed to open port..."), std::string::npos) << console;
    EXPECT_EQ(console.find('\a') != std::string::npos, !quiet) << console;
}

INSTANTIATE_TEST_SUITE_P(Table, QuietConsole, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "with_Q" : "without_Q"; });

}  // namespace
}  // namespace session
