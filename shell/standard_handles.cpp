/*
 * Points standard handles at files and later back at what they were. Apply saves a duplicate of
 * each handle before replacing it, and Restore, also run by the destructor, uses those duplicates.
 */
#include "shell/standard_handles.h"

#include "pc/dos.h"

namespace shell {
namespace {

uint16_t OpenFor(const Redirection& r, uint16_t& handle) {
    using namespace pc::dos;
    if (r.handle == StdIn) return Open(r.file, AccessRead, handle);
    if (!r.append) return Create(r.file, 0, handle);
    uint16_t e = Open(r.file, AccessWrite, handle);
    if (e == FileNotFound) return Create(r.file, 0, handle);
    if (e != Ok) return e;
    uint32_t end = 0;
    // The file is closed here because Apply closes nothing when OpenFor reports an error.
    if ((e = Seek(handle, FromEnd, 0, end)) != Ok) Close(handle);
    return e;
}

}  // namespace

RedirectedHandles::~RedirectedHandles() { Restore(); }

uint16_t RedirectedHandles::Apply(const std::vector<Redirection>& redirections) {
    using namespace pc::dos;
    for (const Redirection& r : redirections) {
        uint16_t file = 0, copy = 0;
        uint16_t e = OpenFor(r, file);
        if (e == Ok && (e = Duplicate(r.handle, copy)) != Ok) Close(file);
        if (e != Ok) {
            Restore();
            return e;
        }
        ForceDuplicate(file, r.handle);
        Close(file);
        // One slot per handle: redirecting the same handle twice would lose the first duplicate,
        // which ParseRedirections rules out.
        saved_[r.handle] = copy;
    }
    return Ok;
}

void RedirectedHandles::Restore() {
    for (uint16_t h = 0; h < saved_.size(); ++h) {
        if (saved_[h] == None) continue;
        pc::dos::ForceDuplicate(saved_[h], h);
        pc::dos::Close(saved_[h]);
        saved_[h] = None;
    }
}

}  // namespace shell
