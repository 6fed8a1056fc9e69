/*
 * Stamps a line with the UTC time, to the second, and writes it to standard error in one call.
 */
#include "minihost/log.h"

#include <cstdio>
#include <ctime>

namespace minihost {

void LogLine(const std::string& text) {
    const time_t now = ::time(nullptr);
    tm t{};
    ::gmtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &t);
    std::fprintf(stderr, "%s krv-minihost: %s\n", stamp, text.c_str());
}

}  // namespace minihost
