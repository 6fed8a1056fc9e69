// The web caller's page: a fixed table of the files it is made of. A
// request names one of these paths or nothing; no part of a request ever
// becomes a file name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace minihost {

struct PageFile {
    std::string_view path;  // as requested
    std::string_view file;  // under the page directory (and so installed)
    std::string_view type;  // Content-Type
};

// Where the page's WebSocket connects: the caller's line.
inline constexpr std::string_view LinePath = "/line";

std::span<const PageFile> PageFiles();

// The file a request target names (its query ignored), or nullptr.
const PageFile* FindPageFile(std::string_view target);

// Every page file's contents, in PageFiles() order, read from `dir`;
// false with a message naming the file that is missing.
bool LoadPage(const std::string& dir, std::vector<std::string>& contents, std::string& error);

}  // namespace minihost
