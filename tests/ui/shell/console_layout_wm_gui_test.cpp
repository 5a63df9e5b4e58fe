// The console under a window manager: the window shows its whole content
// from the top, with no empty band above the first row and no row cut off
// at the bottom.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/Theme.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"

#include <GLFW/glfw3.h>

#include "ShellFrames.h"

namespace {

namespace fs = std::filesystem;
using toolkit::test::TestDriver;

TEST(ConsoleLayoutWm, TheWholeConsoleShowsFromTheTop)
{
    TOOLKIT_REQUIRE_WM_DISPLAY();
    TestDriver& td = TestDriver::instance();
    char tmpl[] = "/tmp/console-layout-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "home/.simulTalk");
    // Its own home and settings folder, and no credentials.
    const core::Environment env { { "HOME", (dir / "home").string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
    for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
        std::ofstream(dir / "home/.simulTalk" / n) << R"({"enabled": false})";
    td.app().preferences().remove("main.window.height");

    {
        ui::AppContext ctx(ui::AppContextOptions { .environment = env, .clock = &core::Clock::steady() });
        // The window manager places and sizes the window; the shell's own
        // window operations go to a fake that answers at once, so the
        // after-login restore ends before the shell does.
        auto native = std::make_shared<platform::FakeWindowControl>();
        ui::ShellOptions o = shelltest::shellOptions(ctx, dir / "home/.simulTalk",
            std::make_shared<platform::FakeAudio>(core::Clock::steady()), native);
        ui::Shell shell(std::move(o));
        auto& win = shell.mainWindow();
        for (auto* w : { static_cast<toolkit::Window*>(&win), shell.display().windows().speakerToolkitWindow().get(),
                 shell.displayConsole().background().host()->toolkitWindow() }) {
            native->add(w, "window");
            native->setReady(w, true);
        }
        auto nativeSize = [&] {
            int w = 0, h = 0;
            glfwGetWindowSize(win.nativeHandle(), &w, &h);
            return std::pair { w, h };
        };
        auto canvasPixels = [&] {
            const auto s = win.canvas().size();
            const float k = win.canvas().scale();
            return std::pair { static_cast<int>(std::ceil(s.width * k)), static_cast<int>(std::ceil(s.height * k)) };
        };
        shell.show();
        // Made at its content's size: nothing is left for the window manager
        // to shrink while the first frames paint.
        EXPECT_EQ(nativeSize(), canvasPixels());
        ASSERT_TRUE(td.runUntil([&] { return !shell.loginPageShown(); }));
        td.runFrames(10);
        EXPECT_EQ(nativeSize(), canvasPixels());

        auto& c = shell.console();
        const auto area = win.canvas().size();
        const float margin = toolkit::currentTheme()->size(toolkit::sizes::Padding);
        const auto top = c.configToggle.Container->absolutePosition();
        EXPECT_LE(top.y, margin + 0.5f) << "an empty band above the page toggles";
        EXPECT_GE(top.y, 0.f);
        for (const auto& cell : c.mainButtonCells) {
            const auto at = cell->absolutePosition();
            const auto size = cell->size();
            EXPECT_GE(at.x, 0.f);
            EXPECT_GE(at.y, 0.f);
            EXPECT_LE(at.x + size.width, area.width + 0.5f);
            EXPECT_LE(at.y + size.height, area.height + 0.5f) << "the window's edge cuts the main button row";
        }
        const auto status = c.statusLabel->absolutePosition();
        EXPECT_LE(status.y + c.statusLabel->size().height, area.height + 0.5f);
        if (const char* out = std::getenv("ST_CAPTURE_DIR")) {
            EXPECT_TRUE(td.capturePng(win, (fs::path(out) / "console_wm.png").string()));
        }
        // The after-login restore waits for window operations that may wait
        // for this thread: frames run until the worker is idle.
        (void)shelltest::drainWindowOps(shell);
        shell.shutdown().quitApplication();
    }
    fs::remove_all(dir);
}

} // namespace
