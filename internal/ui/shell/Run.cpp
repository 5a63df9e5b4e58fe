#include "internal/ui/shell/Run.h"

#include <atomic>
#include <cstdlib>
#include <optional>

#include "internal/core/Files.h"
#include "internal/core/Log.h"
#include "internal/core/Task.h"
#include "internal/ui/shell/Shell.h"
#include "internal/ui/shell/TestChannel.h"
#include "toolkit/Application.h"

namespace ui {

std::string displayLostMessage(std::string_view display)
{
    return core::sprintf("the X display %q is gone (its server ended or the connection broke)", std::string(display));
}

namespace {

// The shell being run, while there is one: the display-lost handler is set
// before the shell is built and stays past its end.
struct RunningShell {
    Shell* shell = nullptr;
};

[[noreturn]] void leaveAfterDisplayLost(const RunningShell& running, core::QuitDeadline& deadline, const std::string& display)
{
    // Said first: the stop below may take a few seconds.
    core::logf("fatal: %s", displayLostMessage(display));
    // The stop below is a quit: it ends within the quit's deadline.
    deadline.arm("display_lost");
    if (running.shell)
        running.shell->displayLost(display);
    std::_Exit(DisplayLostExitStatus);
}

} // namespace

core::Result<> Run(AppContext& context, platform::QuitSignals* quitSignals)
{
    // A lost display ends the process through the shell's own stop once
    // there is a shell, never through an exit that destroys what running
    // threads use; watched from the moment the connection opens.
    auto& deadline = context.quitDeadline();
    // Until the quit can be heard (the shell built, the signals told where
    // to go), a quit asked for meanwhile waits for the start: named as such
    // when the deadline passes.
    std::optional<core::QuitDeadline::Listing> starting = deadline.listing("program_start");
    auto running = std::make_shared<RunningShell>();
    auto app = toolkit::Application::create(std::string(AppID), context.clock(), context.environment(),
        [running, &deadline](const std::string& display) { leaveAfterDisplayLost(*running, deadline, display); },
        [](const std::string& display) { return "fatal: " + displayLostMessage(display); });
    if (!app)
        return core::fail(app.error());
    // What the store holds is written when the deadline passes, from here on
    // (the shell writes it then too).
    auto writeStore = deadline.atExpiry([&prefs = (*app)->preferences()](const core::QuitDeadline::Fault&) { (void)prefs.flush(); });
    ShellOptions o;
    o.context = &context;
    o.app = app->get();
    o.programPath = core::programPath().value_or(std::filesystem::path()).string();
    o.workingDir = core::workingDir().string();
    {
        Shell shell(std::move(o));
        running->shell = &shell;
        // Declared after the shell: gone before it, so a display lost while
        // the shell is torn down only ends the process.
        struct Forget {
            RunningShell& running;
            ~Forget() { running.shell = nullptr; }
        } forget { *running };
        // Declared after the shell: gone before it, so no request is served
        // on a shell being torn down.
        auto channel = ServedTestChannel::open(**app, [&shell, &deadline] {
            deadline.arm("test_channel");
            shell.shutdown().quitApplication();
        });
        // A signal to quit, taken on the watcher's thread, reaches the loop
        // as an urgent turn, where the quit runs as closing the console runs
        // it. Both go before the shell.
        auto signalled = std::make_shared<std::atomic<bool>>(false);
        auto signalQuit = (*app)->driver().addUrgentCallback([&shell, signalled] {
            if (signalled->load())
                shell.shutdown().quitApplication();
        });
        struct ForgetSignals {
            platform::QuitSignals* signals;
            ~ForgetSignals()
            {
                if (signals)
                    signals->onQuit({});
            }
        } forgetSignals { quitSignals };
        if (quitSignals)
            quitSignals->onQuit([signalled, &driver = (*app)->driver()] {
                signalled->store(true);
                driver.requestUrgent();
            });
        starting.reset();
        shell.run();
    }
    return {};
}

int programMain(EntryStepsPort& steps, const std::function<core::Result<>()>& run)
{
    steps.ensureConsoleEncoding();
    if (auto dir = core::programDir(); dir && !steps.housekeeping(*dir, AppVersion))
        return 1;
    core::Result<> result;
    std::string stack;
    // The last-resort handler: a failure that escapes the shell is logged
    // with its stack, then ends the process.
    auto failure = core::runCatching([&] { result = run(); }, &stack);
    if (!failure.empty()) {
        core::logf("app panic recovered=%v\n%s", failure, stack);
        std::abort();
    }
    if (!result) {
        core::logf("fatal: %v", result.error().message());
        return 1;
    }
    return 0;
}

} // namespace ui
