// A whole run of the door for the targets that fuzz what it is started
// with: host files as a board writes them, a sysop at the keyboard who
// types a script of keys at a sysop's pace, and the door's program run to
// its end on the test clock.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/menus.h"
#include "pc/com_ports.h"
#include "pc/device.h"
#include "pc/dos.h"
#include "pc/environment.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/memory_line.h"
#include "pc/runtime.h"
#include "session/host_records.h"

namespace fuzzing {

inline constexpr const char* HostFileNames[] = {"MRVDOOR.DA0", "MEROVIA.CF0", "CONFER.CFG", "BBS.DAT"};
// The test clock starts well after 1980.
inline constexpr int64_t StartMs = int64_t{20000} * 86400000;

template <class R>
std::string RecordBytes(const R& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
}

// The four host files of a call (local, or remote on COM1 through the UART
// or a FOSSIL driver), with the kit's screens in `screenDir`.
inline std::array<std::string, 4> BoardFiles(const std::string& screenDir, bool local = true, bool fossil = false,
                                             uint8_t comPort = 1) {
    using namespace session;
    DoorInfoRecord info;
    info.SetStr(doorinfo::userName, "Fuzz Caller");
    info.SetStr(doorinfo::location, "Somewhere");
    info.SetNum(doorinfo::securityLevel, 100);
    info.SetNum(doorinfo::computerType, 2);
    info.SetNum(doorinfo::pageLength, 24);
    info.SetNum(doorinfo::comPort, comPort);
    info.SetNum(doorinfo::baudRate, 115200);
    info.SetNum(doorinfo::conference, 2);
    info.SetNum(doorinfo::minutesRemaining, 60);
    info.SetNum(doorinfo::ansi, 1);
    info.SetNum(doorinfo::localLogin, local);
    info.SetNum(doorinfo::commType, fossil ? 3 : 0);
    info.SetStr(doorinfo::sentBy, "@CONFNAME@@TOTALSCALLS@@TODAYCALLS@@BBSLOCATION@");
    HostConfigRecord config;
    config.SetStr(hostconfig::boardName, "Fuzz Board");
    config.SetStr(hostconfig::sysopName, "Sysop");
    for (uint16_t k = 0; k < 4; ++k) config.SetStr(hostconfig::ComputerType(k), "PC type " + std::to_string(k));
    config.SetStr(hostconfig::screenDir, screenDir + "/");
    config.SetStr(hostconfig::colour1, "\x1b[0;37m");
    config.SetStr(hostconfig::sysopChatColour, "\x1b[0;1;33m");
    config.SetStr(hostconfig::callerChatColour, "\x1b[0;1;36m");
    config.SetStr(hostconfig::bbsLocation, "@COMPUTERTYPE@@TIMELEFT@@DATE@@TIME@");
    std::string conferences;
    for (int c = 0; c < 3; ++c) {
        ConferenceRecord conf;
        conf.SetStr(conferencecfg::name, "Conference " + std::to_string(c));
        conf.SetStr(conferencecfg::messageBasePath, "C:\\MSG\\");
        conf.SetNum(conferencecfg::messageBaseInUse, c % 2);
        conferences += RecordBytes(conf);
    }
    BbsDatRecord counters;
    counters.SetNum(bbsdat::totalCalls, 12345);
    counters.SetNum(bbsdat::callsToday, 12);
    return {RecordBytes(info), RecordBytes(config), conferences, RecordBytes(counters)};
}

inline void WriteFiles(const std::string& dir, const std::array<std::string, 4>& files) {
    for (size_t i = 0; i < files.size(); ++i) std::ofstream(dir + "/" + HostFileNames[i], std::ios::binary) << files[i];
}

// The door's and the kit's screens: colours, box drawing.
inline void WriteScreens(const std::string& dir) {
    const std::string screen = "\x1b[2J\x1b[1;33m\xC9\xCD\xBB |09K R V\r\n";
    for (const char* name : {"/KRV_SP10.ANS", "/KRV_HELP.ANS", "/TIMEOUT.ANS", "/CHATSTAR.ANS", "/CHATEND.ANS"})
        std::ofstream(dir + name, std::ios::binary) << screen;
}

// A keystroke as the BIOS gives it (scan code, character), Shift held or not.
struct Key {
    uint16_t code;
    bool shift = false;
};
inline constexpr Key KeyQ{0x1071};

// Types the keys one at a time once the door waits for one (it idles, the
// clock moves) and no faster than a sysop types: an Esc and the next key
// within a moment make an escape sequence. A caller's line, when there is
// one, has what the door sent taken away.
class Sysop final : public pc::Device {
public:
    Sysop(pc::Machine& m, std::vector<Key> keys, pc::MemoryLine* line = nullptr)
        : m_(m), keys_(std::move(keys)), line_(line), lastMs_(m.NowMs()) {
        m_.AddDevice(this);
    }
    ~Sysop() override { m_.RemoveDevice(this); }
    Sysop(const Sysop&) = delete;
    Sysop& operator=(const Sysop&) = delete;

    void Pump() override {
        if (line_) line_->TakeOutput();
        pc::Keyboard& kb = m_.Get<pc::Keyboard>();
        if (next_ >= keys_.size() || kb.HasKey() || m_.NowMs() - lastMs_ < GapMs) return;
        lastMs_ = m_.NowMs();
        const Key& k = keys_[next_++];
        kb.Push(k.code, k.shift ? pc::LeftShift : 0);
    }

private:
    static constexpr int64_t GapMs = 100;
    pc::Machine& m_;
    std::vector<Key> keys_;
    pc::MemoryLine* line_;
    size_t next_ = 0;
    int64_t lastMs_;
};

// A machine on the test clock for a run in `node` (its DOS current
// directory, which must be reachable unless the drives are the input's),
// with only the environment given and the console's output dropped.
inline std::unique_ptr<pc::Machine> MachineIn(const std::string& node,
                                              const std::vector<std::pair<std::string, std::string>>& environment,
                                              bool mustEnter = true) {
    auto m = std::make_unique<pc::Machine>(std::make_unique<pc::TestClock>(StartMs));
    if (pc::dos::ChangeDirectory(node) != pc::dos::Ok && mustEnter) __builtin_trap();
    auto& env = m->Get<pc::Environment>();
    env.entries.clear();
    for (const auto& [name, value] : environment) env.Set(name, value);
    m->consoleWrite = [](int, std::string_view) {};
    return m;
}

// A caller's line in memory at COM1 (3F8h, IRQ 4): connected, silent.
inline pc::MemoryLine& AttachCallerLine(pc::Machine& m) {
    auto owned = std::make_unique<pc::MemoryLine>();
    pc::MemoryLine& line = *owned;
    pc::PortSpec spec;
    spec.base = 0x3F8;
    spec.irq = 4;
    if (!m.Get<pc::ComPorts>().Attach(spec, std::move(owned)).empty()) __builtin_trap();
    return line;
}

// Runs the door's program with these parameters; its exit code.
inline int RunDoor(std::vector<std::string> parameters = {}) {
    pc::Program() = pc::ProgramState{};
    pc::Program().args = {"C:\\DOORS\\KRVSENT.EXE"};
    for (std::string& p : parameters) pc::Program().args.push_back(std::move(p));
    return pc::RunProgram(door::DoorMain);
}

// The exit codes the door documents.
inline bool DocumentedExit(int code) {
    switch (code) {
        case 0: case 1: case 2: case 3: case 8: case 84: case 99: case 134: case 202: case 255:
            return true;
        default:
            return false;
    }
}

}  // namespace fuzzing
