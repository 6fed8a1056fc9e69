/*
 * Builds and tears down the machine each kit test runs on, and reads back its screen and scratch
 * files. Order matters in the constructor: the machine must exist before the keys register with
 * it, and the directory, environment and program arguments are in place before the start-up steps
 * run. The file holder is separate: it forks a process with a machine of its own and learns
 * through a pipe whether the open worked.
 */
#include "support/kit_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "pc/dos.h"
#include "pc/environment.h"
#include "session/session.h"
#include "session/startup.h"

namespace kittest {

HeldByAnotherNode::HeldByAnotherNode(const std::string& name, uint8_t mode) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        pc::Machine m(std::make_unique<pc::TestClock>());
        uint16_t h = 0;
        const char ok = pc::dos::Open(name, mode, h) == pc::dos::Ok ? 1 : 0;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child has tried the open, so holding() is settled once the constructor
    // returns. If the child dies first, the read meets end of file and holding_ stays false.
    holding_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
}

HeldByAnotherNode::~HeldByAnotherNode() {
    // child_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process
    // it is allowed to.
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
}

KitFixture::KitFixture() {
    auto c = std::make_unique<pc::TestClock>();
    c->Set(pc::DateTime{2026, 12, 21, /*dayOfWeek=*/1, /*hour=*/10, 0, 0, 0});
    // Taken before the move; the pointer is good only as long as the machine that owns the clock.
    clock = c.get();
    machine = std::make_unique<pc::Machine>(std::move(c));
    keys = std::make_unique<ScriptedKeys>(*machine);
    oldCwd_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/kittest-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::current_path(dir);
    auto& env = machine->Get<pc::Environment>();
    env.entries.clear();
    pc::Program() = pc::ProgramState{};
    pc::Program().args = {"/opt/door/KRVSENT.EXE"};
    session::KitStartUp();
    // A local session, as start-up leaves one: no line, no carrier to test.
    session::Session.carrierCheck = false;
}

KitFixture::~KitFixture() {
    std::filesystem::current_path(oldCwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // The keys remove themselves from the machine in their destructor, so they must go first.
    keys.reset();
    machine.reset();
}

std::string KitFixture::Row(int row) const {
    auto& v = machine->Get<pc::Video>();
    std::string s;
    for (uint8_t x = 0; x < v.Columns(); ++x) {
        // A cell holding character 0 counts as a blank, so columns keep their places within the
        // row.
        const char c = static_cast<char>(v.Cell(x, static_cast<uint8_t>(row - 1))[0]);
        s += c ? c : ' ';
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

uint8_t KitFixture::AttrAt(int column, int row) const {
    return machine->Get<pc::Video>().Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[1];
}

int KitFixture::Run(const std::function<void()>& body) { return pc::RunProgram(body); }

// A file that does not exist reads as an empty string.
std::string KitFixture::ReadFile(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void KitFixture::WriteFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kittest
