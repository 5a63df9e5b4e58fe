#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/core/Log.h"
#include "internal/core/Sinks.h"
#include "internal/core/Strings.h"
#include "internal/core/Task.h"
#include "internal/platform/FakeAudio.h"
#include "internal/platform/FakeProcesses.h"
#include "tests/ui/LogCapture.h"
#include "internal/translate/BaiduTranslator.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/ui/app/AppContext.h"

namespace {

ui::AppContextOptions pointedAt(std::string host, core::ManualClock& clock)
{
    ui::AppContextOptions o;
    o.clock = &clock;
    o.inlineTasks = true;
    o.providers.hosts.endpoints.baidu = "https://" + host + "/api/trans/vip/translate";
    o.providers.hosts.regions.singapore = { host, "maas." + host, "ws-test" };
    o.providers.env = [](std::string_view) { return std::string(); };
    return o;
}

} // namespace

// Two contexts side by side, as two tests of one process have them: each
// builds its translators against its own hosts and shares its own client.
TEST(AppContext, EachContextKeepsItsOwnHostsAndClient)
{
    core::ManualClock clock;
    ui::AppContext a(pointedAt("a.example.test", clock));
    ui::AppContext b(pointedAt("b.example.test", clock));
    translate::RuntimeConfig cfg;
    cfg.Baidu.AppID = "app";
    cfg.Baidu.Secret = "secret";
    cfg.DashScope.APIKey = "ds";

    struct Case {
        ui::AppContext* ctx;
        std::string baidu, dashscope;
    } cases[] = {
        { &a, "https://a.example.test/api/trans/vip/translate", "https://ws-test.maas.a.example.test/compatible-mode/v1/chat/completions" },
        { &b, "https://b.example.test/api/trans/vip/translate", "https://ws-test.maas.b.example.test/compatible-mode/v1/chat/completions" },
    };
    for (const auto& c : cases) {
        auto baidu = translate::NewByProvider("baidu", cfg, c.ctx->providers());
        ASSERT_TRUE(baidu) << baidu.error().message();
        EXPECT_EQ(std::dynamic_pointer_cast<translate::BaiduTranslator>(*baidu)->endpoint(), c.baidu);
        auto ds = translate::NewByProvider("dashscope", cfg, c.ctx->providers());
        ASSERT_TRUE(ds) << ds.error().message();
        EXPECT_EQ(std::dynamic_pointer_cast<translate::ChatCompletionsTranslator>(*ds)->endpoint(), c.dashscope);
        EXPECT_NE(c.ctx->providers().client, nullptr);
    }
    EXPECT_NE(a.providers().client, b.providers().client);
}

// Background work runs on the manual clock's steps; at the end a task that
// blocks shutdown still runs, and its UI task is never run by the stopped queue.
TEST(AppContext, InlineTasksAndTheOrderOfShutdown)
{
    core::ManualClock clock;
    std::vector<std::string> ran;
    {
        ui::AppContext ctx(pointedAt("x.example.test", clock));
        ctx.tasks().post("step", core::ShutdownFate::Skip, [&] {
            ran.push_back("step");
            ctx.queue().enqueueUI("generic", [&] { ran.push_back("ui"); });
        });
        EXPECT_TRUE(ran.empty());
        clock.runUntilIdle();
        ctx.queue().pumpUITasks();
        EXPECT_EQ(ran, (std::vector<std::string> { "step", "ui" }));

        ctx.tasks().post("save", core::ShutdownFate::Block, [&] {
            ran.push_back("save");
            ctx.queue().enqueueUI("generic", [&] { ran.push_back("late ui"); });
        });
        ctx.tasks().post("skipped", core::ShutdownFate::Skip, [&] { ran.push_back("skipped"); });
        EXPECT_EQ(ctx.tasks().threadsStarted(), 0u);
    }
    EXPECT_EQ(ran, (std::vector<std::string> { "step", "ui", "save" }));
}

// What would be process-wide hooks belongs to the context: its thread and
// every task started from it report to the context's sinks, a failing task
// also to the context's diagnostics log, and nothing of it outlives it.
TEST(AppContext, ReportsOfItsThreadAndTasksGoToItsOwnSinks)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "app_context_sinks";
    fs::remove_all(dir);
    auto diag = ui::newNamedDiagLogger(dir, "app-run");
    ASSERT_TRUE(diag && *diag);
    core::ManualClock clock;
    auto audio = std::make_shared<platform::FakeAudio>(core::Clock::steady());
    auto processes = std::make_shared<platform::FakeProcesses>();
    EXPECT_EQ(core::currentSinks(), nullptr);
    {
        LogCapture log;
        auto o = pointedAt("x.example.test", clock);
        o.diag = *diag;
        o.audio = audio;
        o.processes = processes;
        ui::AppContext ctx(std::move(o));
        EXPECT_EQ(&ctx.sinks(), &log.sinks()) << "the building thread's sinks are the context's";
        EXPECT_EQ(ctx.audio(), audio);
        EXPECT_EQ(ctx.processes(), processes);

        core::goNamed("audio_chunk_feed", [] { throw std::runtime_error("device gone"); }).join();
        ctx.tasks().post("translation_request", core::ShutdownFate::Skip, [] { throw std::runtime_error("bad reply"); });
        clock.runUntilIdle();
        for (std::string name : { "audio_chunk_feed", "translation_request" }) {
            EXPECT_EQ(log.grep("named task panic name=\"" + name + "\"").size(), 1u) << name;
        }
        auto text = core::readFile((*diag)->Path());
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("named_task_panic name=\"audio_chunk_feed\" recovered=device gone"), std::string::npos);
        EXPECT_NE(text->find("named_task_panic name=\"translation_request\" recovered=bad reply"), std::string::npos);
    }
    EXPECT_EQ(core::currentSinks(), nullptr);
    // A context without sinks around it makes and enters its own, and the
    // real sound system and processes when none are given.
    {
        ui::AppContext ctx(pointedAt("x.example.test", clock));
        EXPECT_EQ(core::currentSinks().get(), &ctx.sinks());
        EXPECT_NE(ctx.audio(), nullptr);
        EXPECT_NE(ctx.processes(), nullptr);
    }
    EXPECT_EQ(core::currentSinks(), nullptr);
}
