#pragma once

// The shell of the start-up benches, built as the program builds it but with
// fake audio, processes and window control, the local login stand-in, no
// region probe, and a settings folder of its own in which every recognition
// engine is off.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "internal/core/Clock.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/testing/TestDriver.h"

namespace benchutil {

// A temporary folder, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const char* name)
    {
        std::string tmpl = "/tmp/" + std::string(name) + "-XXXXXX";
        m_dir = ::mkdtemp(tmpl.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

// A temporary home (removed with the object) and the environment that points
// the shell at it; `cache`, when given, is its cache folder instead of one
// inside the home.
class ShellHome {
public:
    explicit ShellHome(const char* name, const std::filesystem::path& cache = {})
        : m_home(name)
        , m_dir(m_home.path())
    {
        std::filesystem::create_directories(m_dir / ".simulTalk");
        for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
            std::ofstream(m_dir / ".simulTalk" / n) << R"({"enabled": false})";
        m_env = { { "HOME", m_dir.string() }, { "SIMUL_TALK_CONFIG_DIR", (m_dir / "cfg").string() } };
        if (!cache.empty())
            m_env = m_env.with("XDG_CACHE_HOME", cache.string());
        m_audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
        m_audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
    }
    const core::Environment& environment() const { return m_env; }

    // The options of a shell in `ctx` (made with environment()), on `app`
    // or, by default, the test program's application.
    ui::ShellOptions options(ui::AppContext& ctx, toolkit::Application* app = nullptr) const
    {
        ui::ShellOptions o;
        o.context = &ctx;
        o.app = app ? app : &toolkit::test::TestDriver::instance().app();
        o.audio = m_audio;
        o.processes = std::make_shared<platform::FakeProcesses>();
        o.setupLoginWindow = ui::localLoginStandIn();
        o.iconFolders = { m_dir };
        // It takes the shell's windows as the real control does: one that
        // refused them would put its refusal in the console's status line,
        // three lines taller, on some runs' first frame and not others'.
        auto windows = std::make_shared<platform::FakeWindowControl>();
        windows->adoptUnknownWindows(true);
        o.windowControl = std::move(windows);
        o.allowDiagnostics = false;
        o.log = [](const std::string&) { };
        o.regionProbe = [](const core::Context&, const std::map<dashscope::Region, std::string>&) {
            return std::vector<dashscope::ProbeResult> {};
        };
        return o;
    }

private:
    TempFolder m_home;
    const std::filesystem::path& m_dir;
    core::Environment m_env;
    std::shared_ptr<platform::FakeAudio> m_audio;
};

} // namespace benchutil
