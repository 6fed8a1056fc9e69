// Fixed-layout host records: a block of bytes read whole and written back
// whole, with the fields the kit uses named by offset. Every byte the kit
// does not understand goes back to the host as it came.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace session {

enum class FieldKind : uint8_t { String, Byte, Flag, Word, SignedWord, Long, SignedLong };

struct Field {
    const char* name;
    uint16_t offset;
    FieldKind kind;
    uint8_t width = 0;  // characters of a String field (its bytes are width + 1)
};

constexpr uint16_t FieldBytes(const Field& f) {
    switch (f.kind) {
        case FieldKind::String: return static_cast<uint16_t>(f.width + 1);
        case FieldKind::Byte:
        case FieldKind::Flag: return 1;
        case FieldKind::Word:
        case FieldKind::SignedWord: return 2;
        default: return 4;
    }
}

// A ShortString field read by its length byte, never past its width or
// the record's end.
std::string GetString(std::span<const uint8_t> rec, const Field& f);
// Stored cut to the field's width; the bytes after the text keep what they held.
void SetString(std::span<uint8_t> rec, const Field& f, std::string_view text);
// Numeric fields: words and longints little-endian; signed kinds sign-extend.
int64_t GetNumber(std::span<const uint8_t> rec, const Field& f);
void SetNumber(std::span<uint8_t> rec, const Field& f, int64_t value);

template <size_t N>
struct FixedRecord {
    static constexpr size_t Size = N;
    std::array<uint8_t, N> bytes{};

    std::string Str(const Field& f) const { return GetString(bytes, f); }
    void SetStr(const Field& f, std::string_view s) { SetString(bytes, f, s); }
    int64_t Num(const Field& f) const { return GetNumber(bytes, f); }
    void SetNum(const Field& f, int64_t v) { SetNumber(bytes, f, v); }
    bool Flag(const Field& f) const { return GetNumber(bytes, f) != 0; }
    void Clear() { bytes.fill(0); }
};

}  // namespace session
