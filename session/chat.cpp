#include "session/chat.h"

#include <string>

#include "session/host_records.h"
#include "session/input.h"
#include "session/output.h"
#include "session/session.h"
#include "session/show_file.h"

namespace session {

void SysopChat() {
    const std::string screens = HostConfig.Str(hostconfig::screenDir);
    ShowFile(screens + "CHATSTART", false);
    for (;;) {
        const uint8_t key = GetKey();
        // The Esc that ends the chat is not echoed: on both screens it
        // would begin an escape sequence that swallows the start of the
        // closing screen.
        if (key == KeyEscape) break;
        if (key == KeyBackspace)
            WriteText(std::string{Esc} + "[1D ");
        else if (key == KeyEnter)
            NewLine();
        const Field& colour = Session.lastKeyFromCaller ? hostconfig::callerChatColour : hostconfig::sysopChatColour;
        WriteText(HostConfig.Str(colour) + static_cast<char>(key));
    }
    ShowFile(screens + "CHATEND", false);
}

}  // namespace session
