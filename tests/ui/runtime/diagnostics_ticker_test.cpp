/*
 * Drives the diagnostics ticker and the button and select instrumentation on a clock moved by
 * hand, so times come out exact and nothing waits for real. The figures start in Feeds and reach
 * the ticker through sourcesFor. Each tick writes lines to the log file but only queues the new
 * label text, so a test must call pumpUITasks before it reads the label. Every 60 seconds a tick
 * also closes a window, which is judged by how far the counters moved since the last one.
 */
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/ui/runtime/ActionInstrument.h"
#include "internal/ui/runtime/DiagnosticsTicker.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A log file in an emptied folder of its own, together with the means to read it back. The logger
// stays open meanwhile, because lines() asks it for the path and a closed logger has none.
class DiagFile {
public:
    explicit DiagFile(const std::string& name)
    {
        fs::path d = fs::path(::testing::TempDir()) / ("ticker_" + name);
        fs::remove_all(d);
        logger = *ui::newNamedDiagLogger(d, "t");
    }
    std::vector<std::string> lines() const
    {
        auto text = core::readFile(logger->Path());
        std::vector<std::string> out;
        if (!text)
            return out;
        // The inner find meets the space after the date, the outer one the space after the time.
        // In "2025/03/04 09:05:07.123456 ui_queue" these are at 10 and 26, so the text is taken
        // from 27.
        for (auto& l : core::split(*text, "\n"))
            if (!l.empty())
                out.push_back(l.substr(l.find(' ', l.find(' ') + 1) + 1)); // drop date and time
        return out;
    }
    std::vector<std::string> grep(std::string_view needle) const
    {
        std::vector<std::string> out;
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos)
                out.push_back(l);
        return out;
    }
    ui::DiagLoggerPtr logger;
};

// Counters the test moves by hand, read by the ticker like the real roads.
struct Feeds final : ui::DiagnosticsPort {
    ui::TranslationFigures t;
    ui::AudienceFigures a;
    // Returned whatever period is asked for, so the same costs show up again in every later window
    // until a test changes them.
    std::vector<std::uint64_t> firstCosts;
    std::string label;
    std::string targets = "目标语言状态：英语 正常 850ms";

    ui::TranslationFigures translation() const override { return t; }
    std::vector<std::uint64_t> firstDisplayCosts(core::Duration) const override { return firstCosts; }
    ui::AudienceFigures audience() const override { return a; }
    ui::MemoryFigures memory() const override { return { 3 * 1024 * 1024 + 512 * 1024, 0, 8 << 20, 0 }; }
    std::string targetStatusText() const override { return targets; }
    void setLabel(const std::string& text) override { label = text; }
};

// Everything is handed over by pointer, so a test can change its counters between ticks and the
// ticker sees the new values. The two latency windows may be null; ticks and windows still work.
ui::DiagnosticsSources sourcesFor(Feeds& f, ui::UITaskQueue& q, ui::SloLatencyWindow* end, ui::SloLatencyWindow* preview)
{
    ui::DiagnosticsSources s;
    s.queue = &q;
    // Not owned: the test's feeds outlive the ticker and its tasks.
    s.port = std::shared_ptr<ui::DiagnosticsPort>(std::shared_ptr<void>(), &f);
    s.sentenceEnd = end;
    s.preview = preview;
    return s;
}

TEST(DiagnosticsTicker, TickWritesFiguresAndRefreshesTheLabel)
{
    DiagFile file("tick");
    core::ManualClock clock;
    ui::UITaskQueue q;
    Feeds f;
    f.t.requested = 4;
    f.t.completed = 6; // more than requested: the shown rate stops at 100
    f.t.costTotalMS = 3000;
    f.t.costLastMS = 400;
    f.t.costMaxMS = 900;
    f.t.contextCanceled = 1;
    f.t.targetCompleted = 3;
    f.t.targetSuccess = 2;
    f.t.targetFailed = 1;
    f.t.targetTimeout = 1;
    f.t.firstTargetDisplayed = 2;
    f.t.firstDisplayTotalMS = 700;
    f.t.firstDisplayLastMS = 300;
    f.t.firstDisplayMaxMS = 400;
    f.t.accumPeak = 42;
    f.a = { 5, 2, 1 };
    ui::DiagnosticsTicker ticker(clock, file.logger, sourcesFor(f, q, nullptr, nullptr));

    // Left waiting during the tick, so the figures show a depth of 1 and nothing executed. The
    // tick takes them before it queues its own label update, which is not counted.
    ui::enqueueUI(q, "asr_final", [] {});
    clock.advance(5s);
    ticker.tick();
    q.pumpUITasks();
    // Rates are cut, not rounded: 2 of 3 targets is 66%. The averages are 3000/6 = 500 ms for the
    // batch and 700/2 = 350 ms for the first display, and 1 canceled of 4 requested is 25%.
    const std::string runtime = "UI queue 1/1792 peak=1 dropped=0 executed=0 | batch requested=4 completed=6(100%) "
                                "canceled=1(25%) superseded=0 stale=0 avg=500ms last=400ms max=900ms | target "
                                "success=2(66%) failed=1(33%) timeout=1(33%) first_display(avg/last/max)=350/300/400ms "
                                "| audience preview=5 final=2 noop=1 | accum_peak=42 | mem=3.5MiB GC=0";
    EXPECT_EQ(f.label, runtime + " | 目标语言状态：英语 正常 850ms | SLO看板：等待统计窗口 | 服务质量：等待统计窗口");
    auto counters = file.grep("ui_queue depth=");
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_NE(counters[0].find("completion_rate_pct=100 context_canceled=1 context_canceled_pct=25"), std::string::npos)
        << counters[0];
    // The log has plain bytes where the label has 3.5MiB: 3 * 1048576 + 524288 = 3670016.
    EXPECT_NE(counters[0].find("| mem alloc=3670016 total_alloc=0 sys=8388608 gc=0"), std::string::npos);
    auto sources = file.grep("ui_queue_sources summary=");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0], "ui_queue_sources summary=asr_final e=1 x=0 d=0");
    EXPECT_EQ(ticker.windowsClosed(), 0u);
}

TEST(DiagnosticsTicker, WindowClosesAtTheFirstTickSixtySecondsOnAndComparesDeltas)
{
    DiagFile file("window");
    core::ManualClock clock;
    ui::UITaskQueue q;
    // Both windows use the test's clock, so their samples age as it is advanced.
    ui::SloLatencyWindow end(clock), preview(clock);
    Feeds f;
    // Counted before the ticker existed: the first window still covers them.
    f.t.requested = 2;
    f.t.targetCompleted = 10;
    f.t.targetSuccess = 10;
    ui::DiagnosticsTicker ticker(clock, file.logger, sourcesFor(f, q, &end, &preview));

    for (int i = 0; i < 11; ++i) {
        clock.advance(5s);
        ticker.tick();
    }
    EXPECT_EQ(ticker.windowsClosed(), 0u) << "55 s is not a window";
    f.t.firstTargetDisplayed = 2;
    f.firstCosts = { 300, 500 };
    f.a.noopSkip = 1;
    end.Record(800);
    preview.Record(200);
    // The twelfth tick, at 60 s, is the first to close a window. The samples were recorded at 55
    // s, inside it.
    clock.advance(5s);
    ticker.tick();
    ASSERT_EQ(ticker.windowsClosed(), 1u);
    EXPECT_EQ(ticker.statusKey(), "slo_ok");
    // 10 of 10 targets succeeded, 800 is the only sentence-end sample, 500 is the upper of the two
    // first-display costs, and noop_skip rose from 0 to 1.
    EXPECT_EQ(ticker.statusText(), "SLO正常：成功率100% 超时0% 句末P95=800ms 首字P95=500ms noopΔ=1");
    EXPECT_EQ(ticker.boardText(), "SLO看板(60s) 句末p95=800ms 首字p95=500ms 预览p95=200ms noop_skip=1 成功率=100%");

    // The next window sees only what changed since: requests, nothing shown.
    f.t.requested = 5;
    for (int i = 0; i < 12; ++i) {
        clock.advance(5s);
        ticker.tick();
    }
    ASSERT_EQ(ticker.windowsClosed(), 2u);
    EXPECT_EQ(ticker.statusKey(), "slo_alert");
    // The window closes at 120 s, so the 800 ms sample from 55 s no longer counts and the
    // sentence-end figure is 0. The first-display figure stays at 500 because Feeds still returns
    // the same costs.
    EXPECT_EQ(ticker.statusText(), "服务质量告警：首译P95=500ms，句末P95=0ms，窗口去重样本不足");
    auto windows = file.grep("window_s=60 ");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].rfind("slo_ok window_s=60 ", 0), 0u);
    EXPECT_EQ(windows[1].rfind("slo_alert window_s=60 ", 0), 0u);
    EXPECT_NE(windows[1].find("target_completed=0 "), std::string::npos) << windows[1];
    // The difference is compared, not the total: requested went from 2 to 5.
    EXPECT_NE(windows[1].find("requested=3 completed=0"), std::string::npos) << windows[1];

    q.pumpUITasks();
    EXPECT_NE(f.label.find(" | SLO看板(60s) 句末p95=0ms"), std::string::npos) << f.label;
    EXPECT_NE(f.label.find(" | 服务质量告警：首译P95=500ms"), std::string::npos) << f.label;
}

TEST(DiagnosticsTicker, WithoutLoggerOnlyTheFixedAndWindowLinesGoToTheStandardLog)
{
    LogCapture log;
    core::ManualClock clock;
    ui::UITaskQueue q;
    Feeds f;
    ui::DiagnosticsTicker ticker(clock, nullptr, sourcesFor(f, q, nullptr, nullptr));
    // Called by hand, since only start() would otherwise announce and this test ticks by itself.
    ticker.announce();
    for (int i = 0; i < 12; ++i) {
        clock.advance(5s);
        ticker.tick();
    }
    q.pumpUITasks();
    EXPECT_EQ(log.grep("slo_window_enabled window_s=60 target_success>=85").size(), 1u);
    // Twelve ticks make one window. With no requests at all it counts as ok, unlike the window
    // above in which three requests led to nothing.
    EXPECT_EQ(log.grep("slo_ok window_s=60 ").size(), 1u);
    EXPECT_TRUE(log.grep("ui_queue depth=").empty());
    EXPECT_EQ(f.label.rfind("UI queue ", 0), 0u) << "the label refreshes without a logger";
    EXPECT_EQ(ui::diagLabelStartText(nullptr), "诊断：日志初始化失败，仅显示实时指标");
}

TEST(DiagnosticsTicker, TaskAnnouncesThenTicksEveryFiveSecondsUntilStopped)
{
    DiagFile file("task");
    core::ManualClock clock;
    ui::UITaskQueue q;
    Feeds f;
    ui::DiagnosticsTicker ticker(clock, file.logger, sourcesFor(f, q, nullptr, nullptr));
    EXPECT_EQ(ui::diagLabelStartText(file.logger), "诊断日志：" + file.logger->Path());
    {
        auto task = ticker.start();
        for (int i = 1; i <= 3; ++i) {
            // The clock may only be advanced once the task is asleep, or the step could pass
            // before the sleep begins and the tick would not come.
            ASSERT_TRUE(clock.waitForSleepsStarted(i, 60s));
            ASSERT_TRUE(clock.waitForSleepers(1, 60s));
            clock.advance(5s);
        }
        // The fourth sleep starts only after the third tick has finished, so its lines are
        // written. The clock is not advanced again: the stop alone must end that sleep, without a
        // fourth tick.
        ASSERT_TRUE(clock.waitForSleepsStarted(4, 60s));
        task.requestStop();
    }
    EXPECT_EQ(file.grep("slo_window_enabled").size(), 1u);
    EXPECT_EQ(file.lines().front().rfind("slo_window_enabled", 0), 0u);
    EXPECT_EQ(file.grep("ui_queue depth=").size(), 3u);
}

TEST(ActionInstrument, LogsEachPressAndReportsOnlyHandlersOver150ms)
{
    DiagFile file("actions");
    core::ManualClock clock;
    struct FakeButton {
        std::function<void()> h;
        const std::function<void()>& tapHandler() const { return h; }
        void setTapHandler(std::function<void()> fn) { h = std::move(fn); }
    };
    struct FakeSelect {
        std::function<void(const std::string&)> h;
        const std::function<void(const std::string&)>& changeHandler() const { return h; }
        void setChangeHandler(std::function<void(const std::string&)> fn) { h = std::move(fn); }
    };
    struct Case {
        core::Duration took;
        bool slow;
    };
    // The limit itself is not slow; a single nanosecond above it is.
    const Case cases[] = { { 150ms, false }, { 150ms + 1ns, true }, { 151ms, true }, { 0ms, false } };
    for (const auto& c : cases) {
        int ran = 0;
        // The handler moves the clock itself, so the elapsed time is exactly the case's value.
        FakeButton b { [&] { ++ran; clock.advance(c.took); } };
        ui::instrumentButton(file.logger, clock, "投屏开关", &b);
        b.h();
        EXPECT_EQ(ran, 1);
        std::string value;
        FakeSelect s { [&](const std::string& v) { value = v; clock.advance(c.took); } };
        ui::instrumentSelect(file.logger, clock, "ASR引擎", &s);
        s.h("qwen");
        EXPECT_EQ(value, "qwen");
    }
    // A button without a handler can still be pressed and logged once instrumented; calling its
    // empty function directly would throw.
    FakeButton bare;
    ui::instrumentButton(file.logger, clock, "账户", &bare);
    bare.h();
    // A null button is accepted and ignored. The cast is needed to tell the template which type it
    // is.
    ui::instrumentButton(file.logger, clock, "无", static_cast<FakeButton*>(nullptr));

    EXPECT_EQ(file.grep("ui_action button=\"投屏开关\"").size(), 4u);
    EXPECT_EQ(file.grep("ui_action button=\"账户\"").size(), 1u);
    EXPECT_EQ(file.grep("ui_action select=\"ASR引擎\" value=\"qwen\"").size(), 4u);
    auto slowButtons = file.grep("ui_action_slow button=");
    ASSERT_EQ(slowButtons.size(), 2u);
    EXPECT_EQ(slowButtons[0], "ui_action_slow button=\"投屏开关\" elapsed=150.000001ms（回调在 UI 线程上执行，界面这段时间是卡住的）");
    EXPECT_EQ(slowButtons[1].find("elapsed=151ms"), slowButtons[1].find("elapsed="));
    auto slowSelects = file.grep("ui_action_slow select=");
    ASSERT_EQ(slowSelects.size(), 2u);
    EXPECT_EQ(slowSelects[1], "ui_action_slow select=\"ASR引擎\" elapsed=151ms");
}

} // namespace
