// Cost of one diagnostics tick and of a tick that closes the one-minute
// service-quality window, with 90 s of latency samples kept and 21 target
// languages feeding the counters, the UI queue's sources and the status line.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/runtime/DiagnosticsTicker.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace {

using namespace std::chrono_literals;

constexpr int targets = 21;

struct Session final : ui::DiagnosticsPort {
    core::ManualClock clock;
    ui::UITaskQueue queue;
    ui::SloLatencyWindow sentenceEnd { clock };
    ui::SloLatencyWindow preview { clock };
    ui::TranslationFigures t;
    ui::AudienceFigures a;
    std::vector<std::uint64_t> firstCosts;
    std::string status;
    std::string label;
    ui::DiagLoggerPtr logger;

    // One utterance every `every` over 90 s, each at 21 targets.
    explicit Session(core::Duration every)
    {
        auto dir = std::filesystem::temp_directory_path() / ("diag-bench-" + std::to_string(getpid()));
        logger = *ui::newNamedDiagLogger(dir, "bench");
        for (int i = 0; i < targets; ++i)
            status += (i ? " | 语言" : "目标语言状态：语言") + std::to_string(i) + " 正常 850ms";
        const int n = int(90s / every);
        for (int i = 0; i < n; ++i) {
            clock.advance(every);
            sentenceEnd.Record(700 + std::uint64_t(i % 400));
            preview.Record(300 + std::uint64_t(i % 200));
            firstCosts.push_back(400 + std::uint64_t(i % 500));
            utterance();
        }
    }
    void utterance()
    {
        ++t.requested;
        ++t.completed;
        t.costTotalMS += 900;
        t.targetCompleted += targets;
        t.targetSuccess += targets;
        ++t.firstTargetDisplayed;
        a.preview += targets;
        a.final += targets;
        ++a.noopSkip;
        for (int i = 0; i < targets; ++i)
            ui::enqueueUI(queue, "translation_result_" + std::to_string(i), [] {});
        queue.pumpUITasks();
    }
    ui::DiagnosticsSources sources()
    {
        ui::DiagnosticsSources s;
        s.queue = &queue;
        // Not owned: the session outlives the ticker.
        s.port = std::shared_ptr<ui::DiagnosticsPort>(std::shared_ptr<void>(), this);
        s.sentenceEnd = &sentenceEnd;
        s.preview = &preview;
        return s;
    }
    ui::TranslationFigures translation() const override { return t; }
    std::vector<std::uint64_t> firstDisplayCosts(core::Duration) const override { return firstCosts; }
    ui::AudienceFigures audience() const override { return a; }
    std::string targetStatusText() const override { return status; }
    void setLabel(const std::string& text) override { label = text; }
};

// A plain 5-second tick: figures, two log lines, the label refresh.
void BM_Tick(benchmark::State& state)
{
    Session s(std::chrono::milliseconds(state.range(0)));
    ui::DiagnosticsTicker ticker(s.clock, s.logger, s.sources());
    for (auto _ : state) {
        s.clock.advance(1ms); // never 60 s: no window closes
        ticker.tick();
        s.queue.pumpUITasks();
    }
    benchmark::DoNotOptimize(s.label);
}
BENCHMARK(BM_Tick)->ArgName("utterance_ms")->Arg(250)->Arg(45);

// A tick that closes the window: three P95s over 90 s of samples.
void BM_TickWithWindowClose(benchmark::State& state)
{
    Session s(std::chrono::milliseconds(state.range(0)));
    ui::DiagnosticsTicker ticker(s.clock, s.logger, s.sources());
    for (auto _ : state) {
        state.PauseTiming();
        s.clock.advance(60s);
        s.utterance();
        // Keep the windows full: the advance above aged samples out of the
        // last minute, so put the same count back at the current time.
        for (int i = 0; i < 30; ++i) {
            s.sentenceEnd.Record(800);
            s.preview.Record(300);
        }
        state.ResumeTiming();
        ticker.tick();
        s.queue.pumpUITasks();
    }
    benchmark::DoNotOptimize(s.label);
    state.counters["windows"] = double(ticker.windowsClosed());
}
BENCHMARK(BM_TickWithWindowClose)->ArgName("utterance_ms")->Arg(250)->Arg(45);

} // namespace
