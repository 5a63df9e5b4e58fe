// The application's hook for a lost display, against an X server of the
// test's own that the test kills: the hook runs on the main thread with the
// display's name, a worker that waited for a call on the main thread has gone
// on without it, and the process ends the hook's way (Xlib does not exit
// first). A fault as GLX starts on the lost display ends with the line made
// for it and nothing else. The cases run in child processes, which they end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/ThreadContext.h"
#include "tests/cmd/PrivateXvfb.h"
#include "toolkit/Application.h"
#include "toolkit/DisplayConnection.h"
#include "toolkit/MainThread.h"

namespace {

namespace fs = std::filesystem;
using namespace toolkit;

// In the child: an application on `xvfb`, its folders in `dir`; the child
// ends with status 2 when either cannot start.
std::unique_ptr<Application> applicationOn(const cmdtest::PrivateXvfb& xvfb, const fs::path& dir)
{
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        std::_Exit(2);
    }
    // The window system reads the display from the process's environment.
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    auto env = core::Environment::fromProcess().with("XDG_CONFIG_HOME", (dir / "config").string()).with(
        "XDG_CACHE_HOME", (dir / "cache").string());
    auto app = Application::create("com.simultalk.test", core::Clock::steady(), std::move(env));
    if (!app) {
        std::fprintf(stderr, "no application: %s\n", app.error().message().c_str());
        std::_Exit(2);
    }
    return std::move(*app);
}

// In the child: an application on its own X server, a worker waiting in
// runOnMainAndWait, the server killed, then the event loop.
[[noreturn]] void loseTheDisplayWhileAWorkerWaits()
{
    cmdtest::PrivateXvfb xvfb;
    const fs::path dir = fs::temp_directory_path() / ("display-lost-" + std::to_string(::getpid()));
    auto app = applicationOn(xvfb, dir);
    std::atomic<bool> ran = false;
    std::thread worker;
    app->setDisplayLostHandler([&](const std::string& display) {
        worker.join();
        std::fprintf(stderr, "lost %s main=%d call_ran=%d\n", display.c_str(), int(isMainThread()), int(ran.load()));
        fs::remove_all(dir);
        std::_Exit(7);
    });
    auto window = app->newWindow("lost");
    window->show();
    xvfb.kill();
    worker = std::thread(core::withThreadContext([&] { runOnMainAndWait([&] { ran = true; }); }));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!detail::mainQueuePending()) {
        if (std::chrono::steady_clock::now() > guard)
            std::_Exit(4);
        std::this_thread::yield();
    }
    app->run();
    std::fprintf(stderr, "the loop ended\n");
    std::_Exit(3);
}

// In the child: an application on its own X server, the server killed, and
// a fault as GLX starts, as Mesa's software GLX faults on the answer that
// never comes. The hook of the watch would take a lock another thread holds
// (as a logger's or the driver's own may be held when the fault comes).
[[noreturn]] void faultAsGlxStartsOnALostDisplay()
{
    cmdtest::PrivateXvfb xvfb;
    const fs::path dir = fs::temp_directory_path() / ("display-fault-" + std::to_string(::getpid()));
    auto app = applicationOn(xvfb, dir);
    fs::remove_all(dir);
    std::mutex held;
    std::atomic<bool> holding = false;
    std::thread holder([&] {
        held.lock();
        holding = true;
        for (;;)
            ::pause();
    });
    holder.detach();
    while (!holding)
        std::this_thread::yield();
    detail::DisplayConnectionWatch watch(
        [](void* lock) {
            static_cast<std::mutex*>(lock)->lock();
            std::_Exit(5);
        },
        &held, [](const std::string& display) { return "fatal: the display " + display + " went"; });
    xvfb.kill();
    // The hang guard: a handler that waits is killed by the alarm.
    ::alarm(60);
    watch.whileGlxStarts([] { ::raise(SIGSEGV); });
    std::fprintf(stderr, "the fault went unnoticed\n");
    std::_Exit(3);
}

TEST(DisplayLostDeathTest, AFaultAsGlxStartsSaysItsLineAndEndsWithoutWaiting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(faultAsGlxStartsOnALostDisplay(), ::testing::ExitedWithCode(1), "fatal: the display :[0-9]+ went\n");
}

TEST(DisplayLostDeathTest, TheHookRunsOnTheMainThreadOnceWaitersAreReleased)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheDisplayWhileAWorkerWaits(), ::testing::ExitedWithCode(7),
        "lost :[0-9]+ main=1 call_ran=0");
}

} // namespace
