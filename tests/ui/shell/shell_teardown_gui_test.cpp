// A shell destroyed with a height refit asleep on the window-operation
// worker, a window operation queued behind it and a style apply queued for
// the UI thread: nothing of it reaches the freed windows, no task is left,
// and a second shell built afterwards on the same application works.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/testing/TestDriver.h"

#include "ShellFrames.h"

namespace {

namespace fs = std::filesystem;
using toolkit::test::TestDriver;

struct ShellTeardownGui : ::testing::Test {
    fs::path dir;
    core::ManualClock clock;
    std::vector<std::string> logged;
    core::Environment env;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        char tmpl[] = "/tmp/shell-teardown-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "home/.simulTalk");
        // The shell's variables: its own home and settings folder, and no
        // credentials, so no engine may reach a real service.
        env = core::Environment { { "HOME", (dir / "home").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(dir / "home/.simulTalk" / n) << R"({"enabled": false})";
    }
    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    TestDriver& td() { return TestDriver::instance(); }

    std::unique_ptr<ui::Shell> build(ui::AppContext& ctx)
    {
        auto audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
        audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
        auto native = std::make_shared<platform::FakeWindowControl>();
        ui::ShellOptions o = shelltest::shellOptions(ctx, dir / "home/.simulTalk", audio, native);
        o.log = [this](const std::string& l) { logged.push_back(l); };
        auto shell = std::make_unique<ui::Shell>(std::move(o));
        shelltest::registerShellWindows(*native, *shell);
        shell->show();
        td().runUntil([&] { return !shell->loginPageShown(); });
        return shell;
    }

    // Runs frames (which serve the worker's main-thread calls) until a
    // window operation posted now has run. A second start-up refit may be
    // asleep on the manual clock (refits are spaced in time), with the drain
    // queued behind it: when the drain is so long in coming (1000 frames;
    // a refit that runs takes a few) that the refit must be asleep, the
    // clock moves one spacing, so the refit that ran last ran at the
    // clock's present time.
    bool drained(ui::Shell& shell, core::ManualClock* manual = nullptr)
    {
        auto idle = std::async(std::launch::async, [&] { return bool(shell.display().windowOps().Do("test_drain", [] { })); });
        int frames = 0;
        if (!shelltest::settleFrames([&] {
                if (manual && ++frames % 1000 == 0)
                    manual->advance(std::chrono::milliseconds(100));
                return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }))
            return false;
        return idle.get();
    }
};

TEST_F(ShellTeardownGui, PendingRefitsAndQueuedWindowOperationsEndWithTheShellAndASecondShellRuns)
{
    {
        ui::AppContextOptions co;
        co.clock = &clock;
        co.environment = env;
        ui::AppContext ctx(std::move(co));
        auto shell = build(ctx);
        ASSERT_TRUE(drained(*shell, &clock)) << "the start-up refit has run";

        // A refit within 100 ms of the last one sleeps on the worker (the
        // clock does not move), a window operation waits behind it and a
        // style apply waits for the UI thread.
        auto& styles = shell->display().styles();
        styles.applySubtitleWindowHeights();
        auto* queue = shell->display().windowOpQueue();
        ASSERT_TRUE(queue);
        ASSERT_TRUE(td().runUntil([&] { return queue->running() == "subtitle_window_heights"; }));
        auto ran = std::make_shared<std::atomic<bool>>(false);
        shell->display().windowOps().Enqueue("late_window_op",
            [ran, &windows = shell->display().windows()] {
                ran->store(true);
                (void)windows.speakerDisplay();
            });
        styles.applySubtitleStyleLater();
        shell.reset();
        EXPECT_FALSE(ran->load()) << "a queued window operation ran during the teardown";
    }
    for (const auto& l : logged)
        EXPECT_EQ(l.find("did not end"), std::string::npos) << l;

    // The restart: a new context and shell on the same application.
    logged.clear();
    ui::AppContext ctx(ui::AppContextOptions { .environment = env, .clock = &core::Clock::steady() });
    auto shell = build(ctx);
    EXPECT_TRUE(drained(*shell)) << "the new worker runs operations";
    shell->display().styles().applySubtitleWindowHeights();
    shell.reset();
    for (const auto& l : logged)
        EXPECT_EQ(l.find("did not end"), std::string::npos) << l;
}

// A task that does not take its stop (a hung call) is a fault: when the
// quit's deadline passes, the process names it, writes what it writes last
// and ends with the fault's status without freeing anything, while the task
// goes on reading what the shell holds (a freed shell would be a sanitizer
// report here).
[[noreturn]] void quitWithATaskThatIgnoresItsStop(const core::Environment& env, const fs::path& home)
{
    auto& td = TestDriver::instance();
    core::ManualClock clock;
    ui::AppContextOptions co;
    co.clock = &clock;
    co.environment = env;
    ui::AppContext ctx(std::move(co));
    auto audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
    auto native = std::make_shared<platform::FakeWindowControl>();
    ui::ShellOptions o = shelltest::shellOptions(ctx, home, audio, native);
    o.log = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
    auto watched = std::make_shared<std::atomic<ui::Shell*>>(nullptr);
    o.diagnosticsTicker = [watched](std::stop_token) {
        for (;;) {
            if (ui::Shell* shell = watched->load())
                (void)shell->startedTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto shell = std::make_unique<ui::Shell>(std::move(o));
    shelltest::registerShellWindows(*native, *shell);
    shell->show();
    td.runUntil([&] { return !shell->loginPageShown(); });
    watched->store(shell.get());
    // Time moves on its own once the quit waits for the ticker (however long
    // the steps before take on a busy machine; a minute's hang guard): the
    // quit's deadline passes.
    std::thread([&clock, &ctx] {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const auto listed = ctx.quitDeadline().running();
            if (std::find(listed.begin(), listed.end(), "runtime_diag_ticker") != listed.end()
                || std::chrono::steady_clock::now() >= guard)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (;;) {
            clock.advance(std::chrono::milliseconds(500));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
    shell.reset();
    std::fprintf(stderr, "the shell was freed\n");
    std::_Exit(3);
}

TEST_F(ShellTeardownGui, ATaskThatIgnoresItsStopEndsTheProgramWithNothingFreed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path home = dir / "home/.simulTalk";
    EXPECT_EXIT(quitWithATaskThatIgnoresItsStop(env, home), ::testing::ExitedWithCode(ui::TasksOutlivedExitStatus),
        "fatal: 1 task\\(s\\) did not stop \\(runtime_diag_ticker\\) within 5s of the quit's request");
}

} // namespace
