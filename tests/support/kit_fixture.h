// A fresh PC and kit for one test: a test clock, the headless console, the
// kit's start-up steps run, a scratch directory as the current directory,
// and keystrokes fed to the BIOS keyboard as the kit reads them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/device.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/video.h"
#include "support/scripted_keys.h"

namespace kittest {

// BIOS keystrokes of the keys tests press.
inline constexpr uint16_t KeyEnter = 0x1C0D, KeyEsc = 0x011B, KeyBackspace = 0x0E08;
inline constexpr uint16_t KeyLeft = 0x4B00, KeyRight = 0x4D00, KeyHome = 0x4700, KeyEnd = 0x4F00, KeyDel = 0x5300,
                          KeyUp = 0x4800, KeyDown = 0x5000, KeyF1 = 0x3B00;

// Another node holding a file: a child process that opens it with a DOS
// open mode and keeps it open until this object goes.
class HeldByAnotherNode {
public:
    HeldByAnotherNode(const std::string& name, uint8_t mode);
    ~HeldByAnotherNode();
    HeldByAnotherNode(const HeldByAnotherNode&) = delete;
    HeldByAnotherNode& operator=(const HeldByAnotherNode&) = delete;
    bool holding() const { return holding_; }

private:
    pid_t child_ = -1;
    bool holding_ = false;
};

// Does something once, at a moment of the test clock (the host's signal,
// the caller hanging up), wherever the program then is.
class At final : public pc::Device {
public:
    At(pc::Machine& m, int64_t ms, std::function<void()> what) : m_(m), ms_(ms), what_(std::move(what)) {
        m_.AddDevice(this);
    }
    ~At() override { m_.RemoveDevice(this); }
    At(const At&) = delete;
    At& operator=(const At&) = delete;
    void Pump() override {
        if (what_ && m_.NowMs() >= ms_) std::exchange(what_, nullptr)();
    }
    int64_t NextDeadlineMs() const override { return what_ ? ms_ : -1; }

private:
    pc::Machine& m_;
    int64_t ms_;
    std::function<void()> what_;
};

// A device that wants the machine's attention every millisecond, as a
// paced line does while it has output to send: every idle wait returns
// after a millisecond at most.
class WakesEveryMs final : public pc::Device {
public:
    explicit WakesEveryMs(pc::Machine& m) : m_(m) { m_.AddDevice(this); }
    ~WakesEveryMs() override { m_.RemoveDevice(this); }
    WakesEveryMs(const WakesEveryMs&) = delete;
    WakesEveryMs& operator=(const WakesEveryMs&) = delete;
    void Pump() override {}
    int64_t NextDeadlineMs() const override { return m_.NowMs() + 1; }

private:
    pc::Machine& m_;
};

class KitFixture : public ::testing::Test {
protected:
    KitFixture();
    ~KitFixture() override;

    // Text of a screen row (1-based), trailing blanks removed.
    std::string Row(int row) const;
    uint8_t AttrAt(int column, int row) const;
    // Runs `body` as the program's main with the exit chain after it.
    int Run(const std::function<void()>& body);
    std::string ReadFile(const std::string& name) const;
    void WriteFile(const std::string& name, std::string_view bytes) const;

    pc::TestClock* clock = nullptr;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<ScriptedKeys> keys;
    std::filesystem::path dir;

private:
    std::filesystem::path oldCwd_;
};

}  // namespace kittest
