#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/translate/BaiduTranslator.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/ui/live/AppContext.h"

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
