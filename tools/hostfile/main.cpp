// krv-hostfile: creates, changes and shows the host's files a door reads
// (MRVDOOR.DA<n>, MEROVIA.CF<n>, CONFER.CFG, BBS.DAT) field by field.
//
//   krv-hostfile show FILE [--record N]
//   krv-hostfile create FILE [field=value ...]     a new file of one record
//   krv-hostfile set FILE [--record N] field=value ...
//
// The kind of file follows from its name (or --type doorinfo|hostconfig|
// conference|bbsdat). Strings take the escapes \e (ESC), \xNN and \\; any other backslash is itself.
// Host configuration computer types are set as computerTypes[K]=text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/host_records.h"

namespace {

using session::Field;
using session::FieldKind;

// The size is both the length of the buffer main reads and writes and the step from one record to
// the next in the file.
struct Kind {
    const char* name;
    size_t size;
    std::span<const Field> fields;
};

// KindOfName picks entries by index, so their order must match the indexes there.
const Kind kinds[] = {
    {"doorinfo", session::DoorInfoRecord::Size, session::doorinfo::all},
    {"hostconfig", session::HostConfigRecord::Size, session::hostconfig::all},
    {"conference", session::ConferenceRecord::Size, session::conferencecfg::all},
    {"bbsdat", session::BbsDatRecord::Size, session::bbsdat::all},
};

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<Kind> KindOfName(const std::string& path) {
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole path is
    // taken. C:\BBS\mrvdoor.da3 becomes MRVDOOR.DA3 and matches kinds[0]. The first two kinds are
    // matched by prefix because a node number follows; the others must match whole.
    const std::string base = Upper(path.substr(path.find_last_of("/\\") + 1));
    auto starts = [&](const char* p) { return base.rfind(p, 0) == 0; };
    if (starts("MRVDOOR.DA")) return kinds[0];
    if (starts("MEROVIA.CF")) return kinds[1];
    if (base == "CONFER.CFG") return kinds[2];
    if (base == "BBS.DAT") return kinds[3];
    return std::nullopt;
}

// The reverse of Unescape: backslashes are doubled and bytes outside printable ASCII become \xNN,
// so a shown string can be given back to set and yield the same bytes. C:\MSG is shown as C:\\MSG.
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 27) out += "\\e";
        else if (c == '\\') out += "\\\\";
        else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// \e, \xNN and \\ are escapes; any other backslash is itself, so DOS
// paths such as C:\MSG\ need none.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto hex = [&](size_t at) { return at < s.size() && std::isxdigit(static_cast<unsigned char>(s[at])); };
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'e') {
            out += '\x1b';
            ++i;
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            // Both digits are checked before stoi runs, so it cannot throw here. An \x with fewer
            // than two hex digits falls through and stays as written. The step of 3 and the loop's
            // own 1 pass the four characters of \x41, which gives A.
            ++i;
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'x' && hex(i + 2) && hex(i + 3)) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Returns the exit code 2 so that main can report and leave in one statement.
int Fail(const std::string& message) {
    std::cerr << "krv-hostfile: " << message << "\n";
    return 2;
}

int Usage() {
    std::cerr << "usage: krv-hostfile show FILE [--record N] [--type T]\n"
                 "       krv-hostfile create FILE [--type T] [field=value ...]\n"
                 "       krv-hostfile set FILE [--record N] [--type T] field=value ...\n"
                 "types: doorinfo (MRVDOOR.DA<n>), hostconfig (MEROVIA.CF<n>), conference (CONFER.CFG), bbsdat (BBS.DAT)\n";
    return 2;
}

std::optional<Field> FindField(const Kind& kind, const std::string& name) {
    for (const Field& f : kind.fields)
        if (name == f.name) return f;
    if (std::string(kind.name) == "hostconfig" && name.rfind("computerTypes[", 0) == 0 && name.back() == ']') {
        try {
            // 14 is the length of "computerTypes[", so stoi starts at the index and stops at the
            // bracket. With no digits, or too many for an int, it throws, and the name counts as
            // unknown.
            const int k = std::stoi(name.substr(14));
            // The bound in full width: a large index must not wrap round
            // to another field's offset.
            if (k >= 0 && session::hostconfig::ComputerTypesOffset + 16 * int64_t{k} + 16 <= int64_t(kind.size))
                return session::hostconfig::ComputerType(static_cast<uint16_t>(k));
        } catch (...) {
        }
    }
    return std::nullopt;
}

std::string Show(std::span<const uint8_t> rec, const Field& f) {
    if (f.kind == FieldKind::String) return "\"" + Escape(session::GetString(rec, f)) + "\"";
    return std::to_string(session::GetNumber(rec, f));
}

// Changes only the record in memory; writing it out is left to main. The name ends at the first
// '=', so a value may hold more of them: a=b=c sets field a to b=c.
bool Assign(std::span<uint8_t> rec, const Kind& kind, const std::string& arg) {
    const size_t eq = arg.find('=');
    // Fail prints the message, and the comma drops its exit code so that false is returned.
    if (eq == std::string::npos) return Fail("expected field=value, got \"" + arg + "\""), false;
    const auto f = FindField(kind, arg.substr(0, eq));
    if (!f) return Fail(std::string("no field \"") + arg.substr(0, eq) + "\" in a " + kind.name + " record"), false;
    const std::string raw = arg.substr(eq + 1);
    if (f->kind == FieldKind::String) {
        const std::string text = Unescape(raw);
        // A string that is too long only brings a warning; the assignment still counts as done.
        if (text.size() > f->width)
            std::cerr << "krv-hostfile: " << f->name << " holds " << int{f->width} << " characters; cut\n";
        session::SetString(rec, *f, text);
        return true;
    }
    try {
        size_t used = 0;
        // Base 0 lets the prefix choose the base: 0x1F is 31, and 010 is octal 8. stoll stops
        // quietly at the first character it cannot use, so for 12abc used is 2 and the test below
        // refuses it.
        const long long v = std::stoll(raw, &used, 0);
        if (used != raw.size()) throw std::invalid_argument(raw);
        session::SetNumber(rec, *f, v);
        return true;
    } catch (...) {
        return Fail("\"" + raw + "\" is not a number for " + f->name), false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return Usage();
    const std::string command = args[0], path = args[1];
    // The name gives the first guess; a --type found later replaces it, whatever the file is
    // called.
    std::optional<Kind> kind = KindOfName(path);
    long record = 0;
    std::vector<std::string> assignments;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--type" && i + 1 < args.size()) {
            kind.reset();
            for (const Kind& k : kinds)
                if (args[i + 1] == k.name) kind = k;
            if (!kind) return Fail("unknown type \"" + args[i + 1] + "\"");
            ++i;
        } else if (args[i] == "--record" && i + 1 < args.size()) {
            record = std::strtol(args[++i].c_str(), nullptr, 10);
            if (record < 0) return Fail("bad record number");
        } else {
            assignments.push_back(args[i]);
        }
    }
    if (!kind) return Fail("cannot tell the kind of \"" + path + "\" from its name; give --type");
    // Starts as zeros, so fields that create is not given are written as zero bytes.
    std::vector<uint8_t> rec(kind->size, 0);

    if (command == "create") {
        // All assignments are applied before the file is opened, because opening truncates it: a
        // mistyped field leaves an existing file as it was.
        for (const std::string& a : assignments)
            if (!Assign(rec, *kind, a)) return 2;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
        return out.good() ? 0 : Fail("cannot write " + path);
    }
    if (command != "show" && command != "set") return Usage();

    // set adds write access without truncating, which keeps the other records; show asks only for
    // reading, so a read-only file will do.
    std::fstream file(path, std::ios::binary | std::ios::in | (command == "set" ? std::ios::out : std::ios::in));
    if (!file) return Fail("cannot open " + path);
    // Records count from 0, so record 2 starts two record sizes into the file.
    file.seekg(static_cast<std::streamoff>(record * static_cast<long>(kind->size)));
    file.read(reinterpret_cast<char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
    // A short read means the record lies wholly or partly past the end. set therefore changes
    // existing records but cannot append one.
    if (file.gcount() != static_cast<std::streamsize>(rec.size()))
        return Fail(path + " has no whole record " + std::to_string(record) + " of " + std::to_string(kind->size) +
                    " bytes");
    if (command == "show") {
        for (const Field& f : kind->fields) std::cout << f.name << " = " << Show(rec, f) << "\n";
        // These entries are listed apart from the field table, up to where screenDir begins. Empty
        // ones are left out, so the indexes shown may have gaps.
        if (std::string(kind->name) == "hostconfig")
            for (uint16_t k = 0; session::hostconfig::ComputerType(k).offset + 16u <= session::hostconfig::screenDir.offset; ++k) {
                const std::string s = session::GetString(rec, session::hostconfig::ComputerType(k));
                if (!s.empty()) std::cout << "computerTypes[" << k << "] = \"" << Escape(s) << "\"\n";
            }
        return 0;
    }
    // As with create, one bad assignment ends the run before anything is written, so a record is
    // never half changed.
    for (const std::string& a : assignments)
        if (!Assign(rec, *kind, a)) return 2;
    file.clear();
    // The read left the position behind the record, so it has to go back to overwrite the same
    // bytes. A file stream also needs a seek between reading and writing.
    file.seekp(static_cast<std::streamoff>(record * static_cast<long>(kind->size)));
    file.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
    return file.good() ? 0 : Fail("cannot write " + path);
}
