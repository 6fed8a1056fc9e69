// The relay between a caller's SSH channel and the board's end of the
// caller stream: bytes as they are both ways, each direction held back by
// the far side's pace (the channel's window towards the caller, the
// stream's buffer towards the board), asleep in poll in between.
#pragma once

#include <libssh/libssh.h>

namespace minihost {

enum class RelayEnd {
    BoardDone,   // the board closed the stream: the call is over
    CallerGone,  // the caller closed the channel or the connection
};

// Runs until one side ends. `event` already polls `session`; `stream` is
// the gateway's end of the caller stream.
RelayEnd RelayCaller(ssh_session session, ssh_channel channel, ssh_event event, int stream);

}  // namespace minihost
