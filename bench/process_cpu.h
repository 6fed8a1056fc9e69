// The CPU time another process has used so far, for the benchmarks that
// measure the real door from outside.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// In seconds: from schedstat, finer than the clock ticks of stat, else
// utime and stime from stat.
inline double CpuSeconds(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    double ns = 0;
    if (std::ifstream sched(proc + "/schedstat"); sched >> ns) return ns / 1e9;
    std::ifstream stat(proc + "/stat");
    const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    // utime and stime are the 14th and 15th fields, after the name.
    std::istringstream rest(all.substr(close + 1));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace bench
