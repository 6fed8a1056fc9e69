#include "minihost/web_page.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace minihost {
namespace {

constexpr std::string_view Html = "text/html; charset=utf-8";
constexpr std::string_view Script = "text/javascript; charset=utf-8";
constexpr std::string_view Style = "text/css; charset=utf-8";

// The terminal library and the ZMODEM receiver are served from where npm
// installed them, so the installed page mirrors that layout.
constexpr PageFile Files[] = {
    {"/", "index.html", Html},
    {"/page.css", "page.css", Style},
    {"/dos.js", "dos.js", Script},
    {"/terminal.js", "terminal.js", Script},
    {"/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", Script},
    {"/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", Style},
    {"/zmodem.js", "node_modules/zmodem.js/dist/zmodem.js", Script},
};

// Far larger than any of the page's files: a page directory pointing at
// something else is an error, not a memory hog in every gateway.
constexpr off_t MaxFileBytes = 8 << 20;

}  // namespace

std::span<const PageFile> PageFiles() { return Files; }

const PageFile* FindPageFile(std::string_view target) {
    target = target.substr(0, target.find('?'));
    for (const PageFile& f : Files)
        if (f.path == target) return &f;
    return nullptr;
}

bool LoadPage(const std::string& dir, std::vector<std::string>& contents, std::string& error) {
    contents.clear();
    for (const PageFile& f : Files) {
        const std::string path = dir + "/" + std::string(f.file);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return error = "the web page has no " + path + " (is the page installed?)", false;
        if (st.st_size > MaxFileBytes) return error = "the web page's " + path + " is too large", false;
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) return error = "cannot read " + path, false;
        contents.push_back(std::move(text));
    }
    return true;
}

}  // namespace minihost
