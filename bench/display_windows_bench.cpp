// The subtitle windows through the display road: every target language has
// its window shown with transparency on (backgrounds in the colour key); an
// iteration hands one final result to each language (cue store, road, UI
// tasks) and runs the frame that paints them, typewriter off, so that frame
// shows each new cue whole. Each language's text is in its
// own script (Chinese, Thai, Arabic, Devanagari, Myanmar, Khmer, Korean,
// Japanese, Cyrillic, Latin) and the windows have the default stored size.
// Reports per frame, p50 (and p95): the main thread's CPU time, the CPU time
// of the process's other threads (`renderer_threads`: the software
// renderer's rasteriser threads), the X server's (`x_server`, where a
// software renderer's presents are copied to the screen; shown when the
// server is local) and the wall time, the windows painted (recorded again)
// and the windows presented (whose pixels changed): a new cue comes in
// below the visible lines and glides up over the frames that follow, so the
// result's own frame paints every window and presents few. Beside it, alternately in the same run, its
// floor (`floor_*`): a bare window for each language window, showing the
// same pixels with the least work (bench/FloorMirror.h); `over_floor` is
// the wall p50 of the one over the other's. Each side also reports the
// bytes uploaded and the pixels presented per frame; the case fails when
// the floor uploads or presents more than the subject, or its windows end
// with other pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/FloorMirror.h"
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

#include "bench/XServerCpu.h"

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

// The style of each language's window with a display font of its script, as
// the program's language fonts give one: without a font (and without the
// program's font theme, which this bench does not build) nothing is drawn.
struct LanguageFontStyles final : ui::SubtitleStylePort {
    bool transparent = false;
    ui::SourceStreamStyle base;

    static std::string fontFor(const std::string& language)
    {
        static const std::map<std::string, std::string> fonts = {
            { "泰语", "truetype/noto/NotoSansThai-Bold.ttf" },
            { "阿拉伯语", "truetype/noto/NotoSansArabic-Bold.ttf" },
            { "印地语", "truetype/noto/NotoSansDevanagari-Bold.ttf" },
            { "缅甸语", "truetype/noto/NotoSansMyanmar-Bold.ttf" },
            { "柬埔寨语", "truetype/noto/NotoSansKhmer-Bold.ttf" },
            { "中文", "opentype/noto/NotoSansCJK-Bold.ttc" },
            { "粤语", "opentype/noto/NotoSansCJK-Bold.ttc" },
            { "日语", "opentype/noto/NotoSansCJK-Bold.ttc" },
            { "韩语", "opentype/noto/NotoSansCJK-Bold.ttc" },
        };
        auto it = fonts.find(language);
        return "/usr/share/fonts/" + (it != fonts.end() ? it->second : std::string("truetype/noto/NotoSans-Bold.ttf"));
    }
    ui::SourceStreamStyle baseSubtitleStyle() const override { return base; }
    ui::SourceStreamStyle subtitleStyleForLanguage(const std::string& language, const ui::SourceStreamStyle& b) const override
    {
        ui::SourceStreamStyle s = b;
        s.fontPath = fontFor(language);
        return s;
    }
    ui::RGBA projectionBackgroundColor() const override { return { 0, 0, 0, 255 }; }
    bool windowTransparencyOn() const override { return transparent; }
    void applySubtitleStyle() override { }
};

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
    LanguageFontStyles styles;
    styles.transparent = true;
    styles.base.textSize = 28;
    styles.base.visibleLines = 2;
    styles.base.backgroundColor = { 12, 12, 12, 255 };
    styles.base.committedColor = { 255, 255, 255, 255 };
    styles.base.liveColor = { 255, 230, 140, 255 };
    Speaker speaker;
    ui::HideRules hide(&speaker, nullptr);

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
            // The frame shows the whole result: with the typewriter on it
            // would show nothing of it yet (its first character comes frames
            // later, which FrameProbeE2E measures), and the frame would
            // repaint every window and present nothing new.
            if (auto d = windows->languageDisplay(l))
                d->SetReveal(false);
        }
    td.runFrames(3);

    // The floor beside them: a bare window for each language window that
    // shows its pixels with the least work (bench/FloorMirror.h).
    std::vector<std::unique_ptr<benchutil::FloorMirror>> mirrors;
    std::vector<std::shared_ptr<toolkit::Window>> bare;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        mirrors.push_back(std::make_unique<benchutil::FloorMirror>(td.app(), shown[i], "bare " + std::to_string(i)));
        bare.push_back(mirrors.back()->window());
    }
    td.runFrames(3);
    std::vector<std::shared_ptr<toolkit::Window>> both = shown;
    both.insert(both.end(), bare.begin(), bare.end());
    benchutil::settle(td, both);
    auto painted = [](const std::vector<std::shared_ptr<toolkit::Window>>& ws) {
        std::uint64_t n = 0;
        for (const auto& w : ws)
            n += w->paintCount();
        return n;
    };
    auto presented = [](const std::vector<std::shared_ptr<toolkit::Window>>& ws) {
        std::uint64_t n = 0;
        for (const auto& w : ws)
            n += w->presentCount();
        return n;
    };

    struct Side {
        std::vector<double> main, renderer, xserver, wall;
        std::uint64_t painted = 0, presented = 0, uploaded = 0;
        double presentedPixels = 0;
    } subject, floor;
    // One frame of one side, timed from `change` (or, untimed, after it).
    auto frame = [&](Side& side, const std::vector<std::shared_ptr<toolkit::Window>>& ws, auto&& change, bool untimed) {
        const std::uint64_t paints0 = painted(ws), presents0 = presented(ws);
        const std::uint64_t uploaded0 = td.driver().painter().uploadedBytes();
        const auto presentsEach = benchutil::presentCounts(ws);
        if (untimed)
            change();
        const double t0 = cpuMs(CLOCK_THREAD_CPUTIME_ID), p0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), w0 = wallMs();
        const auto x0 = benchutil::xServerCpuMs();
        if (!untimed)
            change();
        td.runFrames(1);
        const double t1 = cpuMs(CLOCK_THREAD_CPUTIME_ID), p1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID), w1 = wallMs();
        const auto x1 = benchutil::xServerCpuMs();
        side.main.push_back(t1 - t0);
        side.renderer.push_back((p1 - p0) - (t1 - t0));
        if (x0 && x1)
            side.xserver.push_back(*x1 - *x0);
        side.wall.push_back(w1 - w0);
        side.painted += painted(ws) - paints0;
        side.presented += presented(ws) - presents0;
        side.uploaded += td.driver().painter().uploadedBytes() - uploaded0;
        side.presentedPixels += benchutil::presentedPixels(ws, presentsEach);
    };
    int round = 0;
    for (auto _ : state) {
        frame(subject, shown, [&] {
            auto id = cues->OnSourceCommit("第 " + std::to_string(round) + " 句。", true);
            for (const auto& l : languages) {
                std::string text = sentenceIn(l, round);
                cues->PromoteCue(l, id, text);
                road.updateAudienceDisplay(l, text, "", id, true, false);
            }
            while (queue.pumpUITasks()) { }
            displayClock.advance(std::chrono::milliseconds(16));
        }, false);
        frame(floor, bare, [&] {
            for (auto& m : mirrors)
                m->sync();
        }, true);
        ++round;
    }
    const double n = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["languages"] = double(languages.size());
    state.counters["windows_shown"] = double(shown.size());
    state.counters["window_w"] = double(ui::kDefaultStoredWidth);
    state.counters["window_h"] = double(ui::kDefaultStoredHeight);
    auto report = [&](const Side& side, const std::string& prefix) {
        state.counters[prefix + "main_cpu_p50_ms"] = percentile(side.main, 0.5);
        state.counters[prefix + "main_cpu_p95_ms"] = percentile(side.main, 0.95);
        state.counters[prefix + "renderer_threads_cpu_p50_ms"] = percentile(side.renderer, 0.5);
        if (!side.xserver.empty())
            state.counters[prefix + "x_server_cpu_p50_ms"] = percentile(side.xserver, 0.5);
        state.counters[prefix + "wall_p50_ms"] = percentile(side.wall, 0.5);
        state.counters[prefix + "wall_p95_ms"] = percentile(side.wall, 0.95);
        state.counters[prefix + "windows_painted_per_frame"] = double(side.painted) / n;
        state.counters[prefix + "windows_presented_per_frame"] = double(side.presented) / n;
        state.counters[prefix + "upload_kb_per_frame"] = double(side.uploaded) / 1024 / n;
        state.counters[prefix + "presented_kpx_per_frame"] = side.presentedPixels / 1000 / n;
    };
    report(subject, "");
    report(floor, "floor_");
    const double floorWall = percentile(floor.wall, 0.5);
    state.counters["over_floor"] = floorWall > 0 ? percentile(subject.wall, 0.5) / floorWall : 0;
    benchutil::checkFloor(state, "language windows", { subject.uploaded, subject.presentedPixels },
        { floor.uploaded, floor.presentedPixels }, mirrors, td);

    mirrors.clear();
    for (auto& w : bare)
        w->close();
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
