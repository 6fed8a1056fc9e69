/*
 * Checks the bytes of ZMODEM escapes, headers and data subpackets, and the reader that takes
 * headers apart again. Small helpers call the builders and return just the bytes written; the
 * tests compare these with literal bytes or push them one at a time into a HeaderReader. An
 * Escaper carries the last byte sent from call to call, because whether a carriage return is
 * escaped depends on the byte before it. The reader likewise keeps its state between bytes, so a
 * header may arrive in pieces.
 */
#include "transfer/zmodem_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/zmodem_header_reader.h"

namespace transfer::zmodem {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Escaped(const Bytes& in, bool escapeControls = false, uint8_t lastSent = 0) {
    Escaper esc{escapeControls, lastSent};
    // A byte becomes two at most, so twice the input is enough room; Put returns how many it
    // wrote.
    Bytes out(2 * in.size());
    size_t w = 0;
    for (uint8_t b : in) w += esc.Put(b, out.data() + w);
    out.resize(w);
    return out;
}

Bytes HexHeader(uint8_t type, const HeaderData& d) {
    Escaper esc;
    // The builder writes into a buffer of the largest size and returns the length used, to which
    // the vector is then cut.
    Bytes out(MaxHexHeader);
    out.resize(BuildHexHeader(type, d, esc, out.data()));
    return out;
}

Bytes BinaryHeader(uint8_t type, const HeaderData& d, bool crc32) {
    Escaper esc;
    Bytes out(MaxBinaryHeader);
    out.resize(BuildBinaryHeader(type, d, crc32, esc, out.data()));
    return out;
}

TEST(ZmodemEscaping, FlowAndLinkBytesAreEscapedOthersPlain) {
    // 98h as well: read 7 bits wide, as rz reads for a header, it is ZDLE.
    for (unsigned b = 0; b < 256; ++b) {
        const bool special = b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 || b == 0x93 ||
                             b == 0x98;
        const Bytes out = Escaped({static_cast<uint8_t>(b)});
        if (special)
            EXPECT_EQ(out, (Bytes{ZDLE, static_cast<uint8_t>(b ^ 0x40)})) << b;
        else
            EXPECT_EQ(out, Bytes{static_cast<uint8_t>(b)}) << b;
    }
}

TEST(ZmodemEscaping, CarriageReturnAfterAtSignIsEscaped) {
    EXPECT_EQ(Escaped({'@', 0x0D}), (Bytes{'@', ZDLE, 0x4D}));
    // The rule ignores the high bit: C0h counts as "@" and 8Dh as CR.
    EXPECT_EQ(Escaped({0xC0, 0x8D}), (Bytes{0xC0, ZDLE, 0xCD}));
    EXPECT_EQ(Escaped({'A', 0x0D}), (Bytes{'A', 0x0D}));
    EXPECT_EQ(Escaped({0x0D}, false, '@'), (Bytes{ZDLE, 0x4D}));  // across calls
}

TEST(ZmodemEscaping, EscapeControlsCoversEveryControlCharacter) {
    // Control characters are 00h-1Fh and 80h-9Fh; 20h and A0h lie just above these ranges and stay
    // plain.
    EXPECT_EQ(Escaped({0x01, 0x81, 0x20, 0x98, 0xA0}, true), (Bytes{ZDLE, 0x41, ZDLE, 0xC1, 0x20, ZDLE, 0xD8, 0xA0}));
}

TEST(ZmodemHeaders, HexHeaderIsLowerCaseWithCrcAndTrailer) {
    const Bytes h = HexHeader(ZRQINIT, {0, 0, 0, 0});
    // The literal is split after \x18 because the B would otherwise be read as another hex digit.
    // Then come 14 digits: two for the type, eight for the data, four for the CRC, which is 0 for
    // all zeros.
    EXPECT_EQ(std::string(h.begin(), h.end()), std::string("**\x18" "B00000000000000\r\x8a\x11"));
    const Bytes fin = HexHeader(ZFIN, {0, 0, 0, 0});
    EXPECT_NE(fin.back(), Xon);  // ZFIN and ZACK go without XON
    EXPECT_EQ(fin.back(), 0x8A);
    const Bytes rinit = HexHeader(ZRINIT, {0, 0, 0, 0x23});
    // Skips the four bytes "**", ZDLE, "B": type 01, data 00000023, CRC be50.
    EXPECT_EQ(std::string(rinit.begin() + 4, rinit.begin() + 18), "0100000023be50");
}

// Every header the sender builds reads back through the reader, whole or
// byte by byte, in each of the three forms.
TEST(ZmodemHeaders, BuiltHeadersReadBack) {
    // The sets hold bytes that need escaping and carriage returns after "@", so the binary forms
    // grow longer on the wire than their plain contents.
    const HeaderData datas[] = {{0, 0, 0, 0}, {0x18, 0x11, 0x93, 0xFF}, {0x0D, 0x40, 0x0D, 0x8D}, {1, 2, 3, 4}};
    for (const auto& d : datas) {
        for (int form = 0; form < 3; ++form) {
            // Form 0 is hex, 1 binary with CRC-16, 2 binary with CRC-32.
            const Bytes wire = form == 0 ? HexHeader(ZRPOS, d) : BinaryHeader(ZRPOS, d, form == 2);
            HeaderReader r;
            HeaderReader::Result last = HeaderReader::Result::Pending;
            size_t used = 0;
            for (uint8_t c : wire) {
                ++used;
                last = r.Push(c);
                if (last != HeaderReader::Result::Pending) break;
            }
            ASSERT_EQ(last, HeaderReader::Result::Header) << "form " << form;
            EXPECT_EQ(r.type(), ZRPOS);
            EXPECT_EQ(r.data(), d);
            EXPECT_EQ(r.state(), HeaderReader::Complete);
            // The trailer of a hex header is left for the search to skip.
            EXPECT_EQ(wire.size() - used, form == 0 ? 3u : 0u);
        }
    }
}

// Stops at the first result other than Pending and drops the bytes after it. The reader keeps its
// state, so a test can feed it again.
HeaderReader::Result Feed(HeaderReader& r, const Bytes& bytes) {
    HeaderReader::Result last = HeaderReader::Result::Pending;
    for (uint8_t c : bytes) {
        last = r.Push(c);
        if (last != HeaderReader::Result::Pending) return last;
    }
    return last;
}

TEST(ZmodemHeaders, TextAndFlowCharactersBeforeAHeaderAreSkipped) {
    // The lone "*" before "x" looks like the start of a header and must not keep the reader from
    // finding the real one.
    Bytes wire = {'h', 'e', 'l', 'l', 'o', 0x11, 0x13, '*', 'x', 0x91};
    const Bytes h = HexHeader(ZRINIT, {0, 4, 0, 0x23});
    wire.insert(wire.end(), h.begin(), h.end());
    HeaderReader r;
    ASSERT_EQ(Feed(r, wire), HeaderReader::Result::Header);
    EXPECT_EQ(r.type(), ZRINIT);
    EXPECT_EQ(r.data(), (HeaderData{0, 4, 0, 0x23}));
}

TEST(ZmodemHeaders, FlowCharactersInsideABinaryHeaderAreIgnored) {
    Bytes h = BinaryHeader(ZACK, {5, 6, 7, 8}, true);
    // The data starts at index 4, so the XON lands between 5 and 6, and the 93h then between 7 and
    // 8. A flow character that belongs to the data would come escaped, so a bare one can be
    // dropped without harming the CRC.
    h.insert(h.begin() + 5, Xon);
    h.insert(h.begin() + 8, 0x93);
    HeaderReader r;
    ASSERT_EQ(Feed(r, h), HeaderReader::Result::Header);
    EXPECT_EQ(r.data(), (HeaderData{5, 6, 7, 8}));
}

TEST(ZmodemHeaders, EscapesLAndMGiveRuboutAndFF) {
    // Build a CRC-16 binary header by hand whose data uses the two forms.
    Bytes h = BinaryHeader(ZDATA, {0x7F, 0xFF, 0, 0}, false);
    // The builder sends 7Fh and FFh plain; rewrite them in the l/m forms.
    Bytes wire;
    for (size_t i = 0; i < h.size(); ++i) {
        // The first three bytes, "*", ZDLE and the form letter, stay as they are. CRC bytes of
        // these values are rewritten too, which reads the same. The second byte of an escape is
        // never 7Fh or FFh here, so no pair is torn apart.
        if (i >= 3 && h[i] == 0x7F) wire.insert(wire.end(), {ZDLE, 'l'});
        else if (i >= 3 && h[i] == 0xFF) wire.insert(wire.end(), {ZDLE, 'm'});
        else wire.push_back(h[i]);
    }
    HeaderReader r;
    ASSERT_EQ(Feed(r, wire), HeaderReader::Result::Header);
    EXPECT_EQ(r.data(), (HeaderData{0x7F, 0xFF, 0, 0}));
}

TEST(ZmodemHeaders, CorruptedHeadersAreBad) {
    for (int form = 0; form < 3; ++form) {
        Bytes h = form == 0 ? HexHeader(ZRPOS, {1, 2, 3, 4}) : BinaryHeader(ZRPOS, {1, 2, 3, 4}, form == 2);
        // In hex this is the first data digit, "0" turned into "1"; in the binary forms it is the
        // third data byte, 3 turned into 2.
        h[6] ^= 0x01;  // a data byte (or hex digit) changes
        if (form == 0 && (h[6] < '0' || (h[6] > '9' && h[6] < 'a'))) h[6] = '5';
        HeaderReader r;
        EXPECT_EQ(Feed(r, h), HeaderReader::Result::BadHeader) << form;
        // Back in Search, the reader can take the next header without being reset.
        EXPECT_EQ(r.state(), HeaderReader::Search);
    }
}

TEST(ZmodemHeaders, NoiseInAHexHeaderIsNotAHeaderOfZeros) {
    HeaderReader r;
    Bytes wire = {'*', '*', ZDLE, 'B'};
    // Fourteen characters are as many as a hex header has digits. Read as zeros they would make a
    // valid ZRQINIT, since the CRC of zeros is 0, so a character that is no digit must spoil the
    // header.
    wire.insert(wire.end(), 14, 'Z');
    EXPECT_EQ(Feed(r, wire), HeaderReader::Result::BadHeader);
}

TEST(ZmodemHeaders, FiveCansInARowCancelFourDoNot) {
    // The "x" ends the run, so the same reader then needs five new CANs.
    const Bytes four = {Can, Can, Can, Can, 'x'};
    HeaderReader r;
    EXPECT_EQ(Feed(r, four), HeaderReader::Result::Pending);
    EXPECT_EQ(Feed(r, {Can, Can, Can, Can, Can}), HeaderReader::Result::Cancelled);
    // Inside a binary header and inside a hex header too.
    for (const Bytes& start : {Bytes{'*', ZDLE, 'C', ZFILE}, Bytes{'*', '*', ZDLE, 'B', '0'}}) {
        HeaderReader h;
        Bytes wire = start;
        wire.insert(wire.end(), 5, Can);
        bool cancelled = false;
        // Overwritten for each byte, so it ends true only if the fifth CAN itself gives the
        // result.
        for (uint8_t c : wire) cancelled = h.Push(c) == HeaderReader::Result::Cancelled;
        EXPECT_TRUE(cancelled);
    }
}

TEST(ZmodemSubpackets, CrcCoversDataAndEndLetter) {
    const Bytes data = {'a', 0x18, 'c'};
    Escaper esc;
    Bytes out(MaxSubpacket(data.size()));
    out.resize(BuildSubpacket(data.data(), data.size(), ZCRCW, true, esc, out.data()));
    // data: a, ZDLE X, c; then ZDLE k; 4 CRC bytes (none needs escaping here); XON
    ASSERT_GE(out.size(), 8u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{'a', ZDLE, 0x58, 'c', ZDLE, ZCRCW}));
    EXPECT_EQ(out.back(), Xon);
    uint32_t crc = 0xFFFFFFFF;
    // The CRC runs over the bytes before escaping and the end letter, but not over the ZDLE in
    // front of that letter.
    for (uint8_t b : {uint8_t{'a'}, uint8_t{0x18}, uint8_t{'c'}, ZCRCW}) crc = UpdateCrc32(b, crc);
    crc = ~crc;
    // CRC-32 goes out inverted and low byte first. The CRC bytes are escaped as well, following on
    // from the end letter as the last byte sent.
    Bytes expectCrc = Escaped({static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                               static_cast<uint8_t>(crc >> 24)}, false, ZCRCW);
    EXPECT_EQ(Bytes(out.begin() + 6, out.end() - 1), expectCrc);
}

TEST(ZmodemSubpackets, DataIsEscapedAsByteByByte) {
    // Long plain runs, every special byte, "@" then CR inside a run, at a
    // run's end and at the start (after the previous byte sent).
    Bytes data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<uint8_t>('a' + i % 26));
    for (unsigned b = 0; b < 256; ++b) data.push_back(static_cast<uint8_t>(b));
    for (int b : {0x40, 0x0D, 0x78, 0xC0, 0x8D, 0x40, 0x11, 0x0D, 0x40}) data.push_back(static_cast<uint8_t>(b));
    data.push_back(0x0D);
    for (bool controls : {false, true}) {
        for (uint8_t before : {uint8_t{'@'}, uint8_t{'A'}}) {
            // The leading CR meets the byte sent before the subpacket: after "@" it must be
            // escaped, after "A" only when all controls are.
            Bytes withCr = {0x0D};
            withCr.insert(withCr.end(), data.begin(), data.end());
            Escaper esc{controls, before};
            Bytes out(MaxSubpacket(withCr.size()));
            size_t dataPart = 0;
            // dataPart receives the length of the escaped data alone, so the end letter and CRC
            // can be cut off before comparing.
            BuildSubpacket(withCr.data(), withCr.size(), ZCRCG, true, esc, out.data(), &dataPart);
            out.resize(dataPart);
            EXPECT_EQ(out, Escaped(withCr, controls, before)) << controls << " " << before;
        }
    }
}

TEST(ZmodemSubpackets, Crc16FormIsHighByteFirstAndEmptyDataWorks) {
    Escaper esc;
    Bytes out(MaxSubpacket(0));
    out.resize(BuildSubpacket(nullptr, 0, ZCRCE, false, esc, out.data()));
    // The byte is the first argument and the CRC so far the second; two zero bytes finish a
    // CRC-16. No XON follows ZCRCE, unlike ZCRCW.
    uint16_t crc = UpdateCrc16(0, UpdateCrc16(0, UpdateCrc16(ZCRCE, 0)));
    EXPECT_EQ(out, (Bytes{ZDLE, ZCRCE, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));
}

}  // namespace
}  // namespace transfer::zmodem
