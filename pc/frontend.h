// The sysop's side of the console: what shows the video buffer and produces
// keystrokes. The terminal front-end and the headless one live in host/.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/device.h"

namespace pc {

class Machine;

class Frontend : public Device {
public:
    // Bring the visible screen up to date with video memory and the cursor.
    virtual void Present(const Machine& m) = 0;
    // Sound the bell (the PC speaker has nothing better to map to).
    virtual void Bell() {}
    // The speaker's tone changed to hz (0: silent), for a front-end that can
    // make something of it.
    virtual void Tone(uint16_t /*hz*/) {}
    // Hand the terminal to a child program and take it back.
    virtual void Suspend() {}
    virtual void Resume() {}
    // The program is ending: leave the terminal showing the last screen.
    virtual void Shutdown(const Machine& /*m*/) {}
    virtual bool IsHeadless() const { return true; }
};

}  // namespace pc
