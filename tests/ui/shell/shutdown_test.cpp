// The quit sequence against fakes: its order, the recognition cancel called
// outside the session lock, a hung recorder that holds the quit only to the
// deadline of its request (on the manual clock), a second quit, the final
// that was queued when quit started, and the shell's tasks stopped under
// the deadline. The same stop when the display is lost:
// the steps that need no window, also after a quit that the loss cut short
// inside a window step.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/MainThread.h"
#include "internal/core/QuitDeadline.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/shell/ShellTasks.h"
#include "internal/ui/shell/Shutdown.h"
#include "tests/ui/UITestSupport.h"

namespace {

using namespace std::chrono_literals;

struct Recorded {
    std::mutex mu;
    std::vector<std::string> steps;
    void add(std::string s)
    {
        std::lock_guard lk(mu);
        steps.push_back(std::move(s));
    }
    std::vector<std::string> all()
    {
        std::lock_guard lk(mu);
        return steps;
    }
};

// The shell's steps, each recording its name.
struct ShutdownTest : ::testing::Test, ui::ShutdownSteps {
    core::ManualClock clock;
    // What the deadline's end saw (it returns, so the quit goes on).
    std::mutex endMu;
    std::vector<std::pair<core::QuitDeadline::Fault, core::TimePoint>> ends;
    std::shared_ptr<core::QuitDeadline> deadline = std::make_shared<core::QuitDeadline>(clock, 5s,
        [this](const core::QuitDeadline::Fault& f) {
            std::lock_guard lk(endMu);
            ends.emplace_back(f, clock.now());
        });
    Recorded rec;
    std::mutex sessionMu;
    std::function<void()> sessionCancel;
    bool cancelledUnderLock = false;
    ui::UITaskQueue queue;
    bool voiceThrows = false;
    bool recorderHangs = false;
    // The window step in which the display goes: the quit's thread stays in
    // it, as in a window call that never comes back, until released.
    std::string displayGoesIn;
    std::mutex windowMu;
    std::condition_variable windowCv;
    bool inWindowStep = false;
    bool released = false;

    void windowStep(const std::string& name)
    {
        rec.add(name);
        if (name != displayGoesIn)
            return;
        std::unique_lock lk(windowMu);
        inWindowStep = true;
        windowCv.notify_all();
        windowCv.wait(lk, [&] { return released; });
    }

    void saveMainWindowGeometry() override { windowStep("save_geometry"); }
    void savePendingCorrections() override { rec.add("save_corrections"); }
    void closeSpeakerWindow() override { windowStep("close_speaker"); }
    void closeLanguageWindows() override { rec.add("close_languages"); }
    void closeBackgroundImageWindow() override { rec.add("close_background"); }
    void closeSettingsWindows() override { }
    void quitEventLoop() override { rec.add("quit"); }
    void hideSingleWindow() override { windowStep("hide_single"); }
    void closeSoundSystem() override { rec.add("close_sound"); }
    void stopVoiceOutput() override
    {
        if (voiceThrows)
            throw std::runtime_error("player gone");
        rec.add("stop_voice");
    }
    std::function<void()> takeRecognitionCancel() override
    {
        std::lock_guard lk(sessionMu);
        return std::exchange(sessionCancel, {});
    }
    void awaitRecognitionEnd() override { }
    void unsubscribeChunks() override { rec.add("unsubscribe_chunks"); }
    void unsubscribeState() override { rec.add("unsubscribe_state"); }
    void endCaptureMonitor() override { rec.add("end_capture_monitor"); }
    core::Result<> stopRecorder(const core::Context& ctx) override
    {
        rec.add("stop_recorder");
        // Capture never ends: only the deadline returns.
        while (recorderHangs && !ctx.done())
            ctx.sleepFor(10s);
        if (recorderHangs)
            return core::fail("context deadline exceeded");
        return {};
    }
    void drainUITasks() override
    {
        rec.add("drain");
        uitest::pump(queue);
    }
    void diagLine(std::string_view l) override { rec.add("diag " + std::string(l)); }
    void closeDiag() override { rec.add("close_diag"); }
    void stopTranslationDebounce() override { rec.add("stop_debounce"); }
    void stopUIPump() override
    {
        rec.add("stop_pump");
        queue.stop();
    }
};

TEST_F(ShutdownTest, RunsTheStepsInOrderAndCancelsOutsideTheSessionLock)
{
    sessionCancel = [this] {
        // try_lock fails when the caller still holds the session lock.
        if (sessionMu.try_lock())
            sessionMu.unlock();
        else
            cancelledUnderLock = true;
        rec.add("cancel_session");
    };
    ui::Shutdown s(*this, *deadline);
    s.quitApplication();
    EXPECT_FALSE(cancelledUnderLock);
    EXPECT_FALSE(sessionCancel) << "the cell is left empty";
    const std::vector<std::string> want { "save_geometry", "save_corrections", "hide_single", "close_sound",
        "stop_voice", "cancel_session", "unsubscribe_chunks", "unsubscribe_state", "end_capture_monitor", "stop_recorder", "drain",
        "diag app_shutdown_complete", "close_diag", "stop_debounce", "stop_pump", "close_speaker", "close_languages",
        "close_background", "quit" };
    EXPECT_EQ(rec.all(), want);
}

TEST_F(ShutdownTest, ALostDisplayRunsTheStepsThatNeedNoWindowAndEndsAnyLaterQuit)
{
    sessionCancel = [this] { rec.add("cancel_session"); };
    ui::Shutdown s(*this, *deadline);
    s.displayLost(":5");
    const std::vector<std::string> want { "diag app_display_lost display=\":5\"", "save_corrections", "close_sound", "stop_voice",
        "cancel_session", "unsubscribe_chunks", "unsubscribe_state", "end_capture_monitor", "stop_recorder",
        "diag app_shutdown_complete", "close_diag", "stop_debounce", "stop_pump" };
    EXPECT_EQ(rec.all(), want);
    EXPECT_TRUE(s.started());
    s.quitApplication();
    EXPECT_EQ(rec.all(), want) << "nothing runs twice";
}

// The display goes inside a window step of a quit under way: the quit never
// comes back from it, and the stop for the lost display runs the steps the
// quit had not begun, in their order.
TEST_F(ShutdownTest, ALostDisplayFinishesAQuitCutShortInAWindowStep)
{
    const std::vector<std::string> stops { "close_sound", "stop_voice", "unsubscribe_chunks", "unsubscribe_state",
        "end_capture_monitor", "stop_recorder", "diag app_shutdown_complete", "close_diag", "stop_debounce",
        "stop_pump" };
    auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string lost = "diag app_display_lost display=\":5\"";
    const struct {
        std::string step;
        std::vector<std::string> want;
    } cases[] = {
        { "save_geometry", then({ "save_geometry", lost, "save_corrections" }, stops) },
        { "hide_single", then({ "save_geometry", "save_corrections", "hide_single", lost }, stops) },
        { "close_speaker",
            { "save_geometry", "save_corrections", "hide_single", "close_sound", "stop_voice", "unsubscribe_chunks",
                "unsubscribe_state",
                "end_capture_monitor", "stop_recorder", "drain", "diag app_shutdown_complete", "close_diag", "stop_debounce",
                "stop_pump", "close_speaker", lost } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        rec.steps.clear();
        displayGoesIn = c.step;
        inWindowStep = released = false;
        ui::Shutdown s(*this, *deadline);
        std::thread quit([&] { s.quitApplication(); });
        {
            std::unique_lock lk(windowMu);
            windowCv.wait(lk, [&] { return inWindowStep; });
        }
        s.displayLost(":5");
        EXPECT_EQ(rec.all(), c.want);
        {
            std::lock_guard lk(windowMu);
            released = true;
        }
        windowCv.notify_all();
        quit.join();
    }
}

TEST_F(ShutdownTest, ASecondQuitDoesNothingAndAnEmptySessionCellIsFine)
{
    ui::Shutdown s(*this, *deadline);
    s.quitApplication();
    const auto once = rec.all().size();
    s.quitApplication();
    EXPECT_EQ(rec.all().size(), once);
    EXPECT_TRUE(s.started());
}

TEST_F(ShutdownTest, AFailingStepDoesNotStopTheRest)
{
    voiceThrows = true;
    ui::Shutdown s(*this, *deadline);
    s.quitApplication();
    EXPECT_EQ(rec.all().back(), "quit");
}

// The quit arms the deadline; a recorder whose capture never ends holds the
// quit up to that deadline and not a moment past it.
TEST_F(ShutdownTest, AHungRecorderHoldsTheQuitOnlyToTheDeadlineOfItsRequest)
{
    recorderHangs = true;
    ui::Shutdown s(*this, *deadline);
    const auto asked = clock.now();
    std::thread quit([&] { s.quitApplication(); });
    // The deadline's own sleep and the recorder's.
    ASSERT_TRUE(clock.waitForSleepers(2));
    EXPECT_TRUE(deadline->armed());
    clock.advance(4999ms);
    EXPECT_EQ(rec.all().back(), "stop_recorder") << "still waiting before the deadline";
    clock.advance(1ms);
    quit.join();
    EXPECT_EQ(rec.all().back(), "quit");
    std::lock_guard lk(endMu);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].second, asked + 5s);
    EXPECT_EQ(ends[0].first.source, "quit");
}

TEST_F(ShutdownTest, AFinalQueuedWhenQuitStartsIsCommittedBeforeThePumpStops)
{
    std::vector<std::string> committed;
    // The session's end posts its final as a kept task, as recognition does.
    sessionCancel = [&] {
        queue.enqueueUI("asr_final", [&] { committed.push_back("大家好。"); }, { .keep = true });
    };
    ui::Shutdown s(*this, *deadline);
    s.quitApplication();
    EXPECT_EQ(committed, std::vector<std::string> { "大家好。" });
    // After the pump stopped nothing runs.
    queue.enqueueUI("asr_late", [&] { committed.push_back("late"); }, { .keep = true });
    queue.pumpUITasks();
    EXPECT_EQ(committed.size(), 1u);
}

// The shell's tasks are stopped under the quit's deadline: one that takes
// its stop ends at once, one that ignores it is named when the deadline of
// the request passes, and the stop returns then.
TEST_F(ShutdownTest, ShellTasksStopUnderTheDeadlineAndNameTheOneStillRunning)
{
    // Shared with the hung task, which is left running past this test.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto tasks = [&] {
        core::QuitDeadline::Scope entered(deadline);
        return std::make_unique<ui::ShellTasks>();
    }();
    std::atomic<bool> refreshEnded { false };
    tasks->start("audio_device_refresh", [&](std::stop_token st) {
        while (!st.stop_requested())
            clock.sleepFor(2s, st);
        refreshEnded = true;
    });
    tasks->start("check_for_updates", [release](std::stop_token) {
        // Ignores the stop request: a hung request.
        while (!*release)
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_EQ(tasks->names(), (std::vector<std::string> { "audio_device_refresh", "check_for_updates" }));
    const auto asked = clock.now();
    deadline->arm("SIGTERM");
    auto outlived = std::async(std::launch::async, [&] { return tasks->stopAll(); });
    // The first ends at its stop request (no time passes for it); the
    // second holds the stop until the deadline.
    while (deadline->running() != std::vector<std::string> { "check_for_updates" })
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(refreshEnded);
    clock.advance(5s);
    ASSERT_EQ(outlived.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(outlived.get(), std::vector<std::string> { "check_for_updates" });
    {
        std::lock_guard lk(endMu);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].second, asked + 5s);
        EXPECT_EQ(ends[0].first.running, std::vector<std::string> { "check_for_updates" });
    }
    EXPECT_TRUE(tasks->stopAll().empty()) << "a second stop does nothing";
    *release = true;
    // Never freed: it holds a task that ran past the deadline (its
    // destructor would end the process).
    static auto* kept = new std::vector<ui::ShellTasks*>;
    kept->push_back(tasks.release());
}

// A task that needs one main-thread call to end (a window operation's answer)
// ends while the main thread waits for it: the wait serves the call instead
// of sitting out the bound and leaving the task to run on freed objects.
TEST_F(ShutdownTest, ShellTasksServeTheMainThreadWhileTheyWait)
{
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> calls;
    core::MainThreadBinding bound({
        .serveUntil =
            [&](const std::function<bool()>& done) {
                std::unique_lock lk(mu);
                while (!done()) {
                    if (calls.empty()) {
                        cv.wait(lk);
                        continue;
                    }
                    auto call = std::move(calls.front());
                    calls.pop_front();
                    lk.unlock();
                    call();
                    lk.lock();
                }
            },
        .wake =
            [&] {
                std::lock_guard lk(mu);
                cv.notify_all();
            },
    });
    ui::ShellTasks tasks;
    std::atomic<bool> asked { false };
    tasks.start("restore_projection_after_login", [&](std::stop_token) {
        std::promise<void> answered;
        {
            std::lock_guard lk(mu);
            calls.push_back([&] { answered.set_value(); });
            cv.notify_all();
        }
        asked = true;
        answered.get_future().wait();
    });
    while (!asked)
        std::this_thread::yield();
    auto before = clock.now();
    EXPECT_TRUE(tasks.stopAll().empty());
    EXPECT_EQ(clock.now(), before);
}

} // namespace
