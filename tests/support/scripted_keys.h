// Keystrokes fed to the BIOS keyboard as the kit reads them: what a test
// or a fuzz target types. Free of gtest, so the fuzz targets can use it.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <utility>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace kittest {

// Feeds queued keystrokes into the BIOS buffer as room appears.
class ScriptedKeys final : public pc::Device {
public:
    explicit ScriptedKeys(pc::Machine& m) : m_(m) { m_.AddDevice(this); }
    ~ScriptedKeys() override { m_.RemoveDevice(this); }
    void Pump() override {
        auto& kb = m_.Get<pc::Keyboard>();
        while (!queue_.empty() && kb.Push(queue_.front().first, queue_.front().second)) queue_.pop_front();
    }
    void Key(uint16_t keystroke, uint8_t shift = 0) { queue_.emplace_back(keystroke, shift); }
    void Text(std::string_view s) {
        for (char c : s) Key(static_cast<uint8_t>(c));
    }
    bool Empty() const { return queue_.empty(); }

private:
    pc::Machine& m_;
    std::deque<std::pair<uint16_t, uint8_t>> queue_;
};

}  // namespace kittest
