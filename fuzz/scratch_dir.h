// A fuzz target's scratch directory: made once per process with the files
// the target needs, and removed when the process exits, so runs leave
// nothing behind in /tmp.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace fuzzing {

class ScratchDir {
public:
    // Made as /tmp/<name>_XXXXXX; `fill` puts the target's files into it.
    explicit ScratchDir(const std::string& name, const std::function<void(const std::string&)>& fill = {}) {
        std::string tmpl = "/tmp/" + name + "_XXXXXX";
        path = ::mkdtemp(tmpl.data());
        if (fill) fill(path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path;
};

// A file's bytes; empty when it cannot be read.
inline std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace fuzzing
