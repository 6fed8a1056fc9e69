#include "transfer/send_file.h"

#include <string>

#include "comm/port.h"
#include "screen/files.h"
#include "session/bar_prompt.h"
#include "session/session.h"
#include "transfer/transfer_window.h"
#include "transfer/zmodem_sender.h"

namespace transfer {

void SendFileCommand() {
    const std::string name = session::BarFilePrompt("[ ^Enter path & filename of the file to send, Esc=Quit ^]");
    if (!name.empty() && screen::FileExists(name)) SendFile(name);
}

bool SendFile(std::string_view name) {
    name = name.substr(0, MaxFileName);
    if (session::Session.localMode || !session::callerPort) return false;
    comm::ComPort* port = session::callerPort;
    ZmodemSender* sender = nullptr;
    ZmodemInit(sender, port);
    if (comm::GetCommStatus() != 0 || !sender) return false;
    Window().transferTitle = "DownLoading";
    // The Esc check is the send's alone: later waits on the line must not
    // read and drop the sysop's keys.
    const comm::AbortCheck previous = port->abortCheck;
    comm::SetAbortCheck(port, EscPressed);
    SetStatusProc(*sender->transfer, TransferWindowStatus);
    SetFileMask(*sender->transfer, name);
    ZmodemSend(*sender);
    const uint16_t status = comm::GetCommStatus();
    ZmodemDone(sender);
    comm::SetAbortCheck(port, previous);
    return status == 0;
}

}  // namespace transfer
