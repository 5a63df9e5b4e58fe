/*
 * Runs the window visibility check against a fake window control and a stepped clock, so its waits
 * and repairs play out without real windows or real delays. A test sets the facts the fake
 * reports, builds targets for the windows and hands them to `check`, which runs the checker on its
 * own thread while the test thread moves the clock. The checker's log lines collect in `lines`,
 * and the hides, shows and reapplies in `events`; the tests compare both once `check` has returned
 * and the thread is joined.
 */
#include <gtest/gtest.h>

#include <thread>

#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/windows/VisibilityWatchdog.h"

#include "StepClock.h"

using namespace std::chrono_literals;

namespace {

struct WatchdogTest : ::testing::Test {
    // Declared before `ctl`, which is constructed from it; members are initialised in declaration
    // order.
    platform::FakeWindowControl fake;
    windowctl::WindowCtl ctl { fake };
    StepClock clock;
    ui::WindowVisibilityTracker tracker;
    std::mutex mu;
    std::vector<std::string> lines;
    // Only the addresses serve, as window ids; the values are not read.
    int a = 0, b = 0;
    std::vector<std::string> events;

    WatchdogTest()
    {
        fake.add(&a, "A");
        fake.add(&b, "B");
    }
    // Hides and shows recorded as events; a fixed canvas.
    struct Watched final : ui::WatchedWindow {
        WatchdogTest& t;
        std::string name;
        std::function<void()> onShow;
        // As wide as the 640 pixel rectangles the tests report, so a window counts as stale only
        // when a test passes a smaller canvas.
        ui::CanvasFacts facts { 640, 120, 1 };
        Watched(WatchdogTest& t_, std::string n, std::function<void()> s)
            : t(t_)
            , name(std::move(n))
            , onShow(std::move(s))
        {
        }
        void hide() override { t.event("hide " + name); }
        void show() override
        {
            t.event("show " + name);
            if (onShow)
                onShow();
        }
        ui::CanvasFacts canvas() override { return facts; }
    };
    // Reapplies recorded as events; wanted while `wanted` says so.
    struct Wish final : ui::VisibilityWishPort {
        WatchdogTest& t;
        std::string name;
        std::function<bool()> wanted;
        Wish(WatchdogTest& t_, std::string n)
            : t(t_)
            , name(std::move(n))
        {
        }
        // An empty `wanted` counts as yes, so a test sets it only to withdraw the wish.
        bool stillWanted() const override { return !wanted || wanted(); }
        void reapply() override { t.event("reapply " + name); }
    };
    // The cast holds only for targets made by `target`, which puts a Wish there; a
    // default-constructed target has none.
    static Wish& wishOf(const ui::VisibilityTarget& t) { return static_cast<Wish&>(*t.wish); }
    ui::VisibilityTarget target(ui::WindowId w, std::function<void()> onShow = {}, ui::CanvasFacts canvas = { 640, 120, 1 })
    {
        ui::VisibilityTarget t;
        t.win = w;
        // The fake's own name is used, so events and log lines name a window alike.
        std::string name = fake.window(w).name;
        auto watched = std::make_shared<Watched>(*this, name, std::move(onShow));
        watched->facts = canvas;
        t.window = watched;
        t.wish = std::make_shared<Wish>(*this, name);
        return t;
    }
    void event(std::string e)
    {
        // Hides, shows and reapplies can come from the checker's thread, so the list is guarded by
        // the mutex that also guards `lines`.
        std::lock_guard lk(mu);
        events.push_back(std::move(e));
    }
    // Runs the check on a thread, walking its sleeps; `at` runs while it
    // sleeps with the time of the next wake since the start.
    void check(std::vector<ui::VisibilityTarget> targets, std::function<void(core::Duration)> at = {})
    {
        struct Diag final : ui::WindowDiagPort {
            WatchdogTest& t;
            explicit Diag(WatchdogTest& t_)
                : t(t_)
            {
            }
            void diag(const std::string& l) override
            {
                std::lock_guard lk(t.mu);
                t.lines.push_back(l);
            }
            std::string label(ui::WindowId w) const override { return t.fake.window(w).name; }
        } diag(*this);
        ui::WatchdogParts ctx;
        ctx.ctl = &ctl;
        ctx.clock = &clock;
        ctx.tracker = &tracker;
        ctx.diag = &diag;
        auto start = clock.now();
        std::atomic<bool> done { false };
        // Declared after everything its lambda uses, so on leaving the function the thread is
        // joined before `done`, `ctx` and `diag` are destroyed.
        std::jthread t([&] {
            ui::checkWindowVisibility(ctx, "after_login", targets);
            done = true;
        });
        auto guard = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < guard) {
            auto next = clock.nextWake(std::chrono::milliseconds(5));
            // No sleeper to wake yet: go round again, which also rereads `done`.
            if (!next)
                continue;
            // Called before the step, so a change made here is in place when the checker wakes.
            // The time is relative to the start, which lets tests name a wake by its offset, such
            // as 400ms.
            if (at)
                at(*next - start);
            clock.step(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(done) << "hang guard";
    }
    std::vector<std::string> kinds()
    {
        std::vector<std::string> out;
        // The kind is the text before the first space; a line without one is kept whole.
        for (auto& l : lines)
            out.push_back(l.substr(0, l.find(' ')));
        return out;
    }
};

TEST_F(WatchdogTest, FineStaleOrTransparentWindowsAreOnlyLogged)
{
    fake.setReady(&a, true);
    fake.setFacts(&a, { true, false, { 10, 20, 640, 120 } });
    ASSERT_TRUE(ctl.SetOpacity(&a, 0));
    auto t = target(&a, {}, { 300, 120, 1 }); // 640 × 0.7 > 300: stale
    // The second target is empty and must add neither a line nor an event.
    check({ t, ui::VisibilityTarget {} });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
        "window_visibility window=\"A\" reason=\"after_login\" attempt=0 visible=true minimized=false "
        "offscreen=false rect=10,20 640x120 canvas=300x120 scale=1.00 canvas_stale=true layered=true alpha=0 "
        "flags=0x2");
    EXPECT_TRUE(events.empty());
}

// Each of the three faults must be cured by a single repair: measured, hidden, shown, reapplied,
// then measured again and reported as repaired.
TEST_F(WatchdogTest, MinimisedOrParkedWindowsAreShownAgain)
{
    struct Case {
        std::string name;
        platform::NativeWindowFacts bad;
    } cases[] = {
        { "minimised", { true, true, { 10, 20, 640, 120 } } },
        { "parked", { true, false, { -32000, -32000, 640, 120 } } },
        { "hidden", { false, false, { 10, 20, 640, 120 } } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so what the last one recorded is dropped first.
        lines.clear();
        events.clear();
        fake.setReady(&a, true);
        fake.setFacts(&a, c.bad);
        // The show itself puts good facts into the fake, so the second measurement finds the
        // window healthy and the count stops at repairs=1.
        check({ target(&a, [this] { fake.setFacts(&a, { true, false, { 10, 20, 640, 120 } }); }) });
        EXPECT_EQ(kinds(), (std::vector<std::string> { "window_visibility", "window_visibility_repair",
                               "window_visibility", "window_visibility_repaired" }));
        EXPECT_EQ(lines.back(), "window_visibility_repaired window=\"A\" reason=\"after_login\" repairs=1");
        EXPECT_EQ(events, (std::vector<std::string> { "hide A", "show A", "reapply A" }));
    }
}

TEST_F(WatchdogTest, EmptyRectangleGivesUpAfterThreeRepairs)
{
    fake.setReady(&a, true);
    // A width of zero is enough to call for a repair, though the window is visible and not
    // minimised.
    fake.setFacts(&a, { true, false, { 10, 20, 0, 120 } });
    std::vector<core::Duration> shows;
    // No show callback is given, so the facts stay bad: four measurements with three repairs
    // between them, then the final report.
    check({ target(&a) });
    EXPECT_EQ(kinds(),
        (std::vector<std::string> { "window_visibility", "window_visibility_repair", "window_visibility",
            "window_visibility_repair", "window_visibility", "window_visibility_repair", "window_visibility",
            "window_visibility_unrecovered" }));
    EXPECT_EQ(lines.back(),
        "window_visibility_unrecovered window=\"A\" reason=\"after_login\" repairs=3（自动修复无效，需人工介入）");
    // Three repairs of hide, show and reapply each: 3 × 3 = 9.
    EXPECT_EQ(events.size(), 9u);
}

TEST_F(WatchdogTest, ADecisionDuringTheWaitAbandonsTheWindow)
{
    fake.setReady(&a, true);
    fake.setReady(&b, true);
    fake.setFacts(&a, { true, true, { 10, 20, 640, 120 } });
    fake.setFacts(&b, { true, true, { 10, 20, 640, 120 } });
    bool bWanted = true;
    auto tb = target(&b);
    // The copy of `tb` passed to `check` shares this Wish through its pointer, so the condition
    // set here reaches the checker.
    wishOf(tb).wanted = [&] { return bWanted; };
    // The operator hides A while the check waits its 400 ms; B is no longer
    // wanted once it was hidden for the repair.
    check({ target(&a), tb }, [&](core::Duration next) {
        if (next == 400ms)
            tracker.Bump(&a);
        // B is hidden after the wake at 400 ms, and the next wake comes 120 ms later; withdrawing
        // the wish here falls between its hide and its show.
        if (next == 520ms)
            bWanted = false;
    });
    EXPECT_EQ(lines[0], "window_visibility_abort window=\"A\" reason=\"after_login\" attempt=0（显示状态已变化，放弃自愈）");
    // The first abort is A's, before any measurement; the other three lines are B's, measured, put
    // under repair and then abandoned.
    EXPECT_EQ(kinds(), (std::vector<std::string> { "window_visibility_abort", "window_visibility",
                           "window_visibility_repair", "window_visibility_abort" }));
    // A is not touched at all, and B stays hidden: neither a show nor a reapply may follow once it
    // is unwanted.
    EXPECT_EQ(events, (std::vector<std::string> { "hide B" }));
}

TEST_F(WatchdogTest, ANeverShownWindowEndsWithItsError)
{
    // The window was not made ready, so reading its state fails; the error is logged in place of
    // the facts, once, with no repair line after it.
    check({ target(&a) }, [](core::Duration) { });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "window_visibility window=\"A\" reason=\"after_login\" err=字幕窗口尚未准备好，请先显示字幕端");
}

} // namespace
