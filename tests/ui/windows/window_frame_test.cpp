/*
 * Exercises the window geometry helpers and the retry loop without a display. The geometry tests
 * give windows in a fake backend a readiness and a rectangle, call a helper through the shared
 * control object, then read back the fake's rectangles, stacking or call log. The retry tests run
 * the loop on its own thread while the test thread steps a clock, so half a minute of pauses
 * passes without real waiting. A window must be marked ready before its native rectangle counts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/core/Clock.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/windows/WindowFrame.h"

#include "StepClock.h"

using namespace std::chrono_literals;

namespace {

// The window ids are the addresses of two int members, so they are distinct, non-null and valid as
// long as the fixture. The fake is declared before the control object built on it.
struct FrameTest : ::testing::Test {
    platform::FakeWindowControl fake;
    windowctl::WindowCtl ctl { fake };
    int a = 0, b = 0;
    ui::WindowId wa = &a, wb = &b;

    FrameTest()
    {
        fake.add(wa, "A");
        fake.add(wb, "B");
    }
    void place(ui::WindowId w, platform::NativeRect r)
    {
        fake.setReady(w, true);
        fake.setFacts(w, { true, false, r });
    }
};

TEST_F(FrameTest, KeepWindowInWorkArea)
{
    // Off the right, 1800 + 400 passes 1920, so x becomes 1920 - 400 = 1520. A window wider than
    // the area starts at its left edge and loses width only when shrinking is allowed. An area of
    // zero width leaves the window where it is, even at x = -500.
    struct Case {
        std::string name;
        platform::NativeRect area, start;
        bool shrink;
        platform::NativeRect end;
        std::vector<std::string> calls;
    } cases[] = {
        { "inside", { 0, 0, 1920, 1040 }, { 100, 100, 400, 100 }, false, { 100, 100, 400, 100 }, {} },
        { "empty area", { 0, 0, 0, 1040 }, { -500, 100, 400, 100 }, true, { -500, 100, 400, 100 }, {} },
        { "off the right", { 0, 0, 1920, 1040 }, { 1800, 100, 400, 100 }, false, { 1520, 100, 400, 100 },
            { "setOuterRect A pos=1520,100" } },
        { "wider, no shrink", { 100, 0, 1000, 1040 }, { 300, 10, 1200, 100 }, false, { 100, 10, 1200, 100 },
            { "setOuterRect A pos=100,10" } },
        { "wider, shrink", { 100, 0, 1000, 1040 }, { 300, 10, 1200, 100 }, true, { 100, 10, 1000, 100 },
            { "setOuterRect A pos=100,10 size=1000x100" } },
        { "above and left", { 0, 40, 1920, 1000 }, { -20, 0, 400, 100 }, false, { 0, 40, 400, 100 },
            { "setOuterRect A pos=0,40" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(wa, c.start);
        fake.setWorkAreas(c.area, c.area);
        // Cleared after the set-up, so the log holds just what the helper itself does.
        fake.clearCalls();
        ASSERT_TRUE(ui::keepWindowInWorkArea(ctl, wa, c.shrink));
        EXPECT_EQ(fake.window(wa).facts.outer, c.end);
        // The log line tells whether a size was sent too: a plain move has no size part, and a
        // window already inside gives no line.
        std::vector<std::string> moves;
        for (auto& l : fake.calls())
            if (l.starts_with("setOuterRect"))
                moves.push_back(l);
        EXPECT_EQ(moves, c.calls);
    }
    fake.setReady(wa, false);
    auto r = ui::keepWindowInWorkArea(ctl, wa, true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(windowctl::ErrWindowNotReady));
}

TEST_F(FrameTest, CentringOverTheParent)
{
    fake.setWorkAreas({ 0, 0, 1920, 1040 }, { 0, 0, 1920, 1040 });
    place(wa, { 100, 100, 800, 600 });
    place(wb, { 0, 0, 400, 200 });
    ui::WindowView child { wb, { 0, 0 }, 1, { 0, 0 } };
    ASSERT_TRUE(ui::centerChildOverParent(ctl, wa, child));
    // Centred on each axis: 100 + (800 - 400) / 2 = 300 and 100 + (600 - 200) / 2 = 300.
    EXPECT_EQ(fake.window(wb).facts.outer, (platform::NativeRect { 300, 300, 400, 200 }));
    EXPECT_EQ(fake.stacking().back(), "B");

    // Larger than the parent: at the parent's corner.
    place(wb, { 0, 0, 1000, 700 });
    // Plain centring would give 100 + (800 - 1000) / 2 = 0 for x, left of the parent, so the
    // parent's corner is the lower limit.
    ASSERT_TRUE(ui::centerChildOverParent(ctl, wa, child));
    EXPECT_EQ(fake.window(wb).facts.outer, (platform::NativeRect { 100, 100, 1000, 700 }));

    // Not shown yet: its content's size decides, the move then fails.
    fake.setReady(wb, false);
    // Without a native rectangle the content size is rounded to the nearest pixel; a zero width
    // further down gives an error instead of a size.
    auto size = ui::childWindowOuterSize(ctl, { wb, { 300.4f, 99.6f }, 1, { 0, 0 } });
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 300);
    EXPECT_EQ(size->height, 100);
    EXPECT_FALSE(ui::centerChildOverParent(ctl, wa, { wb, { 300, 100 }, 1, { 0, 0 } }));
    EXPECT_FALSE(ui::childWindowOuterSize(ctl, { wb, { 0, 100 }, 1, { 0, 0 } }));
}

TEST_F(FrameTest, KeysPositionsAndBounds)
{
    // The project prefix and outer blanks are dropped before the language name is looked up. A
    // name without a code is lowercased and keeps its inner space; an empty one becomes "unknown".
    EXPECT_EQ(ui::translationWindowPrefKey("proj_trans_英语", "width"), "translate.window.en.width");
    EXPECT_EQ(ui::translationWindowPrefKey(" 英语 ", "width"), "translate.window.en.width");
    EXPECT_EQ(ui::translationWindowPrefKey("proj_trans_", "width"), "translate.window.unknown.width");
    EXPECT_EQ(ui::translationWindowPrefKey("proj_trans_Klingon Tongue", "pos_x"),
        "translate.window.klingon tongue.pos_x");
    EXPECT_EQ(ui::backgroundImageWindowPrefKey("pos_saved"), "background.image.window.pos_saved");
    EXPECT_EQ(ui::normalizeWindowKey("  __speaker__ \n"), "__speaker__");
    // The limits are exclusive: 31999 passes on either side, -32000 does not.
    EXPECT_TRUE(ui::isValidWindowPosition(-31999, 31999));
    EXPECT_FALSE(ui::isValidWindowPosition(-32000, 0));
    EXPECT_EQ(ui::canvasScaledPixels(1.5f, 720), 1080);
    // A scale of 0 counts as 1, and fractions round up: 64.2 needs 65 pixels.
    EXPECT_EQ(ui::canvasScaledPixels(0, 64.2f), 65);
    // The first scale is used if it is set, then the second, then 1.
    EXPECT_FLOAT_EQ(ui::uncappedWindowScale(0, 1.25f), 1.25f);
    EXPECT_FLOAT_EQ(ui::uncappedWindowScale(1.5f, 1.25f), 1.5f);
    EXPECT_FLOAT_EQ(ui::uncappedWindowScale(0, 0), 1);

    // The window is not ready here, so the position falls back to 0,0 and the size to the rounded
    // content. Once it is placed, the native rectangle wins over the content size.
    EXPECT_EQ(ui::currentWindowBounds(ctl, { wa, { 720.4f, 95.6f }, 1, {} }),
        (ui::WindowBounds { 0, 0, 720, 96, true }));
    EXPECT_EQ(ui::currentWindowBounds(ctl, { wa, { 0, 95.6f }, 1, {} }), ui::WindowBounds {});
    place(wa, { 5, 6, 700, 90 });
    EXPECT_EQ(ui::currentWindowBounds(ctl, { wa, { 720.4f, 95.6f }, 1, {} }),
        (ui::WindowBounds { 5, 6, 700, 90, true }));
    EXPECT_FALSE(ui::nativeWindowPosition(ctl, wb));
    EXPECT_TRUE(ui::nativeWindowPosition(ctl, wa));
}

TEST_F(FrameTest, IgnoreWindowNotReadyAndTheTracker)
{
    EXPECT_TRUE(ui::ignoreWindowNotReady({}));
    // The check sees through the wrapping, so added context does not turn "not ready" into a real
    // failure.
    EXPECT_TRUE(ui::ignoreWindowNotReady(std::unexpected(core::wrap("step", windowctl::ErrWindowNotReady))));
    auto other = ui::ignoreWindowNotReady(core::fail("boom"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "boom");

    ui::WindowVisibilityTracker t;
    EXPECT_EQ(t.Current(wa), 0u);
    t.Bump(wa);
    t.Bump(wa);
    // A null window is not counted, and asking for it gives 0.
    t.Bump(nullptr);
    EXPECT_EQ(t.Current(wa), 2u);
    EXPECT_EQ(t.Current(wb), 0u);
    EXPECT_EQ(t.Current(nullptr), 0u);
}

// Runs the retry on a thread and walks its sleeps; records the times (since
// the start) at which apply ran.
struct RetryRun {
    StepClock clock;
    std::vector<core::Duration> tries;
    ui::RetryOutcome outcome;

    // Here n is the number of applies so far, and ready sees it before the next apply. The thread
    // is joined when run returns, so tries and outcome can then be read without a lock.
    void run(std::function<bool(int)> ready, std::function<core::Result<>(int)> apply, core::Duration timeout)
    {
        auto start = clock.now();
        std::atomic<bool> done { false };
        std::jthread t([&] {
            int n = 0;
            outcome = ui::retryApplyUntilSucceeded([&] { return ready(n); },
                [&] {
                    tries.push_back(clock.now() - start);
                    return apply(n++);
                },
                timeout, clock);
            done = true;
        });
        auto guard = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < guard)
            clock.step(std::chrono::milliseconds(20));
    }
};

TEST(WindowRetry, PausesDoubleToHalfASecondUntilTheDeadline)
{
    RetryRun r;
    r.run([](int) { return false; }, [](int) -> core::Result<> { return {}; }, 30s);
    ASSERT_GE(r.tries.size(), 8u);
    // The pauses are 20, 40, 80, 160 and 320 ms, then 500 ms each, and the list holds their
    // running sums. Apply runs even while ready says false.
    std::vector<core::Duration> expect { 0ms, 20ms, 60ms, 140ms, 300ms, 620ms, 1120ms, 1620ms };
    EXPECT_EQ(std::vector<core::Duration>(r.tries.begin(), r.tries.begin() + 8), expect);
    // One last try follows the deadline: after 29.62 s comes 30.12 s, so the overshoot is at most
    // one pause.
    EXPECT_GT(r.tries.back(), 30s);
    EXPECT_LE(r.tries.back(), 30s + 500ms);
    EXPECT_LE(r.tries[r.tries.size() - 2], 30s);
    EXPECT_FALSE(r.outcome.ready);
    EXPECT_TRUE(r.outcome.err.ok());
}

TEST(WindowRetry, ReadyButFailingKeepsTheLastErrorAndReadyEndsAtOnce)
{
    RetryRun failing;
    failing.run([](int) { return true; }, [](int n) -> core::Result<> { return core::fail("try " + std::to_string(n)); },
        2s);
    EXPECT_TRUE(failing.outcome.ready);
    // Numbering starts at 0, so the error kept from the last try carries the count minus one.
    EXPECT_EQ(failing.outcome.err.message(), "try " + std::to_string(failing.tries.size() - 1));

    RetryRun late;
    // Ready turns true once three applies are done, and the fourth apply then ends the loop long
    // before the timeout.
    late.run([](int n) { return n >= 3; }, [](int) -> core::Result<> { return {}; }, 30s);
    EXPECT_TRUE(late.outcome.ok());
    EXPECT_EQ(late.tries.size(), 4u);
}

} // namespace
