#include "shell/environment.h"

#include <optional>

#include "pc/environment.h"
#include "pc/machine.h"
#include "shell/text.h"

namespace shell {
namespace {

// The copy lives from its first use to the end of the run, one per machine.
// A removed variable leaves its slot empty, as the copy's array does.
struct EnvironmentCopy : pc::Service {
    explicit EnvironmentCopy(pc::Machine&) {}
    std::optional<std::vector<std::string>> entries;
};

EnvironmentCopy& Copy() { return pc::Machine::Current().Get<EnvironmentCopy>(); }

// The text before the first "=" equals the name, without regard to case.
bool NameIs(std::string_view entry, std::string_view name) {
    const size_t eq = entry.find('=');
    return eq != std::string_view::npos && EqualsNoCase(entry.substr(0, eq), name);
}

}  // namespace

std::string GetEnv(std::string_view name) {
    const EnvironmentCopy& c = Copy();
    if (!c.entries) return pc::Machine::Current().Get<pc::Environment>().Get(name);
    for (const std::string& e : *c.entries)
        if (NameIs(e, name)) return e.substr(e.find('=') + 1);
    return {};
}

void PutEnv(std::string_view entry) {
    EnvironmentCopy& c = Copy();
    if (!c.entries) c.entries = pc::Machine::Current().Get<pc::Environment>().entries;
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return;
    std::string text(entry);
    for (size_t i = 0; i <= eq; ++i) text[i] = Upper(text[i]);
    const std::string_view name = std::string_view(text).substr(0, eq);
    const bool removing = eq + 1 == text.size();
    for (std::string& e : *c.entries) {
        if (NameIs(e, name)) {
            e = removing ? std::string() : text;
            return;
        }
    }
    if (!removing) c.entries->push_back(std::move(text));
}

bool EnvironmentCopyExists() { return Copy().entries.has_value(); }

std::vector<std::string> EnvironmentBlock() {
    std::vector<std::string> block;
    if (const auto& entries = Copy().entries)
        for (const std::string& e : *entries)
            if (!e.empty()) block.push_back(e);
    return block;
}

}  // namespace shell
