// The DOS shell's parsers of outside text: the redirections of a command,
// COMSPEC's split, PATH's directories, the command tail as host words, the
// prompt for a host shell, and the path analysis and program search over a
// scratch drive. Nothing is run.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "pc/dos.h"
#include "pc/environment.h"
#include "pc/machine.h"
#include "scratch_dir.h"
#include "shell/command_processor.h"
#include "shell/host_arguments.h"
#include "shell/path_analysis.h"
#include "shell/program_search.h"
#include "shell/redirection.h"
#include "shell/text.h"

namespace {

// The static local builds the directory on the first call and each later input reuses it, so a run
// must leave these files as they are.
const std::string& Sandbox() {
    static const fuzzing::ScratchDir dir("fuzz_shell", [](const std::string& d) {
        ::mkdir((d + "/Sub").c_str(), 0755);
        std::ofstream(d + "/PROG.EXE") << "x";
        std::ofstream(d + "/RUN.BAT") << "x";
        std::ofstream(d + "/Sub/tool") << "x";
        ::chmod((d + "/Sub/tool").c_str(), 0755);
    });
    return dir.path;
}

// An abort is what libFuzzer records as a crash, and unlike assert it stays in under NDEBUG.
void Check(bool ok) {
    if (!ok) std::abort();
}

// ParseRedirections edits its argument in place. A refusal must leave the text and the list
// untouched; success must cut the text to a prefix without redirection signs, so "DIR >X" may keep
// at most "DIR ".
void Redirections(const std::string& text) {
    std::string args = text;
    std::vector<shell::Redirection> rs;
    if (!shell::ParseRedirections(args, rs)) {
        Check(args == text && rs.empty());
        return;
    }
    Check(text.compare(0, args.size(), args) == 0);
    Check(args.find_first_of("<>") == std::string::npos);
    bool seen[3] = {false, false, false};
    for (const shell::Redirection& r : rs) {
        // The range test comes first because the handle then indexes seen; handles 0 to 2 may each
        // be redirected once.
        Check(r.handle < 3 && !seen[r.handle]);
        seen[r.handle] = true;
        Check(!r.file.empty() && r.file.find_first_of(shell::NameEnds) == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Redirections(text);

    std::string name, extra;
    shell::SplitComspec(text, name, extra);
    Check(extra.size() <= shell::MaxExtraArguments && (extra.empty() || extra.back() == ' '));
    for (const std::string& w : shell::TailWords(text)) Check(!w.empty());
    (void)shell::HostShellWords(text);
    for (const std::string& d : shell::PathDirectories(text)) Check(!d.empty());

    pc::Machine m(std::make_unique<pc::TestClock>(0));
    for (char d = 'C'; d <= 'E'; ++d) pc::dos::MapDrive(d, Sandbox());
    // PATH mixes ';' with ':' and drive paths with a slash path, so the search meets both forms.
    m.Get<pc::Environment>().entries = {"PATH=C:\\SUB;/nope:E:\\", "COMSPEC=C:\\PROG.EXE /X"};
    const std::string ps1 = shell::HostShellPrompt(text);
    // A host shell may expand these characters in its prompt, so none may come through from the
    // text.
    Check(ps1.find_first_of("`\\!") == std::string::npos);
    // The length's parity picks the flag, which spends no input byte on it.
    const shell::PathParts p = shell::AnalysePath(text, size % 2 == 0);
    std::string cwd;
    // The root reads back as an empty string, so the analysis must leave the current directory
    // there.
    Check(pc::dos::GetCurrentDirectory(0, cwd) == pc::dos::Ok && cwd.empty());
    // A lone backslash passes both tests.
    if (p.result >= 0) Check(p.directory.front() == '\\' && p.directory.back() == '\\');
    std::string program = text;
    const int kind = shell::FindProgram(program);
    Check(kind >= shell::PathNoCommandProcessor && kind <= shell::ProgramCommandProcessor);
    // The search may rewrite the name it is given, but a negative result must hand it back
    // unchanged.
    if (kind < 0) Check(program == text);
    return 0;
}
