// Many borderless subtitle-sized windows whose text changes: 21 undecorated
// 1280x200 windows, each with one CJK line, on whatever GL the display has
// (Mesa's software renderer under Xvfb). Reports frame time (wall, the
// process's CPU and the main thread's), paints, presents, the pixels redrawn, bytes
// uploaded to textures and resident memory; missing_glyphs counts the
// characters of the lines no font has (0: real glyphs, not boxes). partial:0
// redraws and swaps whole windows, as without partial presents.
//   Frame/unchanged      no window changes (a frame that should cost nothing)
//   Frame/forced         every window repaints unchanged content (a')
//   Frame/one            one window gets a new line per frame (b)
//   Frame/all            every window gets a new line per frame (c)
//   RealLoop             the event loop with each window changing 5 times a
//                        second for TOOLKIT_BENCH_LOOP_SECONDS (default 60) (d)
//   ResultToWidget       a recognition result posted from another thread to
//                        the UI task queue until it runs on the UI thread,
//                        pumped once per frame (urgent:0) or woken at once
//                        (urgent:1)
//   ResultsToSwap        a result for every window posted at once from
//                        another thread: from each result's arrival on the UI
//                        thread to the swap of the last window, and the
//                        frames that took (1: the next frame painted all)
//   BareGlfwFloor        Frame/all beside its floor, alternately in one run
//                        (`floor_*`): 21 plain GLFW windows of the same size,
//                        drawing with the toolkit's root context as its
//                        borderless windows do, each clearing to a new colour
//                        the part its toolkit window redrew in that frame and
//                        presenting that part, as the toolkit does; nothing
//                        uploaded. `over_floor`: the frame's p50 over the
//                        floor's. Fails when the floor uploads or presents
//                        more than the toolkit windows.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/BenchUtil.h"
#include "internal/core/Utf8.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Container.h"
#include "toolkit/gl/GL.h"
#include "toolkit/gl/GlxDraw.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/text/FontCache.h"
#include "toolkit/text/FontFiles.h"
#include "toolkit/text/FontSystem.h"

using namespace toolkit;

namespace {

const int kWindows = benchutil::subtitleWindowCount();


// A 42-character line of common Chinese characters, different each call.
std::string newLine(std::mt19937& rng)
{
    static const std::u32string pool = U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可也你说年"
                                       U"同声传译会议发言翻译字幕显示屏幕语音识别实时多种语言演讲者请稍候片刻正在接收";
    std::u32string s;
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (int i = 0; i < 42; ++i)
        s += pool[pick(rng)];
    return core::utf8::fromRunes(s);
}

struct Wall {
    std::vector<std::shared_ptr<Window>> windows;
    std::vector<std::shared_ptr<Text>> texts;
    std::mt19937 rng { 7 };

    explicit Wall(float textSize)
    {
        auto& d = test::TestDriver::instance();
        // The toolkit's own fonts have no Chinese: the program adds a CJK
        // fallback, and so does the bench, or every character is a box.
        auto& fonts = d.app().fonts();
        if (fonts.fallbackFonts().empty())
            if (auto cjk = fonts.files().open("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
                fonts.setFallbackFonts({ *cjk });
        for (int i = 0; i < kWindows; ++i) {
            auto w = d.app().CreateUndecoratedWindow("subtitle " + std::to_string(i));
            auto bg = std::make_shared<Rectangle>(Color { 0, 0, 0, 255 });
            bg->resize({ 1280, 200 });
            auto t = std::make_shared<Text>(newLine(rng), Color { 255, 255, 255, 255 });
            t->textSize = textSize;
            t->move({ 10, 60 });
            t->resize({ 1260, 80 });
            auto root = std::make_shared<Container>(nullptr, std::vector<ObjectPtr> { bg, t });
            w->setPadded(false);
            w->setContent(root);
            w->resize({ 1280, 200 });
            w->show();
            windows.push_back(w);
            texts.push_back(t);
        }
        d.runFrames(3);
    }
    ~Wall()
    {
        for (auto& w : windows)
            w->close();
        test::TestDriver::instance().runFrames(1);
    }
    void change(int i)
    {
        texts[size_t(i)]->text = newLine(rng);
        texts[size_t(i)]->refresh();
    }
    uint64_t paints() const
    {
        uint64_t n = 0;
        for (auto& w : windows)
            n += w->paintCount();
        return n;
    }
    std::vector<uint64_t> presentsEach() const
    {
        std::vector<uint64_t> n;
        for (auto& w : windows)
            n.push_back(w->presentCount());
        return n;
    }
    uint64_t presents() const
    {
        uint64_t n = 0;
        for (auto& w : windows)
            n += w->presentCount();
        return n;
    }
    // Pixels redrawn by the windows that presented since `before`.
    double redrawnPixels(const std::vector<uint64_t>& before) const
    {
        double n = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            if (windows[i]->presentCount() == before[i])
                continue;
            auto r = windows[i]->lastRedrawn();
            n += double(r.width) * r.height;
        }
        return n;
    }
    // Characters of the first window's line drawn as a missing glyph.
    int missingGlyphs() const
    {
        const auto& t = *texts.front();
        auto shaped = shapedTextFor(t.text, t.effectiveSize(), t.style);
        int n = 0;
        for (const auto& piece : shaped->pieces)
            n += piece.run.missingGlyph() ? 1 : 0;
        return n;
    }
};


void BM_Frame(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    const int mode = int(state.range(0)); // 0 unchanged, 1 forced, 2 one, 3 all
    auto& d = test::TestDriver::instance();
    d.driver().setPartialRedraw(state.range(2) != 0);
    Wall wall(float(state.range(1)));
    auto& p = d.driver().painter();
    // Warm: every glyph of the pool seen at this size.
    for (int i = 0; i < benchutil::rounds(4, 1); ++i) {
        for (int w = 0; w < kWindows; ++w)
            wall.change(w);
        d.runFrames(1);
    }
    const uint64_t paints0 = wall.paints(), presents0 = wall.presents(), uploaded0 = p.uploadedBytes();
    const double rss0 = benchutil::rssMb();
    int frame = 0;
    double redrawn = 0;
    benchutil::Samples frameMs, processCpuMs, mainCpuMs;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const double p0 = benchutil::clockMs(CLOCK_PROCESS_CPUTIME_ID), m0 = benchutil::clockMs(CLOCK_THREAD_CPUTIME_ID);
        const auto presentsBefore = wall.presentsEach();
        switch (mode) {
        case 1:
            for (auto& t : wall.texts)
                t->refresh();
            break;
        case 2:
            wall.change(frame % kWindows);
            break;
        case 3:
            for (int w = 0; w < kWindows; ++w)
                wall.change(w);
            break;
        default:
            break;
        }
        ++frame;
        d.runFrames(1);
        frameMs.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        processCpuMs.add(benchutil::clockMs(CLOCK_PROCESS_CPUTIME_ID) - p0);
        mainCpuMs.add(benchutil::clockMs(CLOCK_THREAD_CPUTIME_ID) - m0);
        redrawn += wall.redrawnPixels(presentsBefore);
    }
    d.driver().setPartialRedraw(true);
    frameMs.report(state, "frame_ms");
    processCpuMs.report(state, "process_cpu_ms");
    mainCpuMs.report(state, "main_cpu_ms");
    state.counters["paints_per_frame"] = benchmark::Counter(double(wall.paints() - paints0), benchmark::Counter::kAvgIterations);
    state.counters["presents_per_frame"]
        = benchmark::Counter(double(wall.presents() - presents0), benchmark::Counter::kAvgIterations);
    state.counters["redrawn_kpx_per_frame"] = benchmark::Counter(redrawn / 1000, benchmark::Counter::kAvgIterations);
    state.counters["missing_glyphs"] = wall.missingGlyphs();
    state.counters["upload_kb_per_frame"]
        = benchmark::Counter(double(p.uploadedBytes() - uploaded0) / 1024, benchmark::Counter::kAvgIterations);
    state.counters["textures"] = double(p.textureCount());
    state.counters["texture_mb"] = double(p.textureBytes()) / 1048576.0;
    state.counters["rss_start_mb"] = rss0;
    state.counters["rss_end_mb"] = benchutil::rssMb();
}
BENCHMARK(BM_Frame)
    ->ArgNames({ "mode", "px", "partial" })
    ->Args({ 0, 48, 1 })
    ->Args({ 1, 48, 1 })
    ->Args({ 2, 48, 1 })
    ->Args({ 3, 48, 1 })
    ->Args({ 2, 48, 0 })
    ->Args({ 3, 48, 0 })
    ->Args({ 1, 28, 1 })
    ->Args({ 3, 28, 1 })
    ->Unit(benchmark::kMillisecond);

// The real loop: the driver waits for events and the frame clock; each
// window gets a new line 5 times a second, spread over the frames.
void BM_RealLoop(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    double seconds = 60;
    if (const char* s = std::getenv("TOOLKIT_BENCH_LOOP_SECONDS"))
        seconds = std::max(1.0, std::strtod(s, nullptr));
    auto& d = test::TestDriver::instance();
    auto& drv = d.driver();
    auto& p = drv.painter();
    for (auto _ : state) {
        Wall wall(48);
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const auto period = std::chrono::milliseconds(200);
        std::vector<clock::time_point> due(kWindows);
        for (int w = 0; w < kWindows; ++w)
            due[size_t(w)] = start + period * w / kWindows;
        benchutil::Samples frameMs;
        const uint64_t frames0 = drv.frameCount(), paints0 = wall.paints(), uploaded0 = p.uploadedBytes();
        const double rssStart = benchutil::rssMb();
        double rss10 = 0;
        int updates = 0;
        clock::time_point frameStart;
        core::Subscription frameCb = drv.addFrameCallback([&] {
            auto now = clock::now();
            frameStart = now;
            for (int w = 0; w < kWindows; ++w)
                if (now >= due[size_t(w)]) {
                    wall.change(w);
                    ++updates;
                    due[size_t(w)] += period;
                    if (due[size_t(w)] < now)
                        due[size_t(w)] = now + period;
                }
        });
        auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
        while (clock::now() < end) {
            auto before = drv.frameCount();
            drv.step(true);
            // The frame's own work: callbacks, layout, paints and swaps.
            if (drv.frameCount() != before)
                frameMs.add(std::chrono::duration<double, std::milli>(clock::now() - frameStart).count());
            if (rss10 == 0 && clock::now() - start >= std::chrono::seconds(10))
                rss10 = benchutil::rssMb();
        }
        frameCb.reset();
        const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        state.counters["fps"] = double(drv.frameCount() - frames0) / elapsed;
        state.counters["updates_per_s"] = double(updates) / elapsed;
        state.counters["paints"] = double(wall.paints() - paints0);
        state.counters["upload_mb"] = double(p.uploadedBytes() - uploaded0) / 1048576.0;
        frameMs.report(state, "frame_ms");
        state.counters["rss_start_mb"] = rssStart;
        state.counters["rss_10s_mb"] = rss10;
        state.counters["rss_end_mb"] = benchutil::rssMb();
        state.counters["texture_mb"] = double(p.textureBytes()) / 1048576.0;
    }
}
BENCHMARK(BM_RealLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ResultToWidget(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    const bool urgent = state.range(0) != 0;
    auto& drv = test::TestDriver::instance().driver();
    using clock = std::chrono::steady_clock;
    ui::UITaskQueue queue;
    core::Subscription pump = drv.addFrameCallback([&] { queue.pumpUITasks(); });
    core::Subscription urgentPump;
    if (urgent) {
        queue.setUrgentWake([&drv] { drv.requestUrgent(); });
        urgentPump = drv.addUrgentCallback([&] { queue.pumpUrgentUITasks(); });
    }
    benchutil::Samples latencyMs;
    for (auto _ : state) {
        std::atomic<bool> done { false };
        clock::time_point posted {};
        // Posted at an arbitrary moment between frames, like a socket read.
        std::jthread poster([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(7000 + (latencyMs.values.size() * 3331) % 9000));
            posted = clock::now();
            queue.enqueueUI("qwen_asr_result_final", [&] {
                latencyMs.add(std::chrono::duration<double, std::milli>(clock::now() - posted).count());
                done = true;
            });
        });
        const auto guard = clock::now() + std::chrono::seconds(10);
        while (!done && clock::now() < guard)
            drv.step(true);
    }
    pump.reset();
    urgentPump.reset();
    latencyMs.report(state, "post_to_run_ms");
}
BENCHMARK(BM_ResultToWidget)->ArgName("urgent")->Arg(0)->Arg(1)->Iterations(benchutil::rounds(200, 5))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResultsToSwap(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    auto& drv = d.driver();
    using clock = std::chrono::steady_clock;
    Wall wall(48);
    for (int i = 0; i < benchutil::rounds(4, 1); ++i) {
        for (int w = 0; w < kWindows; ++w)
            wall.change(w);
        d.runFrames(1);
    }
    ui::UITaskQueue queue;
    core::Subscription pump = drv.addFrameCallback([&] { queue.pumpUITasks(); });
    queue.setUrgentWake([&drv] { drv.requestUrgent(); });
    core::Subscription urgentPump = drv.addUrgentCallback([&] { queue.pumpUrgentUITasks(); });
    benchutil::Samples firstToLast, lastToLast, frames;
    for (auto _ : state) {
        std::atomic<int> arrived { 0 };
        clock::time_point firstArrival {}, lastArrival {};
        const uint64_t paints0 = wall.paints();
        // Posted between frames, like translations read from sockets.
        std::jthread poster([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(5000 + (frames.values.size() * 3331) % 9000));
            for (int w = 0; w < kWindows; ++w)
                queue.enqueueUI("translation_result_final", [&, w] {
                    wall.change(w);
                    lastArrival = clock::now();
                    if (arrived.fetch_add(1) == 0)
                        firstArrival = lastArrival;
                });
        });
        const auto guard = clock::now() + std::chrono::seconds(10);
        uint64_t framesBeforeArrival = 0;
        while (clock::now() < guard) {
            const bool before = arrived.load() > 0;
            const uint64_t framesBefore = drv.frameCount();
            drv.step(true);
            if (!before && arrived.load() > 0)
                framesBeforeArrival = framesBefore;
            if (arrived.load() == kWindows && wall.paints() - paints0 >= uint64_t(kWindows))
                break;
        }
        const auto done = clock::now();
        poster.join();
        firstToLast.add(std::chrono::duration<double, std::milli>(done - firstArrival).count());
        lastToLast.add(std::chrono::duration<double, std::milli>(done - lastArrival).count());
        frames.add(double(drv.frameCount() - framesBeforeArrival));
    }
    pump.reset();
    urgentPump.reset();
    firstToLast.report(state, "first_arrival_to_last_swap_ms");
    lastToLast.report(state, "last_arrival_to_last_swap_ms");
    frames.report(state, "frames_to_last_swap");
}
BENCHMARK(BM_ResultsToSwap)->Iterations(benchutil::rounds(60, 3))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGlfwFloor(benchmark::State& state)
{
    if (!test::haveDisplay())
        return state.SkipWithError("no DISPLAY");
    auto& d = test::TestDriver::instance();
    auto& drv = d.driver();
    auto& p = drv.painter();
    Wall wall(48);
    for (int i = 0; i < benchutil::rounds(4, 1); ++i) {
        for (int w = 0; w < kWindows; ++w)
            wall.change(w);
        d.runFrames(1);
    }
    // The floor's windows are made as the toolkit makes its borderless ones,
    // so that they too draw with the root context on their own drawables
    // (one context's pipelines, no switch between contexts) when the window
    // system gives both the same configuration.
    std::vector<GLFWwindow*> windows;
    bool withRoot = true;
    for (int i = 0; i < kWindows; ++i) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
        glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
        GLFWwindow* w = glfwCreateWindow(1280, 200, "bare", nullptr, drv.shareContext());
        if (!w)
            break;
        glfwMakeContextCurrent(w);
        glfwSwapInterval(0);
        withRoot = withRoot && detail::sameFramebufferConfig(w, drv.shareContext());
        windows.push_back(w);
    }
    glfwDefaultWindowHints();
    for (int i = 0; i < 10; ++i)
        glfwPollEvents();
    auto drawOn = [&](GLFWwindow* w) {
        if (withRoot)
            detail::drawWithContextOf(w, drv.shareContext());
        else
            glfwMakeContextCurrent(w);
    };
    // Each starts drawn whole and swapped, as a toolkit window's first paint:
    // from then on it presents a part of its back buffer.
    std::vector<int> fbWidth, fbHeight;
    for (auto* w : windows) {
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(w, &fw, &fh);
        fbWidth.push_back(fw);
        fbHeight.push_back(fh);
        drawOn(w);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(w);
    }
    const detail::SubBufferCopy* copy = drv.subBufferCopy();
    benchutil::Samples frameMs, mainCpuMs, floorFrameMs, floorMainCpuMs;
    double presented = 0, floorPresented = 0;
    uint64_t uploaded = 0, floorUploaded = 0;
    std::vector<PixelRect> parts(windows.size());
    float shade = 0;
    for (auto _ : state) {
        // The subject: Frame/all, every window a new line.
        const auto presentsBefore = wall.presentsEach();
        uint64_t uploaded0 = p.uploadedBytes();
        auto t0 = std::chrono::steady_clock::now();
        double m0 = benchutil::clockMs(CLOCK_THREAD_CPUTIME_ID);
        for (int w = 0; w < kWindows; ++w)
            wall.change(w);
        d.runFrames(1);
        frameMs.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        mainCpuMs.add(benchutil::clockMs(CLOCK_THREAD_CPUTIME_ID) - m0);
        uploaded += p.uploadedBytes() - uploaded0;
        presented += wall.redrawnPixels(presentsBefore);
        // What each toolkit window presented is what its floor window draws
        // and presents: a paint presents the part it redrew.
        for (size_t i = 0; i < parts.size(); ++i)
            parts[i] = wall.windows[i]->presentCount() != presentsBefore[i] ? wall.windows[i]->lastRedrawn() : PixelRect {};

        // The floor: those parts cleared to a new colour, every window drawn
        // before any presents, as the toolkit's frame does.
        uploaded0 = p.uploadedBytes();
        t0 = std::chrono::steady_clock::now();
        m0 = benchutil::clockMs(CLOCK_THREAD_CPUTIME_ID);
        shade = shade >= 1 ? 0 : shade + 1.0f / 64;
        glfwPollEvents();
        for (size_t i = 0; i < windows.size(); ++i) {
            const PixelRect& r = parts[i];
            if (isEmpty(r))
                continue;
            drawOn(windows[i]);
            glEnable(GL_SCISSOR_TEST);
            glScissor(r.x, fbHeight[i] - (r.y + r.height), r.width, r.height);
            glClearColor(0, 0, shade, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        for (size_t i = 0; i < windows.size(); ++i) {
            const PixelRect& r = parts[i];
            if (isEmpty(r))
                continue;
            if (copy) {
                // The copy waits for the drawing of the context that is
                // current: with the root's, no switch.
                if (!withRoot)
                    glfwMakeContextCurrent(windows[i]);
                copy->copy(windows[i], detail::FramePart(fbWidth[i], fbHeight[i], r));
            } else {
                drawOn(windows[i]);
                glfwSwapBuffers(windows[i]);
            }
            floorPresented += double(r.width) * r.height;
        }
        floorFrameMs.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        floorMainCpuMs.add(benchutil::clockMs(CLOCK_THREAD_CPUTIME_ID) - m0);
        floorUploaded += p.uploadedBytes() - uploaded0;
    }
    // The root context is left as the toolkit's paints leave it.
    if (withRoot && !windows.empty()) {
        drawOn(windows.back());
        glDisable(GL_SCISSOR_TEST);
    }
    glfwMakeContextCurrent(nullptr);
    for (auto* w : windows) {
        detail::releaseContextOn(w);
        glfwDestroyWindow(w);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    frameMs.report(state, "frame_ms");
    mainCpuMs.report(state, "main_cpu_ms");
    floorFrameMs.report(state, "floor_frame_ms");
    floorMainCpuMs.report(state, "floor_main_cpu_ms");
    state.counters["presented_kpx_per_frame"] = presented / 1000 / n;
    state.counters["floor_presented_kpx_per_frame"] = floorPresented / 1000 / n;
    state.counters["upload_kb_per_frame"] = double(uploaded) / 1024 / n;
    state.counters["floor_upload_kb_per_frame"] = double(floorUploaded) / 1024 / n;
    state.counters["windows"] = double(windows.size());
    state.counters["floor_draws_with_root"] = withRoot ? 1 : 0;
    const double floorP50 = floorFrameMs.at(0.5);
    state.counters["over_floor"] = floorP50 > 0 ? frameMs.at(0.5) / floorP50 : 0;
    if (floorUploaded > uploaded || floorPresented > presented)
        benchutil::checkFailed(state, "the floor uploaded or presented more than the toolkit windows");
}
BENCHMARK(BM_BareGlfwFloor)->Unit(benchmark::kMillisecond);

} // namespace
