#pragma once

// Helpers of the benchmarks: samples reported as p50, p95 and max
// counters; the process's resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace benchutil {

// One kB figure of /proc/self/status ("VmRSS:", "VmHWM:", ...) in MiB.
inline double statusMiB(const std::string& key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    return 0;
}

// Resident set size of this process in MiB.
inline double rssMb() { return statusMiB("VmRSS:"); }

struct Samples {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double at(double q) const
    {
        if (values.empty())
            return 0;
        auto v = values;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    }
    // Adds "<name>_p50", "<name>_p95" and "<name>_max".
    void report(benchmark::State& state, const std::string& name) const
    {
        state.counters[name + "_p50"] = at(0.5);
        state.counters[name + "_p95"] = at(0.95);
        state.counters[name + "_max"] = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};

} // namespace benchutil
