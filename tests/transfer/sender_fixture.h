// A ZMODEM send from files in a scratch drive D: to the scripted receiver,
// over the fake port, on the test clock.
#pragma once

#include <string>

#include "comm/port.h"
#include "dos_dir.h"
#include "fake_port.h"
#include "fake_receiver.h"
#include "transfer/zmodem_sender.h"

namespace transfer::testing {

struct SenderTest : DosDir {
    SenderTest() : port(InstallFakePort()), receiver(*port) {}

    // Runs ZmodemSend on the mask; returns CommStatus afterwards.
    uint16_t Send(const std::string& mask) {
        ZmodemSender* s = nullptr;
        ZmodemInit(s, port);
        EXPECT_NE(s, nullptr);
        if (!s) return comm::GetCommStatus();
        SetFileMask(*s->transfer, mask);
        s->transfer->idleProc = [this](TransferRecord&) { receiver.Step(); };
        if (configure) configure(*s);
        ZmodemSend(*s);
        const uint16_t status = comm::GetCommStatus();
        totalErrors = s->transfer->totalErrors;
        ZmodemDone(s);
        // What was still queued reaches the receiver after the send.
        receiver.Step();
        return status;
    }

    int64_t NowMs() { return machine->NowMs(); }

    FakePort* port;
    FakeReceiver receiver;
    std::function<void(ZmodemSender&)> configure;
    uint16_t totalErrors = 0;
};

}  // namespace transfer::testing
