#include "transfer/send_file.h"

#include <string>

#include "comm/port.h"
#include "pc/dos.h"
#include "screen/files.h"
#include "session/bar_prompt.h"
#include "session/session.h"
#include "transfer/transfer_window.h"
#include "transfer/zmodem_sender.h"

namespace transfer {
namespace {

// What the prompt sends: a file that exists, or a wildcard that names at
// least one (a mask matching nothing would start the caller's receiver
// for nothing).
bool NamesAFile(const std::string& name) {
    if (name.find_first_of("*?") == std::string::npos) return screen::FileExists(name);
    pc::dos::FindRecord found;
    return pc::dos::FindFirst(name.substr(0, MaxFileName), SearchAttributes, found) == pc::dos::Ok;
}

}  // namespace

void SendFileCommand() {
    const std::string name = session::BarFilePrompt("[ ^Enter path & filename of the file to send, Esc=Quit ^]");
    if (!name.empty() && NamesAFile(name)) SendFile(name);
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
