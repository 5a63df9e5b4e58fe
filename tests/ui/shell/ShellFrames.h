#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "internal/core/Clock.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "tests/toolkit/Settle.h"
#include "toolkit/testing/TestDriver.h"

namespace shelltest {

// The options every shell test starts from: the test's context, the test
// driver's application, the given capture devices and native windows, fake
// processes, the settings files in `home` (the user's ~/.simulTalk), no
// diagnostics and a silent log. A test adds what it is about (icons, its own
// log, the region probe, the login stand-in).
inline ui::ShellOptions shellOptions(ui::AppContext& ctx, const std::filesystem::path& home,
    std::shared_ptr<platform::AudioSystem> audio, std::shared_ptr<platform::WindowControl> native)
{
    ui::ShellOptions o;
    o.context = &ctx;
    o.app = &toolkit::test::TestDriver::instance().app();
    o.audio = std::move(audio);
    o.processes = std::make_shared<platform::FakeProcesses>();
    // In-process shells sign in locally; the real login page has its own tests.
    o.setupLoginWindow = ui::localLoginStandIn();
    o.translatorConfigPath = (home / "translator.json").string();
    o.qwenPath = (home / "asr_qwen.json").string();
    o.dashScopePath = (home / "asr_dashscope.json").string();
    o.azurePath = (home / "asr_azure.json").string();
    o.ttsPath = (home / "tts.json").string();
    o.windowControl = std::move(native);
    o.allowDiagnostics = false;
    o.log = [](const std::string&) { };
    return o;
}

// The control window and the speaker window known to the fake window
// control and ready, as the desktop makes them once they are shown; so is
// every language window the shell makes later. An unknown window would
// never turn ready, and each check of a shown window's visibility would wait
// out its ten seconds for it.
inline void registerShellWindows(platform::FakeWindowControl& native, ui::Shell& shell)
{
    native.adoptUnknownWindows(true);
    native.add(&shell.mainWindow(), "main");
    native.setReady(&shell.mainWindow(), true);
    native.add(shell.display().windows().speakerWindow(), "speaker");
    native.setReady(shell.display().windows().speakerWindow(), true);
}

// The test's own preference store, empty, in place of the test driver's
// application's while it lives: no test finds what an earlier one left (a
// picture mode, a region). Build it before the shell and end it after.
class OwnPreferences {
public:
    explicit OwnPreferences(const std::filesystem::path& folder)
        : m_before(toolkit::test::TestDriver::instance().app().replacePreferences(
              std::make_unique<toolkit::Preferences>(folder / "preferences.json", core::Clock::steady())))
    {
    }
    ~OwnPreferences() { (void)toolkit::test::TestDriver::instance().app().replacePreferences(std::move(m_before)); }
    OwnPreferences(const OwnPreferences&) = delete;
    OwnPreferences& operator=(const OwnPreferences&) = delete;

private:
    std::unique_ptr<toolkit::Preferences> m_before;
};

using toolkittest::settleFrames;

// Runs frames (they serve the worker's main-thread calls) until a window
// operation posted now has run. False when the queue refused it or the hang
// guard ended. With a manual clock, time moves 20 ms a frame: the subtitle
// windows' operations wait on it.
inline bool drainWindowOps(ui::Shell& shell, core::ManualClock* clock = nullptr)
{
    auto idle = std::async(std::launch::async, [&] { return bool(shell.display().windowOps().Do("test_drain", [] { })); });
    if (!settleFrames([&] {
            if (clock)
                clock->advance(std::chrono::milliseconds(20));
            return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }))
        return false;
    return idle.get();
}

// Ends a shell whose context runs on a manual clock: the window operations
// drained, the subtitle windows' option retries ended with time moving,
// then every task stopped. After a quit time stands still (its deadline
// runs on this clock): the quit's own stops end what still waits.
inline void stopShellOnManualClock(ui::Shell& shell, core::ManualClock& clock)
{
    if (shell.shutdown().started()) {
        shell.stopTasks();
        return;
    }
    (void)drainWindowOps(shell, &clock);
    auto options = std::async(std::launch::async, [&] { shell.display().options().waitForTasks(); });
    settleFrames([&] {
        clock.advance(std::chrono::milliseconds(500));
        return options.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    options.wait();
    shell.stopTasks();
}

} // namespace shelltest
