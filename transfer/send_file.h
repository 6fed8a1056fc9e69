// The sysop's send-file command (Alt-Z): a file name typed on the status
// bar's rows, sent to the caller by ZMODEM under the progress window. Local
// only: nothing of the prompt or the window reaches the caller.
#pragma once

#include <string_view>

namespace transfer {

// The Alt-Z prompt; an existing file named there is sent.
void SendFileCommand();
// Sends the file or files named (a wildcard sends every match) on the
// caller's line; true when CommStatus was 0 at the end. Nothing happens in
// a local session.
bool SendFile(std::string_view name);

}  // namespace transfer
