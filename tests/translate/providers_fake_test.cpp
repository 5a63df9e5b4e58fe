/*
 * Checks that a provider created by its id takes its host from the settings and gets through to a
 * working translation. The fixture starts one fake per service and writes their addresses into the
 * settings; the test then fills in matching credentials and translates the same sentence with each
 * provider. The recorded requests show afterwards which key and model were sent.
 */
#include <gtest/gtest.h>

#include "internal/net/HttpClient.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/Providers.h"
#include "tests/fakes/ChatCompletionsFake.h"
#include "tests/fakes/MachineTranslationFakes.h"

namespace {

using namespace translate;

// Every built-in host is a setting: with the settings pointed at the fakes,
// each provider built from settings without endpoints talks to its fake.
class DefaultHostsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filled by position, so the fakes must stay in the order of the struct's fields.
        settings.hosts.endpoints = { chat.endpoint(), baidu.endpoint(), deepl.endpoint(), youdao.endpoint() };
        std::string host = "127.0.0.1:" + std::to_string(dashscopeFake.server().port());
        // Both regions point at the same fake, so the choice of region doesn't affect the outcome.
        // Names under .invalid are reserved and never resolve, so use of the second host would
        // show up as a failure.
        settings.hosts.regions = dashscope::RegionSettings { { host, "unused.invalid", "" }, { host, "unused.invalid", "" } };
        // One client serves all providers, so this PEM has to cover the other TLS fakes too.
        settings.client = std::make_shared<net::HttpClient>(net::HttpClientOptions { chat.caPem() });
        // Hides the real environment, so that variables set on the machine can't change the
        // result.
        settings.env = [](std::string_view) { return std::string(); };
    }

    fakes::ChatCompletionsFake chat;
    fakes::ChatCompletionsFake dashscopeFake;
    fakes::BaiduFake baidu { "b-app", "b-sec" };
    fakes::DeepLFake deepl { "d-key" };
    fakes::YoudaoFake youdao { "y-app", "y-sec" };
    ProviderSettings settings;
    core::Context bg = core::Context::background();
};

TEST_F(DefaultHostsTest, EveryProviderReachesItsFake)
{
    // The ids, secrets and keys for the first three services must equal those given to the fakes
    // above.
    RuntimeConfig cfg;
    cfg.Baidu.AppID = "b-app";
    cfg.Baidu.Secret = "b-sec";
    cfg.DeepL.APIKey = "d-key";
    cfg.Youdao.AppID = "y-app";
    cfg.Youdao.Secret = "y-sec";
    cfg.ChatCompletions.APIKey = "o-key";
    cfg.DashScope.APIKey = "ds-key";
    cfg.DashScope.Region = "beijing";

    // The machine services echo a language code in brackets, while the chat-based ones are given
    // the language by its English name.
    struct Case {
        const char* id;
        const char* want;
    } cases[] = {
        { "baidu", "[en] 你好" },
        { "deepl", "[EN] 你好" },
        { "youdao", "[en] 你好" },
        { "chat_completions", "[English] 你好" },
        { "dashscope", "[English] 你好" },
        { "qwen35_flash", "[English] 你好" },
    };
    for (const auto& c : cases) {
        auto t = NewByProvider(c.id, cfg, settings);
        ASSERT_TRUE(t) << c.id << ": " << t.error().message();
        auto r = (*t)->Translate(bg, "中文", "英语", "你好");
        ASSERT_TRUE(r) << c.id << ": " << r.error().message();
        EXPECT_EQ(*r, c.want) << c.id;
    }
    EXPECT_EQ(chat.calls().at(0).authorization, "Bearer o-key");
    auto ds = dashscopeFake.calls();
    // Both DashScope entries of the table share this fake and the same key. The calls follow the
    // table's order, so they can be told apart by index and model.
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_EQ(ds[0].path, "/compatible-mode/v1/chat/completions");
    EXPECT_EQ(ds[0].authorization, "Bearer ds-key");
    EXPECT_EQ(ds[0].model, "qwen-turbo");
    EXPECT_EQ(ds[1].authorization, "Bearer ds-key");
    EXPECT_EQ(ds[1].model, "qwen3.5-flash");
    EXPECT_EQ(ds[1].enableThinking, false);
}

} // namespace
