// The shell's start-up as the operator waits for it: construction (every
// long-lived object, the control window tree, the login gate) up to the
// first frame of the shown console. The application (GLFW, the root context
// and the GL driver) exists before the first iteration; the first iteration
// alone also pays for what a process does once (the console's first context,
// the shader programs, the renderer's first draws, the fonts' first parse):
// `first_ms` is that one, `later_ms` the median of the others. A fresh
// process's whole start is startup_baseline_bench's `shell_first_frame_ms`.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ShellBench.h"

namespace {

void BM_ShellToFirstFrame(benchmark::State& st)
{
    if (!toolkit::test::haveDisplay())
        return st.SkipWithError("no DISPLAY");
    auto& td = toolkit::test::TestDriver::instance();
    const benchutil::ShellHome home("shell-bench");
    std::vector<double> ms;
    for (auto _ : st) {
        const auto begin = std::chrono::steady_clock::now();
        ui::AppContext ctx(ui::AppContextOptions { .environment = home.environment(), .clock = &core::Clock::steady() });
        auto shell = std::make_unique<ui::Shell>(home.options(ctx));
        shell->show();
        td.runFrames(1);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        st.PauseTiming();
        shell.reset();
        st.ResumeTiming();
    }
    if (ms.empty())
        return;
    st.counters["first_ms"] = ms.front();
    std::vector<double> later(ms.begin() + 1, ms.end());
    std::sort(later.begin(), later.end());
    st.counters["later_ms"] = later.empty() ? 0 : later[later.size() / 2];
}
BENCHMARK(BM_ShellToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
