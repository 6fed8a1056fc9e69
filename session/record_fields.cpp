/*
 * Reads and writes texts and numbers at the offsets a Field names within a host record. A field
 * outside the record reads as empty or 0 and is left unwritten; a text that runs over is cut.
 */
#include "session/record_fields.h"

#include <algorithm>

namespace session {

std::string GetString(std::span<const uint8_t> rec, const Field& f) {
    // Without this test the subtraction below could wrap to a huge room.
    if (f.offset >= rec.size()) return {};
    // A length byte beyond the field's width (or the record) is read as
    // the width: what follows belongs to other fields.
    const size_t room = std::min<size_t>(f.width, rec.size() - f.offset - 1);
    const size_t len = std::min<size_t>(rec[f.offset], room);
    return std::string(reinterpret_cast<const char*>(rec.data() + f.offset + 1), len);
}

void SetString(std::span<uint8_t> rec, const Field& f, std::string_view text) {
    if (f.offset >= rec.size()) return;
    const size_t room = std::min<size_t>(f.width, rec.size() - f.offset - 1);
    const size_t len = std::min(room, text.size());
    rec[f.offset] = static_cast<uint8_t>(len);
    std::copy_n(text.begin(), len, rec.begin() + f.offset + 1);
}

int64_t GetNumber(std::span<const uint8_t> rec, const Field& f) {
    const uint16_t n = FieldBytes(f);
    if (f.offset + n > rec.size()) return 0;
    uint32_t v = 0;
    // Starts at the highest byte: 34 12 in the record gives 0x1234.
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | rec[f.offset + static_cast<size_t>(i)];
    switch (f.kind) {
        // FFFF becomes -1 here and stays 65535 for a Word.
        case FieldKind::SignedWord: return static_cast<int16_t>(v);
        case FieldKind::SignedLong: return static_cast<int32_t>(v);
        default: return v;
    }
}

void SetNumber(std::span<uint8_t> rec, const Field& f, int64_t value) {
    const uint16_t n = FieldBytes(f);
    if (f.offset + n > rec.size()) return;
    auto v = static_cast<uint64_t>(value);
    // High bytes are dropped, so 300 in a Byte field is stored as 44.
    for (uint16_t i = 0; i < n; ++i) rec[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace session
