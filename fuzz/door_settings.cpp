// What the door is started with: its command line, MEROVIA and the
// DOOR_DRIVE_<x> values. The input is lines: the parameters (separated by
// blanks, as DOS gives them), the value of MEROVIA, then "X=path" for
// DOOR_DRIVE_X; "%NODE%" in a value stands for the node's directory, which
// holds the host's files for nodes 0 and 3. The sysop presses Q. Whatever
// the settings, the door ends with one of its exit codes and the host's
// files keep their size and configuration.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door_run.h"
#include "scratch_dir.h"

namespace {

const std::string& Node() {
    static const fuzzing::ScratchDir dir("fuzz_door_settings", [](const std::string& d) {
        fuzzing::WriteScreens(d);
        const auto files = fuzzing::BoardFiles(d);
        fuzzing::WriteFiles(d, files);
        std::ofstream(d + "/MRVDOOR.DA3", std::ios::binary) << files[0];
        std::ofstream(d + "/MEROVIA.CF3", std::ios::binary) << files[1];
    });
    return dir.path;
}

std::vector<std::string> Split(std::string_view s, char at, bool dropEmpty) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size()) {
        const size_t j = std::min(s.find(at, i), s.size());
        if (j > i || !dropEmpty) out.emplace_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string WithNode(std::string v) {
    for (size_t at; (at = v.find("%NODE%")) != std::string::npos;) v.replace(at, 6, Node());
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string_view::npos) return 0;  // not in a command line or the environment
    const std::vector<std::string> lines = Split(text, '\n', false);
    const std::string& node = Node();
    const std::string config = fuzzing::FileContent(node + "/MEROVIA.CF0");
    const size_t infoSize = fuzzing::FileContent(node + "/MRVDOOR.DA0").size();

    // The drives are taken from the process's environment when a machine
    // starts.
    for (char letter = 'A'; letter <= 'Z'; ++letter) ::unsetenv((std::string("DOOR_DRIVE_") + letter).c_str());
    for (size_t i = 2; i < lines.size(); ++i)
        if (lines[i].size() >= 2 && std::isalpha(static_cast<unsigned char>(lines[i][0])) && lines[i][1] == '=')
            ::setenv((std::string("DOOR_DRIVE_") + static_cast<char>(std::toupper(lines[i][0]))).c_str(),
                     WithNode(lines[i].substr(2)).c_str(), 1);
    std::vector<std::pair<std::string, std::string>> environment;
    if (lines.size() > 1) environment.emplace_back("MEROVIA", WithNode(lines[1]));
    const auto machine = fuzzing::MachineIn(node, environment, false);
    for (char letter = 'A'; letter <= 'Z'; ++letter) ::unsetenv((std::string("DOOR_DRIVE_") + letter).c_str());

    fuzzing::Sysop sysop(*machine, {fuzzing::KeyQ});
    const int code = fuzzing::RunDoor(Split(lines[0], ' ', true));
    if (!fuzzing::DocumentedExit(code)) __builtin_trap();
    for (const char* n : {"/MRVDOOR.DA0", "/MRVDOOR.DA3"})
        if (fuzzing::FileContent(node + n).size() != infoSize) __builtin_trap();
    for (const char* n : {"/MEROVIA.CF0", "/MEROVIA.CF3"})
        if (fuzzing::FileContent(node + n) != config) __builtin_trap();
    return 0;
}
