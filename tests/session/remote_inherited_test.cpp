// A remote session over a socket the host hands over (DOOR_COM1=fd:N): the
// host keeps its own copy of the descriptor, and what the door leaves
// behind when it ends decides whether the host still has its caller.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "comm/port.h"
#include "host/line_fd.h"
#include "pc/com_ports.h"
#include "pc/runtime.h"
#include "session/host_records.h"
#include "session/output.h"
#include "session/session.h"
#include "session/session_fixture.h"
#include "session/startup.h"

namespace session {
namespace {

namespace di = doorinfo;

class InheritedSocket : public sessiontest::SessionFixture {
protected:
    InheritedSocket() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        machine->consoleWrite = [this](int, std::string_view bytes) { console.append(bytes); };
        Session.carrierCheck = true;  // as the kit's start-up leaves it
        DoorInfoRecord d;
        d.SetNum(di::localLogin, 0);
        d.SetNum(di::comPort, 1);
        d.SetNum(di::minutesRemaining, 30);
        WriteHostRecords(d);
        hostFlags = ::fcntl(host(), F_GETFL);
        // The door gets its own copy, as a child process inherits one.
        pc::PortSpec spec;
        spec.base = 0x3F8;
        spec.irq = 4;
        EXPECT_EQ(machine->Get<pc::ComPorts>().Attach(
                      spec, std::make_unique<host::FdLine>(::dup(host()), machine->clock())),
                  "");
    }
    ~InheritedSocket() override {
        ::close(sv[0]);
        ::close(sv[1]);
    }
    int host() const { return sv[0]; }
    int caller() const { return sv[1]; }

    // The door runs `body` and ends; then its machine's ports go, as when
    // the door's process exits.
    int RunDoor(const std::function<void()>& body) {
        const int code = Run([&] {
            KitStart();
            body();
        });
        machine->Get<pc::ComPorts>().uarts[0].reset();
        return code;
    }

    // Everything the caller can read within a moment; eof set when the
    // connection was ended.
    std::string CallerReads(bool& eof) {
        std::string got;
        eof = false;
        char buf[4096];
        pollfd p{caller(), POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(caller(), buf, sizeof buf);
            if (n <= 0) {
                eof = true;
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    int sv[2] = {-1, -1};
    int hostFlags = -1;  // the host's descriptor as it handed it over
    std::string console;
};

TEST_F(InheritedSocket, AfterANormalEndTheHostStillReachesTheCaller) {
    EXPECT_EQ(RunDoor([] { WriteText("bye from the door\r\n"); }), 0) << console;
    const char back[] = "back at the board\r\n";
    ASSERT_EQ(::write(host(), back, sizeof back - 1), static_cast<ssize_t>(sizeof back - 1));
    bool eof = false;
    EXPECT_EQ(CallerReads(eof), std::string("bye from the door\r\n") + back);
    EXPECT_FALSE(eof);
}

// The same line closed with DropOnClose still set (what the open clears):
// the close drops DTR, and a door ending with DTR down has hung its caller
// up, even though the door's end leaves no time for the line to see DTR
// low for long.
TEST_F(InheritedSocket, ADoorEndingWithDtrDroppedByTheCloseHangsTheCallerUp) {
    EXPECT_EQ(RunDoor([] { comm::SetPortOptions(callerPort, comm::DropOnClose); }), 0);
    bool eof = false;
    CallerReads(eof);
    EXPECT_TRUE(eof) << "the caller is still connected after the door dropped DTR and ended";
}

// The line makes its descriptor non-blocking, and that flag belongs to the
// open file description the host shares: after the door a host that reads
// its caller with blocking reads must find it as it handed it over.
TEST_F(InheritedSocket, TheHostsDescriptorIsLeftAsTheHostHandedItOver) {
    EXPECT_EQ(RunDoor([] {}), 0);
    EXPECT_EQ(::fcntl(host(), F_GETFL), hostFlags) << "O_NONBLOCK left set on the host's socket";
}

}  // namespace
}  // namespace session
