// The script window's refresh on a long script: script line, toggles,
// status, detail and the list's rows in view, as every change of the
// manager runs it on the UI thread. Goal: p95 at most 8 ms for 2,000 units.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchUtil.h"
#include "bench/ScriptBenchHost.h"
#include "internal/core/Clock.h"
#include "internal/core/TaskRunner.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/scriptwindow/ScriptWindow.h"
#include "toolkit/testing/TestDriver.h"

namespace {

speechscript::Script longScript(int units)
{
    speechscript::Script s;
    s.Path = "/nonexistent/年会致辞.docx";
    s.Langs = { "中文", "英语", "泰语" };
    for (int i = 0; i < units; ++i) {
        speechscript::Unit u;
        // Rows count from 1 while the numbers in the texts count from 0: the unit with Row 1 reads
        // "第0段".
        u.Row = i + 1;
        u.Text["中文"] = "第" + std::to_string(i) + "段：各位来宾，欢迎来到今年的年会，我们一起回顾过去一年的成绩。";
        u.Text["英语"] = "Unit " + std::to_string(i) + ": distinguished guests, welcome to this year's annual meeting.";
        u.Text["泰语"] = "ยินดีต้อนรับ " + std::to_string(i);
        s.Units.push_back(std::move(u));
    }
    return s;
}

void BM_RefreshScriptWindow(benchmark::State& state)
{
    namespace test = toolkit::test;
    // Checked before the test driver is first asked for, so a machine without a display skips
    // instead of trying to open a window.
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    char pattern[] = "/tmp/script_window_bench.XXXXXX";
    // mkdtemp fills in the X's within pattern and returns a pointer to that same array, so home
    // stays valid up to the removal at the end.
    const char* home = ::mkdtemp(pattern);
    if (!home)
        return state.SkipWithError("no temporary folder");
    {
        // The inner block ends the lives of the window, the manager, the runner and the clock
        // before their home folder is removed. The clock and the runner are declared first because
        // the manager and the window hold pointers to them.
        core::ManualClock clock;
        core::TaskRunner runner(core::TaskRunner::Options { .inlineClock = &clock });
        core::Environment env { { "HOME", std::string(home) } };
        auto manager = ui::SpeechScriptManager::create(
            ui::SpeechScriptServices { .clock = &clock, .runner = &runner, .environment = env });
        benchutil::ScriptBenchHost host("中文", { "英语", "泰语" });
        manager->setHost(&host);
        manager->loadScript(longScript(static_cast<int>(state.range(0))), { "中文" });
        // Work the load left due on the manual clock runs now, not among the samples.
        clock.runUntilIdle();

        auto view = ui::createSpeechScriptWindow(d.app(), manager, ui::ScriptWindowParts { .runner = &runner }, {});
        view->window()->show();
        // Frames drawn before the loop keep the window's first drawing out of the refresh times.
        d.runFrames(2);
        benchutil::Samples ms;
        int round = 0;
        for (auto _ : state) {
            // A change the refresh has to show: the tracking position moves.
            manager->setPosition(round++ % 40);
            const auto start = std::chrono::steady_clock::now();
            view->refreshScriptWindow();
            ms.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        d.runFrames(1);
        ms.report(state, "refresh_ms");
        // The window closes while its manager still works, and the runner both were given shuts
        // down last.
        view->window()->close();
        manager->shutdown();
        runner.shutdown();
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
BENCHMARK(BM_RefreshScriptWindow)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
