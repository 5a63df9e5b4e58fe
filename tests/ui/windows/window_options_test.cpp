/*
 * Tests the window options object: applying option sets, the top-most switch, and the background
 * tasks that retry until a window is ready. Tasks sleep on a stepped clock and reach windows
 * through a fake backend, while the fixture's port collects their diagnostics and UI work under
 * one mutex. A test typically starts a task, steps the clock from wake to wake, waits for the
 * tasks to end and then compares the call log and the diagnostics. Waiting comes before comparing,
 * because a task may still be running when its line appears.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <thread>

#include "internal/core/Clock.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/windows/WindowOptions.h"

#include "StepClock.h"

using namespace std::chrono_literals;

namespace {

// The test's fixed answer to which windows exist. The ids are set by the fixture and do not change
// while tasks run, so no lock is needed.
struct Windows final : ui::WindowSet {
    ui::WindowId speaker = nullptr, background = nullptr;
    std::vector<ui::WindowId> languages;
    ui::WindowId speakerWindow() const override { return speaker; }
    ui::WindowId backgroundImageWindow() const override { return background; }
    std::vector<ui::WindowId> languageWindows() const override { return languages; }
};

// Window ids are the addresses of the int members. The mutex guards the lines and the UI tasks,
// which are filled from task threads.
struct OptionsTest : ::testing::Test {
    platform::FakeWindowControl fake;
    windowctl::WindowCtl ctl { fake };
    StepClock clock;
    Windows set;
    int s = 0, l1 = 0, l2 = 0, bg = 0;
    std::mutex mu;
    std::vector<std::string> lines;
    std::deque<std::function<void()>> uiTasks;
    // The display side: diagnostics lines and UI tasks recorded, labels from
    // the fake, a settable scale and heights.
    struct Side final : ui::WindowOptionsPort {
        // Only the reference is stored during construction, as the fixture around it is not
        // complete yet.
        OptionsTest& t;
        float scale = 1;
        std::function<std::pair<float, bool>(ui::WindowId)> height;
        explicit Side(OptionsTest& t_)
            : t(t_)
        {
        }
        void diag(const std::string& l) override
        {
            std::lock_guard lk(t.mu);
            t.lines.push_back(l);
        }
        std::string label(ui::WindowId w) const override { return t.fake.window(w).name; }
        // Only records the function. Nothing runs until a test takes it from the queue, which lets
        // a test play a slow or dead UI thread.
        void enqueueUI(std::string_view, std::function<void()> fn) override
        {
            std::lock_guard lk(t.mu);
            t.uiTasks.push_back(std::move(fn));
        }
        float controlScale() const override { return scale; }
        std::pair<float, bool> subtitleWindowHeight(ui::WindowId w) const override
        {
            return height ? height(w) : std::pair<float, bool> { 0, false };
        }
    } side { *this };
    // Declared last and so destroyed first: it holds pointers to the control object, clock, window
    // set and port above.
    std::unique_ptr<ui::WindowOptions> opts;

    OptionsTest()
    {
        fake.add(&s, "speaker");
        fake.add(&l1, "en");
        fake.add(&l2, "ja");
        fake.add(&bg, "bg");
        set.speaker = &s;
        set.languages = { &l1, &l2 };
        set.background = &bg;
        make(false, 1);
    }
    // Replaces the options object to start from another top-most state or opacity; windows and
    // call log stay as they are.
    void make(bool topMost, float opacity)
    {
        ui::WindowOptionsParts parts;
        parts.ctl = &ctl;
        parts.clock = &clock;
        parts.windows = &set;
        parts.port = &side;
        opts = std::make_unique<ui::WindowOptions>(parts, topMost, opacity);
    }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<std::string> diag()
    {
        std::lock_guard lk(mu);
        return lines;
    }
    // Walks the tasks' sleeps one by one until `done`; `at` runs while they
    // sleep, with the time of the next wake since the start.
    void pump(const std::function<bool()>& done, const std::function<void(core::Duration)>& at = {})
    {
        auto start = clock.now();
        // Real time, unlike the start above: it ends the loop if a task hangs and the stepped
        // clock stands still.
        auto guard = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < guard) {
            // No wake means that no task is asleep at the moment; the loop then looks at done
            // again.
            auto next = clock.nextWake(std::chrono::milliseconds(20));
            if (!next)
                continue;
            // Runs before the step, so what it changes is in place when the task wakes for its
            // next try.
            if (at)
                at(*next - start);
            clock.step(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(done()) << "hang guard";
    }
    std::vector<std::string> calls(std::string_view prefix = "")
    {
        std::vector<std::string> out;
        // Reads of the outer rectangle are left out, so the expected lists need not name them.
        for (auto& c : fake.calls())
            if (c.starts_with(prefix) && !c.starts_with("outerRect"))
                out.push_back(c);
        return out;
    }
};

TEST_F(OptionsTest, OptionSetsFollowTheOverlayAndJoinTheirErrors)
{
    for (auto w : { (void*)&s, (void*)&l1, (void*)&l2, (void*)&bg })
        fake.setReady(w, true);
    ASSERT_TRUE(opts->applyWindowOptions(&s));
    EXPECT_EQ(calls(), (std::vector<std::string> { "setFloating speaker 0", "lower speaker",
                           "setBlend speaker key=none opacity=1.00", "setBlend speaker key=none opacity=1.00" }));

    make(false, 0.5f);
    fake.clearCalls();
    ASSERT_TRUE(opts->applyWindowOptions(&s));
    // Below full opacity the speaker window gets a colour key and stays at 1.00 itself; the
    // background image window further down takes the 0.50.
    EXPECT_EQ(calls(), (std::vector<std::string> { "setFloating speaker 0", "lower speaker",
                           "setBlend speaker key=1,2,3 opacity=1.00" }));

    fake.clearCalls();
    ASSERT_TRUE(opts->applyWindowOptions(&bg));
    // The order matters: a changed sequence of the same calls fails the test. The background image
    // window is also kept from activation and is lowered once more at the end.
    EXPECT_EQ(calls(), (std::vector<std::string> { "setNoActivate bg 1", "setBlend bg key=none opacity=1.00",
                           "setFloating bg 0", "lower bg", "setBlend bg key=none opacity=1.00",
                           "setBlend bg key=none opacity=0.50", "lower bg" }));

    // Not ready counts as done; other errors are joined in call order.
    fake.setReady(&l1, false);
    EXPECT_TRUE(opts->applyWindowOptions(&l1));
    // The opacity is still 0.5 here, so setBlend runs once and its error appears once. The second
    // step is tried although the first failed.
    fake.failOp("setFloating", core::Error("BadWindow one"));
    fake.failOp("setBlend", core::Error("BadWindow two"));
    auto r = opts->applyWindowOptions(&s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "BadWindow one\nBadWindow two");
    EXPECT_TRUE(opts->applyWindowOptions(nullptr));
}

TEST_F(OptionsTest, TopMostToggleStoresOnlyWhenEveryWindowTookIt)
{
    for (auto w : { (void*)&s, (void*)&l1, (void*)&l2, (void*)&bg })
        fake.setReady(w, true);
    std::vector<std::string> events;
    struct Recording final : ui::TopMostPort {
        std::vector<std::string>& events;
        explicit Recording(std::vector<std::string>& e)
            : events(e)
        {
        }
        void setStatus(const std::string& t) override { events.push_back(t); }
        void savePreference(bool on) override { events.push_back(on ? "save 1" : "save 0"); }
        void refreshButton() override { events.push_back("button"); }
        void applySingleWindow() override { events.push_back("single"); }
        void raiseControlWindow() override { events.push_back("raise"); }
    } hooks(events);

    opts->toggleWindowTopMost(hooks);
    EXPECT_TRUE(opts->topMost());
    // The preference is saved only after the windows have accepted the change, and the status
    // comes last.
    EXPECT_EQ(events, (std::vector<std::string> { "single", "save 1", "button", "状态：窗口置顶已开启" }));

    // Off fails on the second language window: the speaker window already
    // changed, the switch goes back on and nothing is stored.
    events.clear();
    fake.clearCalls();
    // Switching off clears the floating flag before it lowers a window. With lower failing, the
    // speaker window is thus no longer floating although the switch reads on again.
    fake.failOp("lower", core::Error("BadWindow"));
    fake.setReady(&s, false);
    fake.setReady(&s, true);
    opts->toggleWindowTopMost(hooks);
    EXPECT_TRUE(opts->topMost());
    EXPECT_EQ(events, (std::vector<std::string> { "状态：窗口置顶切换失败 - BadWindow" }));
    EXPECT_FALSE(fake.window(&s).floating);

    // An empty error removes the planned failure, so the same toggle now goes through.
    fake.failOp("lower", {});
    events.clear();
    opts->toggleWindowTopMost(hooks);
    EXPECT_FALSE(opts->topMost());
    // Switching off also raises the control window, which switching on does not.
    EXPECT_EQ(events, (std::vector<std::string> { "single", "save 0", "button", "raise", "状态：窗口置顶已关闭" }));
}

TEST_F(OptionsTest, SetupTaskRecoversWhenTheWindowIsShownLater)
{
    opts->applyWindowOptionsLater(&l1);
    std::vector<core::Duration> tries;
    pump([&] { return !diag().empty(); },
        [&](core::Duration since) {
            // The wake at 620 ms is too early; the one at 1120 ms is the first past 1 s, so the
            // window becomes ready just before that try.
            if (since >= 1s)
                fake.setReady(&l1, true);
        });
    opts->waitForTasks();
    auto d = diag();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].starts_with("window_setup_recovered step=\"window_options\" window=\"en\" attempts=")) << d[0];
    // 0, 20, 60, 140, 300, 620, 1120 ms: the seventh try is the first after 1 s.
    EXPECT_NE(d[0].find("attempts=7 elapsed=1.12s"), std::string::npos) << d[0];
}

TEST_F(OptionsTest, SetupTaskGivesUpAfterThirtySeconds)
{
    int floats = 0;
    opts->applyWindowOptionsLater(&l2);
    pump([&] { return !diag().empty(); });
    // The diagnostics line can come before the task has ended, so the calls are counted only after
    // this.
    opts->waitForTasks();
    for (auto& c : fake.calls())
        floats += c.starts_with("setFloating ja");
    // Tries at 0, 20, 60, 140, 300, 620 ms, then every 500 ms up to 29.62 s,
    // and the one after the deadline: 6 + 58 + 1.
    EXPECT_EQ(floats, 65);
    // There is no error to show, because an unready window counts as done when options are
    // applied; ready=false alone gives the reason.
    EXPECT_EQ(diag(), (std::vector<std::string> {
                          "window_setup_failed step=\"window_options\" window=\"ja\" ready=false err=<nil>" }));

    // Ready, but the colour key keeps failing: the last error is reported.
    lines.clear();
    fake.setReady(&l2, true);
    fake.failOp("setBlend", core::Error("BadMatch"));
    opts->applyColorKeyLater(&l2, ui::kColourKey, true);
    pump([&] { return !diag().empty(); });
    opts->waitForTasks();
    // Here the window was ready, so the task reports the backend's own error, under the step name
    // of the colour key.
    EXPECT_EQ(diag(), (std::vector<std::string> {
                          "window_setup_failed step=\"single_window_color_key\" window=\"ja\" ready=true err=BadMatch" }));
}

// Closing ends every waiting setup at once: the time does not move, nothing
// is reported as failed, and no call reaches the window afterwards.
TEST_F(OptionsTest, ClosingEndsWaitingSetupsAtOnce)
{
    opts->applyWindowOptionsLater(&l1);
    opts->applyBorderlessLater(&l2);
    opts->pulseWindowToFrontLater(&s);
    // Each task is asleep between tries.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(clock.step(std::chrono::milliseconds(60000)));
    auto before = clock.now();
    // Destroyed on another thread so that this one can notice when closing hangs.
    auto closed = std::async(std::launch::async, [&] { opts.reset(); });
    bool atOnce = closed.wait_for(60s) == std::future_status::ready; // hang guard
    EXPECT_TRUE(atOnce) << "closing waited for the setup tasks";
    // Reached only on failure: moving the clock lets the sleeping tasks finish, since otherwise
    // the future's destructor would block the test.
    while (!atOnce && closed.wait_for(10ms) != std::future_status::ready)
        clock.advance(1s);
    EXPECT_EQ(clock.now(), before);
    EXPECT_TRUE(diag().empty());
    auto n = fake.calls().size();
    // A task that outlived the options object would wake in this minute and add calls.
    clock.advance(60s);
    EXPECT_EQ(fake.calls().size(), n);
}

TEST_F(OptionsTest, RefreshAtMostOncePerFifteenSeconds)
{
    fake.setReady(&l1, true);
    auto refreshes = [&] {
        int n = 0;
        for (auto& c : fake.calls())
            n += c.starts_with("setFloating en");
        return n;
    };
    opts->refreshWindowOptions(&l1);
    opts->waitForTasks();
    EXPECT_EQ(refreshes(), 1);
    clock.advance(5s);
    opts->refreshWindowOptions(&l1);
    opts->waitForTasks();
    EXPECT_EQ(refreshes(), 1);
    // Now 16 s after the first refresh but only 11 s after the refused one, so a refused call does
    // not restart the 15 seconds.
    clock.advance(11s);
    opts->refreshWindowOptions(&l1);
    opts->waitForTasks();
    EXPECT_EQ(refreshes(), 2);

    // While one runs (the window not ready), none starts.
    fake.setReady(&l2, false);
    opts->refreshWindowOptions(&l2);
    // Walk the running refresh past 16 s since it started: a second call
    // then finds it pending and starts nothing.
    auto start = clock.now();
    while (clock.now() - start < 16s)
        ASSERT_TRUE(clock.step(std::chrono::milliseconds(5000)));
    // The task is asleep again after its try at 16.12 s, so the window is still unready when the
    // second call comes and turns ready only after that.
    ASSERT_TRUE(clock.nextWake(std::chrono::milliseconds(5000)));
    opts->refreshWindowOptions(&l2);
    fake.setReady(&l2, true);
    ASSERT_TRUE(clock.step(std::chrono::milliseconds(5000)));
    opts->waitForTasks();
    auto d = diag();
    // The tries at 0, 20, 60, 140, 300 and 620 ms and 31 more at 500 ms steps reach 16.12 s, which
    // makes 37; the last step brings the 38th, which succeeds.
    ASSERT_EQ(d.size(), 1u); // the one refresh recovered
    EXPECT_TRUE(d[0].starts_with("window_setup_recovered step=\"window_options_refresh\" window=\"ja\" attempts=38"))
        << d[0];
}

TEST_F(OptionsTest, PulseRaisesBrieflyUnlessTopMost)
{
    fake.setReady(&l1, true);
    opts->pulseWindowToFrontLater(&l1);
    // The log also holds calls other than the two setFloating ones, so the wait is for four in
    // total while the comparison below filters by prefix.
    pump([&] { return fake.calls().size() >= 4; });
    opts->waitForTasks();
    EXPECT_EQ(calls("set"), (std::vector<std::string> { "setFloating en 1", "setFloating en 0" }));
    fake.clearCalls();
    // No step of the clock is needed before the wait: for the background image window the pulse
    // ends without touching the backend.
    opts->pulseWindowToFrontLater(&bg);
    opts->waitForTasks();
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(OptionsTest, UntilReadyEndsWhenItsTaskIsStopped)
{
    // No UI thread answers (the queue stopped at shutdown): the task's stop
    // ends the tries at once, without sitting out the 30 s.
    int applied = 0;
    std::stop_source stop;
    auto ended = std::async(std::launch::async, [&] { opts->retryUntilWindowReady(&l1, [&] { ++applied; }, 30s, stop.get_token()); });
    auto queued = [&] {
        std::lock_guard lk(mu);
        return uiTasks.size();
    };
    // The stop must reach a try that is already waiting for its answer, so the test first waits
    // until that try has queued its function.
    while (queued() < 1)
        std::this_thread::sleep_for(100us);
    const auto before = clock.now();
    stop.request_stop();
    const bool atOnce = ended.wait_for(60s) == std::future_status::ready; // hang guard
    EXPECT_TRUE(atOnce) << "the tries went on after the stop";
    while (!atOnce && ended.wait_for(10ms) != std::future_status::ready)
        clock.advance(1s);
    EXPECT_EQ(clock.now(), before);
    // The queued function was never run, and a stopped task reports neither success nor failure.
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(diag().empty());
}

TEST_F(OptionsTest, UntilReadyIgnoresAnswersLaterThanTwoSeconds)
{
    fake.setReady(&l1, true);
    int applied = 0;
    std::atomic<bool> done { false };
    std::jthread t([&] {
        opts->retryUntilWindowReady(&l1, [&] { ++applied; }, 30s);
        done = true;
    });
    // Takes the queue out under the lock and runs it unlocked, because a function that reports or
    // queues again would lock the same mutex.
    auto runUI = [&] {
        std::deque<std::function<void()>> q;
        {
            std::lock_guard lk(mu);
            q.swap(uiTasks);
        }
        for (auto& f : q)
            f();
        return q.size();
    };
    // The first two tries wait longer than 2 s for the UI thread.
    auto queued = [&] {
        std::lock_guard lk(mu);
        return uiTasks.size();
    };
    for (int i = 0; i < 2; ++i) {
        // Old functions stay in the queue, so a size above i shows that this round's try has been
        // queued.
        while (queued() <= size_t(i))
            std::this_thread::sleep_for(100us);
        // Just past the 2 s limit for an answer; the step after it walks the pause before the next
        // try.
        clock.advance(2s + 10ms);
        ASSERT_TRUE(clock.step(std::chrono::milliseconds(5000)));
    }
    while (queued() < 3)
        std::this_thread::sleep_for(100us);
    runUI(); // the two late answers and the third, in time
    while (!done)
        std::this_thread::sleep_for(100us);
    // Late functions still run when the UI thread gets to them, so apply happens three times
    // although only the third answer counts.
    EXPECT_EQ(applied, 3);
    auto d = diag();
    ASSERT_EQ(d.size(), 1u);
    // Two waits of 2.01 s and pauses of 20 and 40 ms add up to 4.08 s.
    EXPECT_TRUE(d[0].starts_with("window_bounds_restored window=\"en\" attempts=3 elapsed=4.08s")) << d[0];
}

TEST_F(OptionsTest, PixelsAndHeights)
{
    EXPECT_EQ(opts->scaledPixels(720), 720);
    side.scale = 1.25f;
    EXPECT_EQ(opts->scaledPixels(64), 80);
    // Rounds up: 8.1 * 1.25 = 10.125 gives 11, so scaled content is not cut off by a fraction.
    EXPECT_EQ(opts->scaledPixels(8.1f), 11);
    EXPECT_EQ(opts->subtitleWindowHeightLookup(&l1), (std::pair<float, bool> { 0, false }));
    side.height = [this](ui::WindowId w) { return std::pair<float, bool> { 96, w != &bg }; };
    EXPECT_EQ(opts->subtitleWindowHeightLookup(&l1), (std::pair<float, bool> { 96, true }));
    EXPECT_FALSE(opts->subtitleWindowHeightLookup(&bg).second);
    // The height function would answer true for null, as null is not the background window, so the
    // lookup itself turns null away.
    EXPECT_FALSE(opts->subtitleWindowHeightLookup(nullptr).second);
}

} // namespace
