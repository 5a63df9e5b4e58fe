// The application's hook for a lost display, against an X server of the
// test's own that the test kills: the hook runs on the main thread with the
// display's name, a worker that waited for a call on the main thread has gone
// on without it, and the process ends the hook's way (Xlib does not exit
// first). The case runs in a child process, which the hook ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/ThreadContext.h"
#include "tests/cmd/PrivateXvfb.h"
#include "toolkit/Application.h"
#include "toolkit/MainThread.h"

namespace {

namespace fs = std::filesystem;
using namespace toolkit;

// In the child: an application on its own X server, a worker waiting in
// runOnMainAndWait, the server killed, then the event loop.
[[noreturn]] void loseTheDisplayWhileAWorkerWaits()
{
    cmdtest::PrivateXvfb xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        std::_Exit(2);
    }
    // The window system reads the display from the process's environment.
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    const fs::path dir = fs::temp_directory_path() / ("display-lost-" + std::to_string(::getpid()));
    auto env = core::Environment::fromProcess().with("XDG_CONFIG_HOME", (dir / "config").string()).with(
        "XDG_CACHE_HOME", (dir / "cache").string());
    auto app = Application::create("com.simultalk.test", core::Clock::steady(), std::move(env));
    if (!app) {
        std::fprintf(stderr, "no application: %s\n", app.error().message().c_str());
        std::_Exit(2);
    }
    std::atomic<bool> ran = false;
    std::thread worker;
    (*app)->setDisplayLostHandler([&](const std::string& display) {
        worker.join();
        std::fprintf(stderr, "lost %s main=%d call_ran=%d\n", display.c_str(), int(isMainThread()), int(ran.load()));
        fs::remove_all(dir);
        std::_Exit(7);
    });
    auto window = (*app)->newWindow("lost");
    window->show();
    xvfb.kill();
    worker = std::thread(core::withThreadContext([&] { runOnMainAndWait([&] { ran = true; }); }));
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!detail::mainQueuePending()) {
        if (std::chrono::steady_clock::now() > guard)
            std::_Exit(4);
        std::this_thread::yield();
    }
    (*app)->run();
    std::fprintf(stderr, "the loop ended\n");
    std::_Exit(3);
}

TEST(DisplayLostDeathTest, TheHookRunsOnTheMainThreadOnceWaitersAreReleased)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheDisplayWhileAWorkerWaits(), ::testing::ExitedWithCode(7),
        "lost :[0-9]+ main=1 call_ran=0");
}

} // namespace
