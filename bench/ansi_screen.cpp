// Throughput of the local ANSI screen on a megabyte of typical ANSI art:
// colour changes every few characters, cursor moves, CP437 block
// characters, text and line ends. The stream is generated, so every run
// draws the same bytes. Reported as bytes_per_second (the target is at
// least 50 MB/s in a Release build).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/console.h"
#include "pc/machine.h"
#include "screen/ansi.h"

namespace {

// A fixed linear congruential generator: the same stream on every machine.
struct Lcg {
    uint32_t state = 12345;
    uint32_t Next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

std::string ArtStream(size_t bytes) {
    static const char* const colours[] = {"0;1;33;44", "0;37;40", "1;31", "0;36", "1;5;35;41", "0;1;32", "34", "47"};
    static const char blocks[] = "\xDB\xDC\xDF\xDD\xDE\xB0\xB1\xB2";
    static const char* const words[] = {"The ", "Vornix ", "BBS ", "node ", "door ", "caller ", "sysop "};
    const std::string esc = "\033[";
    Lcg rng;
    std::string s;
    s.reserve(bytes + 128);
    int column = 0;
    while (s.size() < bytes) {
        const uint32_t pick = rng.Below(100);
        if (pick < 20) {
            s += esc + colours[rng.Below(8)] + "m";
        } else if (pick < 55) {
            const uint32_t n = 1 + rng.Below(8);
            for (uint32_t i = 0; i < n; ++i) s += blocks[rng.Below(8)];
            column += static_cast<int>(n);
        } else if (pick < 80) {
            const char* w = words[rng.Below(7)];
            s += w;
            column += static_cast<int>(std::string_view(w).size());
        } else if (pick < 88) {
            const uint32_t n = 1 + rng.Below(6);
            s += esc + std::to_string(n) + "C";
            column += static_cast<int>(n);
        } else if (pick < 91) {
            s += esc + std::to_string(1 + rng.Below(25)) + ";" + std::to_string(1 + rng.Below(80)) + "H";
        } else if (pick < 93) {
            s += esc + std::to_string(1 + rng.Below(3)) + "A";
        } else if (pick < 94) {
            s += esc + "K";
        } else {
            s += "\r\n";
            column = 0;
        }
        if (column >= 79) {
            s += "\r\n";
            column = 0;
        }
    }
    s.resize(bytes);
    return s;
}

const std::string& Stream() {
    static const std::string stream = ArtStream(1 << 20);
    return stream;
}

// The whole megabyte in one call.
void BM_AnsiWriteStrWhole(benchmark::State& state) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    const std::string& s = Stream();
    for (auto _ : state) {
        screen::AnsiWriteStr(s);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_AnsiWriteStrWhole)->Unit(benchmark::kMillisecond);

// In strings of at most 255 characters, as the output routines hand them
// over, so sequences are often split between two calls.
void BM_AnsiWriteStrShortStrings(benchmark::State& state) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    const std::string_view s = Stream();
    for (auto _ : state) {
        for (size_t i = 0; i < s.size(); i += 255) screen::AnsiWriteStr(s.substr(i, 255));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_AnsiWriteStrShortStrings)->Unit(benchmark::kMillisecond);

// One character at a time, as a screen file is shown while it is read.
void BM_AnsiWriteChar(benchmark::State& state) {
    pc::Machine m(std::make_unique<pc::TestClock>());
    const std::string& s = Stream();
    for (auto _ : state) {
        for (const char c : s) screen::AnsiWriteChar(static_cast<uint8_t>(c));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_AnsiWriteChar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
