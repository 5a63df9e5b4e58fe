// The shell's start-up as the operator waits for it: construction (every
// long-lived object, the control window tree, the login gate) up to the
// first frame of the shown console.
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/ShellBench.h"

namespace {

void BM_ShellToFirstFrame(benchmark::State& st)
{
    if (!toolkit::test::haveDisplay())
        return st.SkipWithError("no DISPLAY");
    auto& td = toolkit::test::TestDriver::instance();
    const benchutil::ShellHome home("shell-bench");
    for (auto _ : st) {
        ui::AppContext ctx(ui::AppContextOptions { .environment = home.environment(), .clock = &core::Clock::steady() });
        auto shell = std::make_unique<ui::Shell>(home.options(ctx));
        shell->show();
        td.runFrames(1);
        st.PauseTiming();
        shell.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_ShellToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
