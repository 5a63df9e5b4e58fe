#pragma once

// Helpers of the benchmarks: samples reported as p50, p95 and max
// counters; the process's resident memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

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

// True in the ctest smoke run (ST_BENCH_SMOKE=1, set by bench/CMakeLists.txt):
// cases with a fixed count of rounds run a handful and settling loops end
// early, so the run only shows that every case still works. A run by hand
// measures in full.
inline bool smokeRun()
{
    const char* s = std::getenv("ST_BENCH_SMOKE");
    return s && s[0] == '1';
}

// `full` rounds, or `smoke` in the smoke run.
inline int rounds(int full, int smoke) { return smokeRun() ? smoke : full; }

// The subtitle windows a many-window case opens: 21, or 3 in the smoke run,
// where opening windows (a GL context each) is most of a case's time.
inline int subtitleWindowCount() { return rounds(21, 3); }

// Ends a case whose measure does not hold (not a timing: a floor that shows
// other pixels than its subject, or does more work than it). Its message
// begins with "check failed", on which the smoke run fails
// (bench/CMakeLists.txt); other errors, "no DISPLAY" among them, only skip.
inline void checkFailed(benchmark::State& state, const std::string& what)
{
    state.SkipWithError(("check failed: " + what).c_str());
}

// Milliseconds of a clock_gettime clock: CLOCK_PROCESS_CPUTIME_ID (every
// thread, the software renderer's included) or CLOCK_THREAD_CPUTIME_ID.
inline double clockMs(clockid_t which)
{
    timespec ts {};
    ::clock_gettime(which, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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
