// The board's one clock: monotonic milliseconds, for its deadlines.
#pragma once

#include <time.h>

#include <cstdint>

namespace minihost {

inline int64_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace minihost
