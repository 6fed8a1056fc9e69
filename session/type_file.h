// Alt-T: the sysop names a file on the status bar and it is shown to the
// caller, with More prompts.
#pragma once

namespace session {

void TypeFileCommand();

}  // namespace session
