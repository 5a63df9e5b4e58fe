// 21 undecorated 1280x200 subtitle windows (36 px, 3 lines, shadow, typewriter
// and glide), each given a new cue per cycle in Chinese, Latin, Thai or
// Arabic. Each frame is split in two: the text's arrival (new cues, or the
// grown live text) and the frame callbacks (typewriter and glide ticks),
// which lay a changed display out at once: wrapping and line painting
// happen there; then the toolkit's own frame, which lays out,
// paints and presents the changed part of each window as in the program.
// Time of the widgets runs on a manual clock, one frame period per frame, so
// every run types and glides the same way.
// Per frame it reports the wall time, the process's CPU time (the software
// renderer rasterises on threads of its own) and the main thread's, and the
// windows painted (21 in the all-changing case).
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/FloorMirror.h"
#include "bench/StreamBench.h"
#include "internal/core/Clock.h"
#include "internal/core/Utf8.h"
#include "internal/ui/stream/ManualStreamFrames.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "internal/ui/windows/StreamLinePainter.h"
#include "toolkit/text/FontSystem.h"
#include "toolkit/Shapes.h"
#include "toolkit/testing/TestDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of CPU time of the process (the software renderer rasterises on
// threads of its own) or of the calling thread.
double cpuNow(clockid_t which = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts;
    clock_gettime(which, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts the time spent measuring (wrapping) and rendering text layers.
class TimedEngine final : public ui::StreamTextEngine {
public:
    explicit TimedEngine(toolkit::FontSystem& fonts)
        : m_overlay(fonts, ui::defaultFontFolderRoots(), core::Clock::steady())
    {
    }
    float measure(std::string_view t, const ui::OverlayTextStyle& s) const override
    {
        auto t0 = Clock::now();
        float r = m_inner.measure(t, s);
        wrapTime += Clock::now() - t0;
        return r;
    }
    std::vector<std::string> wrap(std::string_view t, float w, const ui::OverlayTextStyle& s) const override
    {
        return m_inner.wrap(t, w, s);
    }
    float lineHeight(const ui::OverlayTextStyle& s) const override { return m_inner.lineHeight(s); }
    ui::RGBAImagePtr renderLine(std::string_view t, bool shadow, float w, float h,
        const ui::OverlayTextStyle& s) const override
    {
        auto t0 = Clock::now();
        auto r = m_inner.renderLine(t, shadow, w, h, s);
        renderTime += Clock::now() - t0;
        return r;
    }
    ui::RenderedLineLayer renderLineFrom(std::string_view t, bool shadow, float w, float h,
        const ui::OverlayTextStyle& s, const ui::RGBAImagePtr& basis) const override
    {
        auto t0 = Clock::now();
        auto r = m_inner.renderLineFrom(t, shadow, w, h, s, basis);
        renderTime += Clock::now() - t0;
        return r;
    }
    mutable Clock::duration wrapTime {}, renderTime {};

private:
    ui::OverlayTextEngine m_overlay;
    ui::OverlayStreamTextEngine m_inner { m_overlay };
};

struct Script {
    const char* font;
    std::vector<const char*> lines;
};

const Script kScripts[] = {
    { "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
        { "今天我们在这里召开一次非常重要的国际会议，讨论可再生能源的未来。", "各位代表请注意，下一项议程是关于预算的表决。",
            "我们希望所有成员国都能积极参与这一进程。" } },
    { "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
        { "The committee will now vote on the renewable energy proposal.", "Delegates are asked to return to their seats.",
            "We hope every member state will take part in this process." } },
    { "/usr/share/fonts/truetype/noto/NotoSansThai-Bold.ttf",
        { "วันนี้เรามาประชุมกันเพื่อหารือเกี่ยวกับพลังงานหมุนเวียน", "ขอเชิญผู้แทนทุกท่านกลับเข้าที่นั่ง",
            "เราหวังว่าประเทศสมาชิกทุกประเทศจะมีส่วนร่วม" } },
    { "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
        { "ستصوت اللجنة الآن على اقتراح الطاقة المتجددة في عام 2024", "يرجى من المندوبين العودة إلى مقاعدهم",
            "نأمل أن تشارك جميع الدول الأعضاء في هذه العملية" } },
};

// Where a window's live text is in its script: one more character every
// frame; after a line's last character the next line starts (each starts
// with another character), so every window's text differs from the last
// frame's whatever the lines' lengths.
struct LiveText {
    std::size_t line = 0, runes = 0;

    std::string_view next(const Script& script)
    {
        const std::size_t count = core::utf8::runeCount(script.lines[line]);
        ++runes;
        // A trailing space shows nothing new: the word after it starts in
        // the same frame.
        while (runes < count && core::utf8::firstRunes(script.lines[line], runes).ends_with(' '))
            ++runes;
        if (runes > count) {
            line = (line + 1) % script.lines.size();
            runes = 1;
        }
        return core::utf8::firstRunes(script.lines[line], runes);
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_TwentyOneWindows(benchmark::State& st)
{
    if (!toolkit::test::haveDisplay())
        return st.SkipWithError("no DISPLAY");
    auto& drv = toolkit::test::TestDriver::instance();
    core::ManualClock clock;
    ui::ManualStreamFrames frames;
    TimedEngine engine(drv.app().fonts());
    const int kWindows = benchutil::subtitleWindowCount();
    const int cycle = int(st.range(0)); // frames between new cues
    const bool everyFrame = st.range(1) != 0; // every window changes every frame, nothing typed
    std::vector<std::shared_ptr<toolkit::Window>> windows;
    std::vector<std::shared_ptr<ui::SourceStreamDisplay>> displays;
    std::vector<std::vector<std::string>> cues(kWindows);
    for (int i = 0; i < kWindows; ++i) {
        auto d = ui::newSourceStreamDisplay({ &clock, &frames, &engine, {} }, "");
        d->SetStyle(benchutil::subtitleBenchStyle(kScripts[i % 4].font));
        d->SetSmooth(true);
        d->SetReveal(!everyFrame);
        auto w = drv.app().CreateUndecoratedWindow("trans " + std::to_string(i));
        w->setPadded(false);
        w->setContent(d);
        w->resize({ 1280, 200 });
        w->show();
        windows.push_back(w);
        displays.push_back(d);
    }
    drv.runFrames(3);

    std::vector<double> wall, cpu, mainCpu, idleWall;
    double animate = 0, draw = 0;
    std::uint64_t painted = 0, rendered0 = 0;
    for (auto& d : displays)
        rendered0 += d->counters().linesRendered;
    engine.wrapTime = engine.renderTime = {};
    const auto uploaded0 = drv.driver().painter().uploadedBytes();
    std::uint64_t frame = 0;
    std::vector<LiveText> liveAt(kWindows);
    auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    for (auto _ : st) {
        glfwPollEvents();
        // The frame starts when the text arrives: setting it lays the
        // displays out, wraps and paints the changed lines, as a result
        // reaching the program's UI thread does in its frame.
        const auto t0 = Clock::now();
        const double c0 = cpuNow(), m0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
        if (everyFrame) {
            // The live text grows by one character in every window.
            for (int i = 0; i < kWindows; ++i)
                displays[std::size_t(i)]->SetStreamingLockedCues(cues[std::size_t(i)], liveAt[std::size_t(i)].next(kScripts[i % 4]));
        } else if (frame % std::uint64_t(cycle) == 0) {
            for (int i = 0; i < kWindows; ++i) {
                const auto& script = kScripts[i % 4];
                cues[std::size_t(i)].push_back(script.lines[(frame / std::uint64_t(cycle)) % script.lines.size()]);
                displays[std::size_t(i)]->SetStreamingLockedCues(cues[std::size_t(i)], "");
            }
        }
        ++frame;
        clock.advance(toolkit::kFramePeriod);
        frames.frame();
        const auto t1 = Clock::now();
        // The windows paint and present as the program's frame does it:
        // the driver lays out, paints what changed and presents the changed
        // part of each window after the last paint.
        std::uint64_t paintsBefore = 0;
        for (auto& w : windows)
            paintsBefore += w->paintCount();
        drv.driver().frame();
        std::uint64_t paintsNow = 0;
        for (auto& w : windows)
            paintsNow += w->paintCount();
        draw += secs(Clock::now() - t1);
        painted += paintsNow - paintsBefore;
        wall.push_back(secs(Clock::now() - t0) * 1e3);
        cpu.push_back((cpuNow() - c0) * 1e3);
        mainCpu.push_back((cpuNow(CLOCK_THREAD_CPUTIME_ID) - m0) * 1e3);
        animate += secs(t1 - t0);
    }
    std::uint64_t rendered = 0;
    for (auto& d : displays)
        rendered += d->counters().linesRendered;
    rendered -= rendered0;

    // Let every window finish typing and gliding, then time frames with
    // nothing to do (the smoke run only shows that this works).
    const int settleFrames = benchutil::rounds(400, 5), idleFrames = benchutil::rounds(30, 3);
    for (int i = 0; i < settleFrames; ++i) {
        bool busy = false;
        for (auto& d : displays)
            busy = busy || d->model().animating();
        if (!busy)
            break;
        clock.advance(toolkit::kFramePeriod);
        frames.frame();
        drv.runFrames(1);
    }
    drv.runFrames(2);
    std::uint64_t paintsBefore = 0, paintsAfter = 0;
    for (auto& w : windows)
        paintsBefore += w->paintCount();
    for (int i = 0; i < idleFrames; ++i) {
        clock.advance(toolkit::kFramePeriod);
        const auto t0 = Clock::now();
        frames.frame();
        drv.driver().frame();
        idleWall.push_back(secs(Clock::now() - t0) * 1e3);
    }
    for (auto& w : windows)
        paintsAfter += w->paintCount();
    st.counters["idle_windows_painted"] = double(paintsAfter - paintsBefore) / idleFrames;
    const double n = double(std::max<std::uint64_t>(1, frame));
    st.counters["frame_p50_ms"] = percentile(wall, 0.5);
    st.counters["frame_p95_ms"] = percentile(wall, 0.95);
    st.counters["frame_max_ms"] = percentile(wall, 1.0);
    st.counters["process_cpu_p50_ms"] = percentile(cpu, 0.5);
    st.counters["process_cpu_p95_ms"] = percentile(cpu, 0.95);
    st.counters["main_cpu_p50_ms"] = percentile(mainCpu, 0.5);
    st.counters["idle_frame_ms"] = percentile(idleWall, 0.5);
    st.counters["windows_painted"] = double(painted) / n;
    st.counters["lines_rendered"] = double(rendered) / n;
    st.counters["textures_uploaded"] = double(rendered) / n;
    st.counters["upload_kb"] = double(drv.driver().painter().uploadedBytes() - uploaded0) / 1024 / n;
    st.counters["ticks_ms"] = animate * 1e3 / n;
    st.counters["wrap_ms"] = secs(engine.wrapTime) * 1e3 / n;
    st.counters["render_ms"] = secs(engine.renderTime) * 1e3 / n;
    st.counters["paint_present_ms"] = draw * 1e3 / n;
    for (auto& w : windows)
        w->close();
    drv.runFrames(1);
}
// A new cue every 90 frames (1.5 s): the windows type and glide. Then the
// worst case: every window shows a changed line in every frame. One
// iteration is one frame: run with --benchmark_min_time=4 or more for
// percentiles worth reading.
BENCHMARK(BM_TwentyOneWindows)->Args({ 90, 0 })->Args({ 1, 1 })->Unit(benchmark::kMillisecond);

// The all-21 frame beside its floor, alternately in one run, so that load
// which changes during the run lands on both. A subject frame: 21 subtitle
// windows (the style above, no typewriter), each showing one more character
// of its live line, laid out, wrapped, painted and presented by the
// toolkit's frame. A floor frame: 21 bare windows of the same size that
// show the same pixels with the least work (bench/FloorMirror.h): each
// holds a copy of its subtitle window's canvas objects, the line images the
// display painted handed over as they are with the columns they keep,
// uploaded (the columns not kept), drawn and presented (the changed part of
// each window) by the same toolkit frame. What the floor leaves out is what
// the subtitle display adds: content, layout, wrapping and painting the
// line. Each side reports the wall time, the process's CPU time and the
// main thread's per frame, the windows painted and presented, the bytes
// uploaded and the pixels presented; `over_floor` is the subject's p50 over
// the floor's. The case fails when the floor uploads or presents more than
// the subject, or its windows end with other pixels.
void BM_TwentyOneBareWindows(benchmark::State& st)
{
    if (!toolkit::test::haveDisplay())
        return st.SkipWithError("no DISPLAY");
    auto& drv = toolkit::test::TestDriver::instance();
    core::ManualClock clock;
    ui::ManualStreamFrames frames;
    TimedEngine engine(drv.app().fonts());
    const int kWindows = benchutil::subtitleWindowCount();
    std::vector<std::shared_ptr<toolkit::Window>> windows, bare;
    std::vector<std::shared_ptr<ui::SourceStreamDisplay>> displays;
    std::vector<std::unique_ptr<benchutil::FloorMirror>> mirrors;
    for (int i = 0; i < kWindows; ++i) {
        auto d = ui::newSourceStreamDisplay({ &clock, &frames, &engine, {} }, "");
        d->SetStyle(benchutil::subtitleBenchStyle(kScripts[i % 4].font));
        d->SetSmooth(true);
        auto w = drv.app().CreateUndecoratedWindow("trans " + std::to_string(i));
        w->setPadded(false);
        w->setContent(d);
        w->resize({ 1280, 200 });
        w->show();
        windows.push_back(w);
        displays.push_back(d);
    }
    drv.runFrames(3);
    for (int i = 0; i < kWindows; ++i) {
        mirrors.push_back(std::make_unique<benchutil::FloorMirror>(drv.app(), windows[std::size_t(i)], "bare " + std::to_string(i)));
        bare.push_back(mirrors.back()->window());
    }
    drv.runFrames(3);
    std::vector<std::shared_ptr<toolkit::Window>> both = windows;
    both.insert(both.end(), bare.begin(), bare.end());
    benchutil::settle(drv, both);

    struct Side {
        std::vector<double> wall, cpu, mainCpu;
        std::uint64_t painted = 0, presented = 0, uploaded = 0;
        double presentedPixels = 0;
    } subject, floor;
    // One frame of one side: `change` comes first, untimed when `untimed`.
    auto frame = [&](Side& side, const std::vector<std::shared_ptr<toolkit::Window>>& ws, auto&& change, bool untimed) {
        glfwPollEvents();
        std::uint64_t before = 0, presentsBefore = 0;
        for (auto& w : ws) {
            before += w->paintCount();
            presentsBefore += w->presentCount();
        }
        const auto uploaded0 = drv.driver().painter().uploadedBytes();
        const auto presentsEach = benchutil::presentCounts(ws);
        if (untimed)
            change();
        const auto t0 = Clock::now();
        const double c0 = cpuNow(), m0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
        if (!untimed)
            change();
        drv.driver().frame();
        side.wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1e3);
        side.cpu.push_back((cpuNow() - c0) * 1e3);
        side.mainCpu.push_back((cpuNow(CLOCK_THREAD_CPUTIME_ID) - m0) * 1e3);
        side.uploaded += drv.driver().painter().uploadedBytes() - uploaded0;
        for (auto& w : ws) {
            side.painted += w->paintCount();
            side.presented += w->presentCount();
        }
        side.painted -= before;
        side.presented -= presentsBefore;
        side.presentedPixels += benchutil::presentedPixels(ws, presentsEach);
    };
    std::vector<LiveText> liveAt(static_cast<std::size_t>(kWindows));
    for (auto _ : st) {
        // As in the all-changing case above: one more character of the live
        // line in every window.
        frame(subject, windows, [&] {
            for (int i = 0; i < kWindows; ++i)
                displays[std::size_t(i)]->SetStreamingLockedCues({}, liveAt[std::size_t(i)].next(kScripts[i % 4]));
            clock.advance(toolkit::kFramePeriod);
            frames.frame();
        }, false);
        frame(floor, bare, [&] {
            for (auto& m : mirrors)
                m->sync();
        }, true);
    }
    const double n = double(std::max<std::int64_t>(1, st.iterations()));
    auto report = [&](const Side& side, const std::string& prefix) {
        st.counters[prefix + "frame_p50_ms"] = percentile(side.wall, 0.5);
        st.counters[prefix + "frame_p95_ms"] = percentile(side.wall, 0.95);
        st.counters[prefix + "process_cpu_p50_ms"] = percentile(side.cpu, 0.5);
        st.counters[prefix + "main_cpu_p50_ms"] = percentile(side.mainCpu, 0.5);
        st.counters[prefix + "windows_painted"] = double(side.painted) / n;
        st.counters[prefix + "windows_presented"] = double(side.presented) / n;
        st.counters[prefix + "upload_kb"] = double(side.uploaded) / 1024 / n;
        st.counters[prefix + "presented_kpx"] = side.presentedPixels / 1000 / n;
    };
    report(subject, "");
    report(floor, "floor_");
    std::size_t skipped = 0;
    for (auto& m : mirrors)
        skipped += m->skipped();
    st.counters["floor_objects_not_copied"] = double(skipped);
    const double floorP50 = percentile(floor.wall, 0.5);
    st.counters["over_floor"] = floorP50 > 0 ? percentile(subject.wall, 0.5) / floorP50 : 0;
    benchutil::checkFloor(st, "subtitle windows", { subject.uploaded, subject.presentedPixels },
        { floor.uploaded, floor.presentedPixels }, mirrors, drv);
    mirrors.clear();
    for (auto& w : windows)
        w->close();
    for (auto& w : bare)
        w->close();
    drv.runFrames(1);
}
BENCHMARK(BM_TwentyOneBareWindows)->Unit(benchmark::kMillisecond);

// Two ways of doing one step, run in turn on each iteration, the side that
// goes first alternating: the calling thread's CPU time of each, in µs.
struct WholeAndFromLast {
    std::vector<double> whole, fromLast;
    bool wholeFirst = true;

    template<class Whole, class FromLast>
    void run(Whole&& paintWhole, FromLast&& paintFromLast)
    {
        auto timed = [](auto& side, std::vector<double>& into) {
            const double t0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
            side();
            into.push_back((cpuNow(CLOCK_THREAD_CPUTIME_ID) - t0) * 1e6);
        };
        if (wholeFirst) {
            timed(paintWhole, whole);
            timed(paintFromLast, fromLast);
        } else {
            timed(paintFromLast, fromLast);
            timed(paintWhole, whole);
        }
        wholeFirst = !wholeFirst;
    }
    void report(benchmark::State& st) const
    {
        st.counters["whole_cpu_p50_us"] = percentile(whole, 0.5);
        st.counters["whole_cpu_p95_us"] = percentile(whole, 0.95);
        st.counters["from_last_cpu_p50_us"] = percentile(fromLast, 0.5);
        st.counters["from_last_cpu_p95_us"] = percentile(fromLast, 0.95);
        const double fromLastP50 = percentile(fromLast, 0.5);
        st.counters["whole_over_from_last"] = fromLastP50 > 0 ? percentile(whole, 0.5) / fromLastP50 : 0;
    }
};

// One line typed a character at a time (the style above, one script per
// argument), painted for the screen whole and from the slot's last painting
// (a display's way), alternately in one run, the side that goes first
// alternating too. The layers come from the engine's cache for both (an
// untimed painting first renders them), so the two differ in the painting
// alone; both must give the same pixels. Reports the calling thread's CPU
// time per character of each side and their ratio.
void BM_TypedLineRepaint(benchmark::State& st)
{
    toolkit::FontSystem fonts;
    TimedEngine engine(fonts);
    const Script& script = kScripts[st.range(0)];
    const ui::SourceStreamStyle style = benchutil::subtitleBenchStyle(script.font);
    const float width = 1280 - 2 * style.padding;
    const float height = engine.lineHeight(ui::overlayStyleForRun(style, style.committedColor, 0));
    WholeAndFromLast sides;
    ui::PaintedStreamLine last;
    LiveText live;
    bool same = true;
    for (auto _ : st) {
        const ui::SourceStreamLine line { { { std::string(live.next(script)), true, false, 0 } } };
        benchmark::DoNotOptimize(ui::renderSourceStreamLineColumns(engine, style, line, width, height));
        toolkit::RgbaImage painted;
        sides.run([&] { painted = ui::renderSourceStreamLineColumns(engine, style, line, width, height); },
            [&] { last = ui::paintSourceStreamLine(engine, style, line, width, height, &last); });
        same = same && (last.image ? last.image->pixels == painted.pixels : painted.width == 0);
    }
    if (!same)
        benchutil::checkFailed(st, "the painting from the last one differs from the whole one");
    sides.report(st);
}
BENCHMARK(BM_TypedLineRepaint)->ArgName("script")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One line's text layer typed a character at a time (one script per
// argument), rendered by the engine whole and from the layer it rendered for
// the text before (a display's way), by two engines alternately in one run,
// the side that goes first alternating too. Neither finds the text in its
// cache, so both shape it; they differ in the drawing, and must give the
// same pixels. Reports the calling thread's CPU time per character of each
// side and their ratio.
void BM_TypedLineLayers(benchmark::State& st)
{
    toolkit::FontSystem fonts;
    ui::OverlayTextEngine wholeEngine(fonts, ui::defaultFontFolderRoots(), core::Clock::steady());
    ui::OverlayTextEngine fromEngine(fonts, ui::defaultFontFolderRoots(), core::Clock::steady());
    const Script& script = kScripts[st.range(0)];
    const ui::SourceStreamStyle style = benchutil::subtitleBenchStyle(script.font);
    const ui::OverlayTextStyle text = ui::overlayStyleForRun(style, style.liveColor, 0);
    const float height = wholeEngine.lineHeight(text);
    WholeAndFromLast sides;
    ui::RGBAImagePtr last;
    LiveText live;
    bool same = true;
    for (auto _ : st) {
        const std::string_view t = live.next(script);
        const float width = wholeEngine.measureText(t, text).width;
        fromEngine.measureText(t, text);
        ui::RGBAImagePtr painted;
        sides.run([&] { painted = wholeEngine.renderLine(t, false, width, height, text); },
            [&] { last = fromEngine.renderLineFrom(t, false, width, height, text, last).image; });
        same = same && painted && last && painted->pixels == last->pixels;
        // Each text only once: a cached layer would not be drawn at all.
        if (sides.whole.size() % 64 == 0) {
            wholeEngine.clearCaches();
            fromEngine.clearCaches();
            last = nullptr;
        }
    }
    if (!same)
        benchutil::checkFailed(st, "the layer rendered from the last one differs from the whole one");
    sides.report(st);
}
BENCHMARK(BM_TypedLineLayers)->ArgName("script")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
