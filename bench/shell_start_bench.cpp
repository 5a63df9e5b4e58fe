// The shell's start-up as the operator waits for it: construction (every
// long-lived object, the control window tree, the login gate) up to the
// first frame of the shown console.
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>

#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/Shell.h"
#include "toolkit/testing/TestDriver.h"

namespace {

namespace fs = std::filesystem;

void BM_ShellToFirstFrame(benchmark::State& st)
{
    if (!toolkit::test::haveDisplay())
        return st.SkipWithError("no DISPLAY");
    auto& td = toolkit::test::TestDriver::instance();
    char tmpl[] = "/tmp/shell-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / ".simulTalk");
    for (auto n : { "asr_qwen.json", "asr_dashscope.json", "asr_azure.json" })
        std::ofstream(dir / ".simulTalk" / n) << R"({"enabled": false})";
    const core::Environment env { { "HOME", dir.string() }, { "SIMUL_TALK_CONFIG_DIR", (dir / "cfg").string() } };
    auto audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    audio->setEndpoints(platform::AudioSystem::Direction::Capture, { { "mic1", "Mic" } }, "mic1");
    for (auto _ : st) {
        ui::AppContext ctx(ui::AppContextOptions { .environment = env, .clock = &core::Clock::steady() });
        auto native = std::make_shared<platform::FakeWindowControl>();
        ui::ShellOptions o;
        o.context = &ctx;
        o.app = &td.app();
        o.audio = audio;
        o.processes = std::make_shared<platform::FakeProcesses>();
        o.setupLoginWindow = ui::localLoginStandIn();
        o.iconFolders = { dir };
        o.windowControl = native;
        o.allowDiagnostics = false;
        o.log = [](const std::string&) { };
        o.regionProbe = [](const std::map<dashscope::Region, std::string>&) {
            return std::vector<dashscope::ProbeResult> {};
        };
        auto shell = std::make_unique<ui::Shell>(std::move(o));
        shell->show();
        td.runFrames(1);
        st.PauseTiming();
        shell.reset();
        st.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ShellToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
