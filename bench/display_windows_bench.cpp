// The subtitle windows through the display road: every target language has
// its window shown with transparency on (backgrounds in the colour key); an
// iteration hands one final result to each language (cue store, road, UI
// tasks) and runs the frame that paints them. Reports the frame's CPU time
// on the main thread (p50, p95) and the windows painted per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/translate/Languages.h"
#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/stream/StreamTextEngine.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "tests/ui/display/DisplayFakes.h"
#include "toolkit/testing/TestDriver.h"

namespace {

using toolkit::test::TestDriver;

double threadCpuMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// No speaker language: a target equal to it would get no window, and every
// one of the 21 should.
struct Speaker final : ui::SpeakerLanguage {
    std::string speakerLanguage() const override { return ""; }
};

void BM_ResultInEveryLanguageTransparent(benchmark::State& state)
{
    auto& td = TestDriver::instance();
    core::ManualClock displayClock;
    ui::UITaskQueue queue;
    auto cues = ui::NewProjCueStore(200, displayClock);
    std::unique_ptr<ui::WindowOpSink> ops = ui::windowOpSinkFor(ui::newWindowOpQueue());
    ui::OverlayTextEngine overlay { td.app().fonts(), ui::defaultFontFolderRoots(), core::Clock::steady() };
    ui::OverlayStreamTextEngine engine { overlay };
    ui::ToolkitStreamFrames frames { td.driver() };
    FakeGeometry geometry;
    FakeStyles styles;
    styles.transparent = true;
    styles.base.textSize = 28;
    styles.base.visibleLines = 2;
    styles.base.backgroundColor = { 12, 12, 12, 255 };
    styles.base.committedColor = { 255, 255, 255, 255 };
    styles.base.liveColor = { 255, 230, 140, 255 };
    Speaker speaker;
    ui::HideRules hide(&speaker, {});

    const std::vector<std::string> languages = translate::supportedTargetLanguages();

    ui::AudienceDisplayDeps rd;
    rd.queue = &queue;
    rd.store = cues;
    rd.speaker = &speaker;
    rd.clock = &displayClock;
    ui::AudienceDisplayRoad road(std::move(rd));

    ui::SubtitleWindowsDeps wd;
    wd.app = &td.app();
    wd.queue = &queue;
    wd.stream = ui::SourceStreamContext { &displayClock, &frames, &engine, {} };
    wd.clock = &displayClock;
    wd.windowOps = ops.get();
    wd.road = &road;
    wd.hide = &hide;
    wd.speaker = &speaker;
    wd.targets = [&] { return languages; };
    wd.selectedTargets = [&] { return languages; };
    wd.geometry = &geometry;
    wd.styles = &styles;
    auto windows = std::make_unique<ui::SubtitleWindows>(std::move(wd));
    road.setTargets(windows.get());
    windows->createSpeakerWindow();
    (void)ops->Do("proj_window_toggle", [&] { windows->showProjectionWindows("toggle"); });
    std::vector<std::shared_ptr<toolkit::Window>> shown;
    for (const auto& l : languages)
        if (auto w = windows->languageWindow(l)) {
            w->resize({ 640, 110 });
            shown.push_back(w);
        }
    td.runFrames(3);
    auto painted = [&] {
        std::uint64_t n = 0;
        for (const auto& w : shown)
            n += w->paintCount();
        return n;
    };

    std::vector<double> frameMs;
    std::uint64_t paints0 = painted();
    int round = 0;
    for (auto _ : state) {
        const double t0 = threadCpuMs();
        auto id = cues->OnSourceCommit("第 " + std::to_string(round) + " 句。", true);
        for (const auto& l : languages) {
            std::string text = l + " result " + std::to_string(round) + ".";
            cues->PromoteCue(l, id, text);
            road.updateAudienceDisplay(l, text, "", id, true, false);
        }
        while (queue.pumpUITasks()) { }
        displayClock.advance(std::chrono::milliseconds(16));
        td.runFrames(1);
        frameMs.push_back(threadCpuMs() - t0);
        ++round;
    }
    state.counters["languages"] = double(languages.size());
    state.counters["windows_shown"] = double(shown.size());
    state.counters["frame_cpu_p50_ms"] = percentile(frameMs, 0.5);
    state.counters["frame_cpu_p95_ms"] = percentile(frameMs, 0.95);
    state.counters["windows_painted_per_frame"]
        = benchmark::Counter(double(painted() - paints0), benchmark::Counter::kAvgIterations);

    std::vector<std::shared_ptr<toolkit::Window>> all { windows->speakerToolkitWindow() };
    all.insert(all.end(), shown.begin(), shown.end());
    windows.reset();
    for (auto& w : all)
        if (w && !w->closed())
            w->close();
    td.runFrames(1);
}
BENCHMARK(BM_ResultInEveryLanguageTransparent)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
