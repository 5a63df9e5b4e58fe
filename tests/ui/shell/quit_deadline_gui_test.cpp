// A quit with something that ignores its stop at each stage of the program:
// before the shell exists (its start hangs), in the shell's own tasks, in a
// script job, on the task runner, in a picture's decode and in a name
// lookup (a call blocked where no stop reaches stands in for the last two).
// Each process ends as the one deadline of the quit's first request passes,
// whatever the source of that request, with what the preference store holds
// written, the fault naming what did not stop in the diagnostics log and on
// standard error, and status 1.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "internal/core/Format.h"
#include "internal/core/QuitDeadline.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/platform/QuitSignals.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/testing/TestDriver.h"

#include "ShellFrames.h"

namespace quitdeadlinegui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMarker = "test.quit_deadline_marker";

// The folder a case's child and its parent share: the parent's pid names it
// (a death test's child is the parent's own child).
fs::path caseFolder(pid_t parent, const std::string& name)
{
    return fs::temp_directory_path() / ("quit-deadline-" + std::to_string(parent) + "-" + name);
}

struct Stage {
    const char* name;
    // What the fault names.
    const char* stuck;
    // Starts the stuck work (`body` never takes its stop) and asks for the
    // quit from its source. The shell is null for the start.
    std::function<void(ui::AppContext&, ui::Shell*, std::function<void()> body)> run;
};

void PrintTo(const Stage& s, std::ostream* os) { *os << s.name; }

// What the stuck work does: it waits until the quit waits for it (the
// quit's own saves are behind then), changes the store, which only the
// deadline's end writes (its own writes wait on a clock that never moves),
// says it got there and never ends.
std::function<void()> stuckBody(ui::AppContext& ctx, std::string name, std::shared_ptr<std::atomic<bool>> reached)
{
    return [&ctx, name, reached] {
        auto& d = ctx.quitDeadline();
        for (;;) {
            const auto listed = d.running();
            if (std::find(listed.begin(), listed.end(), name) != listed.end() || (name == "program_start" && d.armed()))
                break;
            std::this_thread::sleep_for(1ms);
        }
        toolkit::test::TestDriver::instance().app().preferences().setString(kMarker, "kept");
        reached->store(true);
        for (;;)
            std::this_thread::sleep_for(1h);
    };
}

[[noreturn]] void quitWithAStuckStage(const Stage& stage, const fs::path& dir)
{
    auto& td = toolkit::test::TestDriver::instance();
    core::ManualClock clock;
    // The store's writes wait on a clock of their own that never moves.
    core::ManualClock storeClock;
    (void)td.app().replacePreferences(std::make_unique<toolkit::Preferences>(dir / "preferences.json", storeClock));
    auto diag = ui::newNamedDiagLogger(dir / "logs", ui::ProgramDiagLogName);
    if (!diag)
        std::_Exit(2);
    // Reported from the deadline's end: how long after the first request.
    auto asked = std::make_shared<std::atomic<core::TimePoint>>(core::TimePoint {});
    auto deadline = std::make_shared<core::QuitDeadline>(clock, ui::QuitBound, [&clock, asked](const core::QuitDeadline::Fault& f) {
        std::fprintf(stderr, "ended %s after the request\n", core::sprintf("%s", clock.now() - asked->load()).c_str());
        core::QuitDeadline::endProcess(f);
    });
    // Time stands still until the quit waits for the stuck work (however
    // long the steps before take on a busy machine), then moves on its own up
    // to the deadline; the process ends there. Should it not get there or
    // not end, time goes on after a while (hang guards), and the fault and
    // the end say what and how late.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    std::thread([&clock, deadline, asked, reached] {
        const auto guard = std::chrono::steady_clock::now() + 1min;
        while ((!deadline->armed() || !reached->load()) && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(1ms);
        const auto at = asked->load() + ui::QuitBound;
        while (clock.now() < at) {
            std::this_thread::sleep_for(2ms);
            clock.advance(std::min<core::Duration>(100ms, at - clock.now()));
        }
        std::this_thread::sleep_for(20s);
        for (;;) {
            std::this_thread::sleep_for(2ms);
            clock.advance(100ms);
        }
    }).detach();
    auto signals = platform::QuitSignals::install(deadline);
    if (!signals)
        std::_Exit(2);
    ui::AppContextOptions co;
    co.clock = &clock;
    co.environment = core::Environment { { "HOME", (dir / "home").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
    co.diag = *diag;
    co.quitDeadline = deadline;
    ui::AppContext ctx(std::move(co));
    // The deadline arms as the request comes: its time then.
    auto request = [&] { asked->store(clock.now()); };
    auto audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
    auto native = std::make_shared<platform::FakeWindowControl>();
    ui::ShellOptions o = shelltest::shellOptions(ctx, dir / "home/.simulTalk", audio, native);
    o.regionProbe = [](const core::Context&, const std::map<dashscope::Region, std::string>&) {
        return std::vector<dashscope::ProbeResult> {};
    };
    if (std::string(stage.name) == "start") {
        // The start hangs in the login gate's making: no shell yet.
        auto body = stuckBody(ctx, "program_start", reached);
        auto entered = std::make_shared<std::atomic<bool>>(false);
        o.setupLoginWindow = [body, entered](toolkit::Window&, ui::EnqueueUIFn, ui::LoginSuccessFn)
            -> std::shared_ptr<ui::LoginPagePort> {
            entered->store(true);
            body();
            return nullptr;
        };
        // A logout while the start hangs there.
        std::thread([request, entered] {
            while (!entered->load())
                std::this_thread::sleep_for(1ms);
            request();
            ::raise(SIGTERM);
        }).detach();
        ui::Shell shell(std::move(o));
        std::_Exit(3);
    }
    auto body = stuckBody(ctx, stage.stuck, reached);
    // One of the shell's own tasks.
    if (std::string(stage.name) == "shell_tasks")
        o.diagnosticsTicker = [body](std::stop_token) { body(); };
    auto shell = std::make_unique<ui::Shell>(std::move(o));
    shelltest::registerShellWindows(*native, *shell);
    shell->show();
    td.runUntil([&] { return !shell->loginPageShown(); });
    request();
    stage.run(ctx, shell.get(), body);
    shell.reset();
    std::fputs("the shell was freed\n", stderr);
    std::_Exit(3);
}

struct QuitDeadlineGui : ::testing::TestWithParam<Stage> {
    fs::path dir;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        dir = caseFolder(::getpid(), GetParam().name);
        fs::remove_all(dir);
        fs::create_directories(dir / "home/.simulTalk");
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(dir / "home/.simulTalk" / n) << R"({"enabled": false})";
    }
    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
    static std::string read(const fs::path& p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_P(QuitDeadlineGui, TheProcessEndsAtTheDeadlineWithTheStoreWrittenAndTheFaultLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Stage stage = GetParam();
    const std::string stuck = stage.stuck;
    const std::string fault = stuck == "program_start"
        ? "fatal: the quit did not end within 5s of the quit's request \\(SIGTERM\\)"
        : "fatal: 1 task\\(s\\) did not stop \\(" + stuck + "\\) within 5s of the quit's request";
    EXPECT_EXIT(quitWithAStuckStage(stage, caseFolder(::getppid(), stage.name)), ::testing::ExitedWithCode(1),
        "ended 5s after the request\n" + fault);
    EXPECT_NE(read(dir / "preferences.json").find(kMarker), std::string::npos) << "the store was not written";
    std::string logged;
    for (const auto& e : fs::directory_iterator(dir / "logs"))
        logged += read(e.path());
    const std::string plainFault = stuck == "program_start"
        ? "fatal: the quit did not end within 5s of the quit's request (SIGTERM)"
        : "fatal: 1 task(s) did not stop (" + stuck + ") within 5s of the quit's request";
    EXPECT_NE(logged.find(plainFault), std::string::npos) << logged;
}

// The stuck work's stop: a task group's and the runner's tasks get a stop
// token they ignore; a script job and an account call are waited for.
std::function<void(std::stop_token)> ignoringStop(std::function<void()> body)
{
    return [body](std::stop_token) { body(); };
}

INSTANTIATE_TEST_SUITE_P(Stages, QuitDeadlineGui,
    ::testing::Values(
        Stage { "start", "program_start", {} },
        Stage { "shell_tasks", "runtime_diag_ticker",
            [](ui::AppContext& ctx, ui::Shell* shell, std::function<void()>) {
                // The console's close asks.
                ctx.quitDeadline().arm("console_close");
                shell->shutdown().quitApplication();
            } },
        Stage { "script_job", "speech_script_read_file",
            [](ui::AppContext& ctx, ui::Shell* shell, std::function<void()> body) {
                shell->script().runJob(&ctx.tasks(), "speech_script_read_file", ignoringStop(body));
                ctx.quitDeadline().arm("test_channel");
                shell->shutdown().quitApplication();
            } },
        Stage { "task_runner", "translate_request",
            [](ui::AppContext& ctx, ui::Shell* shell, std::function<void()> body) {
                ctx.tasks().post("translate_request", core::ShutdownFate::Cancel, ignoringStop(body));
                ::raise(SIGINT);
                while (!ctx.quitDeadline().armed())
                    std::this_thread::sleep_for(1ms);
                shell->shutdown().quitApplication();
            } },
        Stage { "decode", "background_picture_read",
            [](ui::AppContext& ctx, ui::Shell* shell, std::function<void()> body) {
                ctx.tasks().post("background_picture_read", core::ShutdownFate::Cancel, ignoringStop(body));
                // The display goes: its stop is a quit too.
                shell->displayLost(":0");
            } },
        Stage { "name_lookup", "account_login",
            [](ui::AppContext& ctx, ui::Shell* shell, std::function<void()> body) {
                // The call runs before the quit is asked for: one not yet
                // begun would be dropped by the service's close.
                auto begun = std::make_shared<std::atomic<bool>>(false);
                shell->account().service().background("account_login", [begun, body] {
                    begun->store(true);
                    body();
                });
                while (!begun->load())
                    std::this_thread::sleep_for(1ms);
                ctx.quitDeadline().arm("console_close");
                shell->shutdown().quitApplication();
            } }),
    [](const ::testing::TestParamInfo<Stage>& info) { return std::string(info.param.name); });

} // namespace quitdeadlinegui
