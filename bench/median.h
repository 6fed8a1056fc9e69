// The figure the benchmarks report for several runs: the machine's other
// load moves single runs, and the median is not moved by one outlier.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
