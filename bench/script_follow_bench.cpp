// Live following through the manager's follow worker: a speaker reading a
// 50,000-character script, each unit heard as growing interims and a final.
// Two figures: the worker's time per interim, from the hand-over to the
// posted result task (the pass over the script and the hop to the worker),
// and the UI thread's time per result, the posted task only (the reveals,
// the pushes and the recognition side's answer).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "bench/BenchUtil.h"
#include "bench/ScriptBenchHost.h"
#include "internal/core/Clock.h"
#include "internal/core/TaskGroup.h"
#include "internal/core/TaskRunner.h"
#include "internal/core/Utf8.h"
#include "internal/dashscope/Region.h"
#include "internal/ui/script/SpeechScriptManager.h"
#include "tests/speechscript/ScriptFixture.h"

namespace {

namespace fx = speechscript::fixtures;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The result tasks, taken on the bench's thread as the UI thread takes them.
struct Sink : ui::ScriptFollowPort {
    // Guards task and postedAt, which the worker writes and the bench's thread reads.
    std::mutex mu;
    std::condition_variable cv;
    std::function<void()> task;
    Clock::time_point postedAt;

    void postFollowTask(std::function<void()> t) override
    {
        std::lock_guard g(mu);
        task = std::move(t);
        // Stamped here, on the posting side, so the time the bench's thread needs to wake up does
        // not count in the worker's figure.
        postedAt = Clock::now();
        cv.notify_all();
    }
    void followDone(std::uint64_t, bool, bool) override { }
    std::pair<std::function<void()>, Clock::time_point> take()
    {
        std::unique_lock l(mu);
        // The predicate covers a task posted before the wait began as well as spurious wake-ups.
        // There is no timeout, so a hand-over that posts nothing would block the bench here.
        cv.wait(l, [&] { return task != nullptr; });
        // Emptying the slot makes the next take() wait for a new task instead of running this one
        // again.
        return { std::exchange(task, nullptr), postedAt };
    }
};

speechscript::Script bilingualScript(int runes)
{
    // A fixed seed gives the same script on each run, so figures can be compared.
    fx::Rng rng(4242);
    speechscript::Script s = fx::randomScript(rng, "中文", true, runes);
    s.Langs = { "中文", "英语" };
    for (auto& u : s.Units)
        u.Text["英语"] = fx::randomText(rng, false, 80) + ".";
    return s;
}

void BM_FollowTranscript(benchmark::State& state)
{
    const auto home = std::filesystem::temp_directory_path() / ("script_follow_bench_" + std::to_string(::getpid()));
    core::ManualClock clock;
    core::TaskRunner runner(core::TaskRunner::Options { .inlineClock = &clock });
    const dashscope::RegionSettings regions = dashscope::defaultRegionSettings();
    auto m = ui::SpeechScriptManager::create(ui::SpeechScriptServices { .clock = &clock, .runner = &runner,
        .regions = &regions, .environment = core::Environment { { "HOME", home.string() } } });
    benchutil::ScriptBenchHost host("中文", { "英语" }, "fun_asr");
    m->setHost(&host);
    const speechscript::Script script = bilingualScript(50000);
    // A smoke run speaks only the first five units, but the full script is still loaded and
    // followed.
    const std::size_t units = benchutil::smokeRun() ? 5 : script.Units.size();

    core::TaskGroup worker;
    // The lambda holds its own copy of m for as long as the worker's function exists.
    worker.start("speech_script_follow", [m](std::stop_token st) { m->runFollowWorker(st); });
    m->loadScript(script, {});
    // No text is handed over until the manager reports that following runs on the worker, the path
    // both figures are about.
    while (!m->followsOnWorker())
        std::this_thread::yield();
    auto sink = std::make_shared<Sink>();
    benchutil::Samples pass, ui;
    // Counts on across units and iterations, so no two hand-overs share a ticket.
    std::uint64_t ticket = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration reads from the script's start again; the reset itself stays out of the
        // benchmark's time.
        m->resetProgress();
        state.ResumeTiming();
        for (std::size_t i = 0; i < units; ++i) {
            const auto runes = core::utf8::runes(script.Units[i].Text.at("中文"));
            // Each text is four runes longer than the last, and the bound lets the final step pass
            // the end by up to three. A unit of 10 runes gives n = 4, 8 and 12, the last one being
            // final; a unit of 8 gives 4 and 8. An empty unit hands over nothing.
            for (std::size_t n = 4; n <= runes.size() + 3; n += 4) {
                const bool final = n >= runes.size();
                // Cutting by runes keeps multi-byte characters whole, and min() clamps the last
                // step: n = 12 on 10 runes takes all 10.
                const std::string text = core::utf8::fromRunes(std::u32string_view(runes).substr(0, std::min(n, runes.size())));
                // Moves only the manual clock the manager was given, as the pace of speech; the
                // measurements use the steady clock and do not wait for it.
                clock.advance(std::chrono::milliseconds(final ? 600 : 250));
                const auto handed = Clock::now();
                m->handOver(sink, ++ticket, text, "中文", final);
                // Blocks until the result is posted, so there is never more than one hand-over
                // under way and the samples hold no queueing behind earlier texts.
                auto [task, postedAt] = sink->take();
                // The worker's figure covers interims only; the UI figure below takes finals too.
                if (!final)
                    pass.add(std::chrono::duration<double, std::milli>(postedAt - handed).count());
                const auto start = Clock::now();
                task();
                ui.add(msSince(start));
                if (final)
                    break;
            }
        }
    }
    // The worker runs inside the manager, so it is stopped before the manager shuts down, and the
    // runner the manager uses goes last.
    worker.stopAll();
    m->shutdown();
    runner.shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    pass.report(state, "worker_ms");
    ui.report(state, "ui_task_ms");
    state.counters["worker_ms_p99"] = pass.at(0.99);
    state.counters["ui_task_ms_p99"] = ui.at(0.99);
    state.counters["pushes"] = static_cast<double>(host.pushes());
}
// One iteration is enough, since each text handed over adds its own sample.
BENCHMARK(BM_FollowTranscript)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
