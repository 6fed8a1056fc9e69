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
    uint8_t key = 0;
    do {
        key = GetKey();
        if (key == KeyBackspace)
            WriteText(std::string{Esc} + "[1D ");
        else if (key == KeyEnter)
            NewLine();
        const Field& colour = Session.lastKeyFromCaller ? hostconfig::callerChatColour : hostconfig::sysopChatColour;
        WriteText(HostConfig.Str(colour) + static_cast<char>(key));
    } while (key != KeyEscape);
    ShowFile(screens + "CHATEND", false);
}

}  // namespace session
