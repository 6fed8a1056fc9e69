// The watchdog in a remote call: what the caller's line brings to a wait
// and what the warnings send the caller.
#include <gtest/gtest.h>

#include "session/hotkeys_fixture.h"
#include "session/output.h"
#include "session/watchdog.h"

namespace session {
namespace {

using namespace sysoptest;

class RemoteWatchdog : public RemoteSysopFixture {};

TEST_F(RemoteWatchdog, AZeroByteFromTheCallerIsNoKey) {
    // The length is passed because a plain C string would end at the zero byte and lose the 'a'.
    typing->At(AtSecs(1), std::string("\0a", 2));
    uint8_t got = 0;
    EXPECT_EQ(RunCall([&] { got = WaitForKey(); }), 0);
    EXPECT_EQ(got, 'a');
    EXPECT_TRUE(Session.lastKeyFromCaller);
}

TEST_F(RemoteWatchdog, TheCallersBytesNeverReachTheSysopsHotkeys) {
    // A local F1 or Alt-C arrives as 128 plus its scan code, 59 or 46. The same values from the
    // line are plain characters, so they are returned as 187 and 174.
    typing->At(AtSecs(1), "\xBB\xAE");  // the codes of F1 and Alt-C
    std::vector<uint8_t> got;
    EXPECT_EQ(RunCall([&] {
                  got.push_back(WaitForKey());
                  got.push_back(WaitForKey());
              }),
              0);
    EXPECT_EQ(got, (std::vector<uint8_t>{187, 174}));
    EXPECT_FALSE(Bar().barOn);
    EXPECT_EQ(sent, "");
}

TEST_F(RemoteWatchdog, TheInactivityWarningReachesTheCallerInPlace) {
    typing->At(AtSecs(130), "a");
    EXPECT_EQ(RunCall([] { WaitForKey(); }), 0);
    // The text is 38 characters long, so after going up one row and printing, the cursor goes down
    // one and left 38 to where it was.
    EXPECT_EQ(sent, "\x1b[1A\a\aWarning: Inactivity timeout in 60 sec.\x1b[1B\x1b[38D");
}

TEST_F(RemoteWatchdog, InQuietModeOnlyTheCallerHearsTheWarning) {
    typing->At(AtSecs(130), "a");
    EXPECT_EQ(RunCall([] { WaitForKey(); }, {"-Q"}), 0);
    EXPECT_NE(sent.find("\a\a"), std::string::npos);
    EXPECT_TRUE(sound->Starts(400).empty());
}

TEST_F(RemoteWatchdog, TheTwoMinuteWarningAndTheExpiryReachTheCaller) {
    EXPECT_EQ(RunCall([] {
                  // Two minutes left already meets the warning's condition, so it is sent in the
                  // wait's first pass.
                  Session.timeLimit = 2;  // the sysop cut the call short
                  WaitForKey();
              }),
              0);
    const std::string warning = "\x1b[1A\a\aWarning: Less then 2 minutes remaining for this call.\x1b[1B\x1b[53D";
    EXPECT_EQ(sent.substr(0, warning.size()), warning) << "the warning is shown first, at once";
    EXPECT_NE(sent.find("\x1b[0;37;40m\r\nYour time limit has expired, please call back tomorrow."),
              std::string::npos)
        << sent;
    EXPECT_GE(Elapsed(), 120'000);
}

}  // namespace
}  // namespace session
