// The subtitle windows through the display road: every target language has
// its window shown with transparency on (backgrounds in the colour key); an
// iteration hands one final result to each language (cue store, road, UI
// tasks) and runs the frame that paints them. Each language's text is in its
// own script (Chinese, Thai, Arabic, Devanagari, Myanmar, Khmer, Korean,
// Japanese, Cyrillic, Latin) and the windows have the default stored size.
// Reports per frame the main thread's CPU time, the process's CPU time (the
// software renderer rasterises on threads of its own) and the wall time
// (p50, p95), and the windows painted per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "internal/core/Clock.h"
#include "internal/translate/Languages.h"
#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/display/WindowPlacement.h"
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

double cpuMs(clockid_t which)
{
    timespec ts {};
    ::clock_gettime(which, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A sentence in each target language's own script; the round number keeps
// every frame's text new.
std::string sentenceIn(const std::string& language, int round)
{
    static const std::map<std::string, std::string> sentences = {
        { "中文", "今天我们在这里召开一次非常重要的国际会议，讨论可再生能源的未来" },
        { "粤语", "各位代表请注意，下一项议程系关于预算嘅表决" },
        { "日语", "本日は再生可能エネルギーの将来について話し合います" },
        { "韩语", "오늘 우리는 재생 에너지의 미래에 대해 논의합니다" },
        { "泰语", "วันนี้เรามาประชุมกันเพื่อหารือเกี่ยวกับพลังงานหมุนเวียน" },
        { "阿拉伯语", "ستصوت اللجنة الآن على اقتراح الطاقة المتجددة" },
        { "印地语", "आज हम नवीकरणीय ऊर्जा के भविष्य पर चर्चा करेंगे" },
        { "缅甸语", "ယနေ့ ကျွန်ုပ်တို့ ပြန်လည်ပြည့်ဖြိုးမြဲ စွမ်းအင်အကြောင်း ဆွေးနွေးပါမည်" },
        { "柬埔寨语", "ថ្ងៃនេះ យើងនឹងពិភាក្សាអំពីអនាគតនៃថាមពលកកើតឡើងវិញ" },
        { "俄语", "Сегодня мы обсудим будущее возобновляемой энергетики" },
    };
    auto it = sentences.find(language);
    std::string text = it != sentences.end() ? it->second : "The committee will now vote on the renewable energy proposal";
    return text + " " + std::to_string(round);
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
    std::unique_ptr<ui::WindowOpPort> ops = ui::windowOpPortFor(ui::newWindowOpQueue());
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

    std::vector<std::string> languages = translate::supportedTargetLanguages();
    // The smoke run shows the case works with a few windows.
    languages.resize(std::min<std::size_t>(languages.size(), std::size_t(benchutil::subtitleWindowCount())));

    ui::AudienceDisplayParts rd;
    rd.queue = &queue;
    rd.store = cues;
    rd.speaker = &speaker;
    rd.clock = &displayClock;
    ui::AudienceDisplayRoad road(std::move(rd));

    ui::SubtitleWindowsParts wd;
    wd.app = &td.app();
    wd.queue = &queue;
    wd.stream = ui::SourceStreamParts { &displayClock, &frames, &engine, {} };
    wd.clock = &displayClock;
    wd.windowOps = ops.get();
    wd.road = &road;
    wd.hide = &hide;
    wd.speaker = &speaker;
    FakeLive live;
    live.targetList = &languages;
    wd.live = &live;
    wd.geometry = &geometry;
    wd.styles = &styles;
    auto windows = std::make_unique<ui::SubtitleWindows>(std::move(wd));
    road.setTargets(windows.get());
    windows->createSpeakerWindow();
    (void)ops->Do("proj_window_toggle", [&] { windows->showProjectionWindows("toggle"); });
    std::vector<std::shared_ptr<toolkit::Window>> shown;
    for (const auto& l : languages)
        if (auto w = windows->languageWindow(l)) {
            w->resize({ float(ui::kDefaultStoredWidth), float(ui::kDefaultStoredHeight) });
            shown.push_back(w);
        }
    td.runFrames(3);
    auto painted = [&] {
        std::uint64_t n = 0;
        for (const auto& w : shown)
            n += w->paintCount();
        return n;
    };

    std::vector<double> threadMs, processMs, frameWallMs;
    std::uint64_t paints0 = painted();
    int round = 0;
    for (auto _ : state) {
        const double t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID), p0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), w0 = wallMs();
        auto id = cues->OnSourceCommit("第 " + std::to_string(round) + " 句。", true);
        for (const auto& l : languages) {
            std::string text = sentenceIn(l, round);
            cues->PromoteCue(l, id, text);
            road.updateAudienceDisplay(l, text, "", id, true, false);
        }
        while (queue.pumpUITasks()) { }
        displayClock.advance(std::chrono::milliseconds(16));
        td.runFrames(1);
        threadMs.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - t0);
        processMs.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - p0);
        frameWallMs.push_back(wallMs() - w0);
        ++round;
    }
    state.counters["languages"] = double(languages.size());
    state.counters["windows_shown"] = double(shown.size());
    state.counters["window_w"] = double(ui::kDefaultStoredWidth);
    state.counters["window_h"] = double(ui::kDefaultStoredHeight);
    state.counters["main_cpu_p50_ms"] = percentile(threadMs, 0.5);
    state.counters["main_cpu_p95_ms"] = percentile(threadMs, 0.95);
    state.counters["process_cpu_p50_ms"] = percentile(processMs, 0.5);
    state.counters["process_cpu_p95_ms"] = percentile(processMs, 0.95);
    state.counters["wall_p50_ms"] = percentile(frameWallMs, 0.5);
    state.counters["wall_p95_ms"] = percentile(frameWallMs, 0.95);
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
