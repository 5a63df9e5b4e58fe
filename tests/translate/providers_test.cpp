/*
 * Checks how a provider id and a RuntimeConfig become a translator. NewByProvider either builds
 * one or returns an error, while IsProviderConfigured and AvailableProviders answer whether it may
 * be offered. Credentials come from the config or from an EnvLookup, which the tests fill from a
 * map. The build helper expects success and hands back the concrete class for inspection; failure
 * returns the error text, which is mostly compared word for word, so rewording a message means
 * changing these tests too.
 */
#include <gtest/gtest.h>

#include <map>

#include "internal/translate/BaiduTranslator.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/DeepLTranslator.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/Providers.h"
#include "internal/translate/YoudaoTranslator.h"

namespace {

using namespace translate;

// A name that is not in the map yields an empty string, so a caller cannot tell an unset variable
// from an empty one.
EnvLookup envOf(std::map<std::string, std::string> vars)
{
    // The closure owns the map. Capturing the parameter by reference would leave the returned
    // lookup dangling once envOf returns.
    return [vars = std::move(vars)](std::string_view name) {
        auto it = vars.find(std::string(name));
        return it == vars.end() ? std::string() : it->second;
    };
}
// Default lookup of both helpers, so a test meets environment credentials only where it passes its
// own map.
const EnvLookup noEnv = envOf({});

// Its checks are non-fatal: after a failed build or a wrong class it returns null and the test
// goes on. Callers that dereference the result therefore need ASSERT_TRUE first.
template<class T>
std::shared_ptr<T> build(std::string_view id, const RuntimeConfig& cfg, const EnvLookup& env = noEnv)
{
    auto t = NewByProvider(id, cfg, env);
    EXPECT_TRUE(t) << id << ": " << (t ? "" : t.error().message());
    if (!t)
        return nullptr;
    // The cast gives null when the id led to a different translator class, which the next check
    // reports together with the id.
    auto typed = std::dynamic_pointer_cast<T>(*t);
    EXPECT_NE(typed, nullptr) << id;
    return typed;
}

// An unexpected success becomes the text "(built)", so the comparison fails readably and error()
// is not called on a result that holds a value.
std::string failure(std::string_view id, const RuntimeConfig& cfg, const EnvLookup& env = noEnv)
{
    auto t = NewByProvider(id, cfg, env);
    return t ? std::string("(built)") : t.error().message();
}

TEST(Providers, IdsMissingCredentialsAndUnknownProviders)
{
    RuntimeConfig empty;
    // An empty id is treated as baidu, hence the Baidu message and not "unsupported provider".
    EXPECT_EQ(failure("", empty), "baidu app_id/api_key 未配置");
    EXPECT_EQ(failure("google", empty), "unsupported provider: google");
    // The id is trimmed and lower-cased before it is matched, and the message quotes that form.
    EXPECT_EQ(failure(" GOOGLE ", empty), "unsupported provider: google");
    EXPECT_EQ(failure("deepl", empty), "deepl api_key 未配置");
    EXPECT_EQ(failure("youdao", empty), "youdao app_id 未配置");
    EXPECT_EQ(failure("dashscope", empty), "dashscope api_key 未配置");
    EXPECT_EQ(failure("qwen35_flash", empty), "qwen35_flash api_key 未配置");
    EXPECT_EQ(failure("chat_completions", empty), "chat completions api_key 未配置");

    RuntimeConfig half;
    // For Baidu an APIKey alone satisfies the app_id/api_key check, so the complaint moves on to
    // the secret.
    half.Baidu.APIKey = "app";
    half.Youdao.AppID = "app";
    EXPECT_EQ(failure("baidu", half), "baidu secret_key 未配置");
    EXPECT_EQ(failure("youdao", half), "youdao secret_key 未配置");

    RuntimeConfig deepl;
    // Padding around the key and the id does no harm, and the endpoint and timeout left unset here
    // come out as the built-in endpoint and 30000 ms.
    deepl.DeepL.APIKey = " k ";
    auto d = build<DeepLTranslator>(" DeepL ", deepl);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name(), "deepl-api-pro");
    EXPECT_EQ(d->endpoint(), builtinDefaultEndpoints().deepL);
    EXPECT_EQ(d->timeoutMS(), 30000);
}

TEST(Providers, EnvironmentCredentialsMakeAProviderSelectable)
{
    RuntimeConfig cfg;
    auto env = envOf({ { "DEEPL_API_KEY", "dk" }, { "BAIDU_SECRET_KEY", "bs" }, { "YOUDAO_APP_ID", "ya" },
        { "YOUDAO_SECRET_KEY", "ys" }, { "OPENAI_API_KEY", "ok" } });
    EXPECT_EQ(AvailableProviders(cfg, noEnv), std::vector<std::string> {});
    // Baidu still lacks an app id, which has no environment fallback.
    EXPECT_EQ(AvailableProviders(cfg, env), (std::vector<std::string> { "chat_completions", "deepl", "youdao" }));
    EXPECT_TRUE(build<DeepLTranslator>("deepl", cfg, env));
    // The id from the config and the secret from the environment complete each other; without the
    // environment the secret is missing again.
    cfg.Baidu.AppID = "app";
    EXPECT_TRUE(IsProviderConfigured("baidu", cfg, env));
    EXPECT_FALSE(IsProviderConfigured("baidu", cfg, noEnv));

    // A disabled section is never offered, yet builds when asked for.
    cfg.DeepL.Disabled = true;
    EXPECT_FALSE(IsProviderConfigured("deepl", cfg, env));
    EXPECT_TRUE(build<DeepLTranslator>("deepl", cfg, env));
}

TEST(Providers, EmbeddedDefaultsOfferNothingUntilCredentialsArrive)
{
    // The path does not exist, so LoadConfig serves the embedded default.
    auto cfg = LoadConfig(core::Environment {}, "/nonexistent-folder-for-test/translator.json");
    ASSERT_TRUE(cfg);
    EXPECT_TRUE(AvailableProviders(*cfg, noEnv).empty());
    cfg->DashScope.APIKey = "ds";
    // One DashScope key makes two providers available, because qwen35_flash can borrow it. The
    // parentheses keep the commas of the braced list from being read as separate macro arguments.
    EXPECT_EQ(AvailableProviders(*cfg, noEnv), (std::vector<std::string> { "dashscope", "qwen35_flash" }));
}

TEST(Providers, KeysGoOnlyToTheirOwnEndpoint)
{
    RuntimeConfig cfg;
    cfg.ChatCompletions.APIKey = "openai-key";
    cfg.ChatCompletions.Endpoint = "https://chat.example/v1/chat/completions";

    // Neither the other section's key nor OPENAI_API_KEY reaches DashScope.
    EXPECT_EQ(failure("dashscope", cfg, envOf({ { "OPENAI_API_KEY", "x" } })), "dashscope api_key 未配置");
    EXPECT_FALSE(IsProviderConfigured("dashscope", cfg, envOf({ { "OPENAI_API_KEY", "x" } })));

    // A disabled DashScope section with a key still talks to DashScope, not
    // to the OpenAI-compatible endpoint.
    cfg.DashScope.Disabled = true;
    cfg.DashScope.APIKey = "ds-key";
    auto ds = build<ChatCompletionsTranslator>("dashscope", cfg);
    ASSERT_TRUE(ds);
    // The expected address is computed with the same dashscope helpers, so the test pins which
    // region and workspace are chosen, not how the URL is spelled.
    EXPECT_EQ(ds->endpoint(), dashscope::LLMEndpointForWorkspace("singapore", dashscope::DefaultWorkspaceID("singapore")));
    EXPECT_EQ(ds->model(), "qwen-turbo");
    EXPECT_EQ(ds->Name(), "chat-completions-qwen-turbo");
    EXPECT_EQ(ds->timeoutMS(), 30000);

    // DASHSCOPE_API_KEY serves DashScope sections; the OpenAI key does not.
    RuntimeConfig envOnly;
    auto dsEnv = envOf({ { "DASHSCOPE_API_KEY", "env-ds" } });
    EXPECT_EQ(AvailableProviders(envOnly, dsEnv), (std::vector<std::string> { "dashscope", "qwen35_flash" }));
    EXPECT_EQ(AvailableProviders(envOnly, envOf({ { "OPENAI_API_KEY", "o" } })),
        (std::vector<std::string> { "chat_completions" }));
}

TEST(Providers, QwenFlashBorrowsTheDashScopeKeyOnlyForTheSameEndpoint)
{
    RuntimeConfig cfg;
    cfg.DashScope.APIKey = "ds-key";
    // The Qwen section has no key of its own. It gets one here because both sections resolve to
    // the same Singapore endpoint.
    auto qf = build<ChatCompletionsTranslator>("qwen35_flash", cfg);
    ASSERT_TRUE(qf);
    EXPECT_EQ(qf->model(), "qwen3.5-flash");
    EXPECT_EQ(qf->endpoint(), dashscope::LLMEndpointForWorkspace("singapore", dashscope::DefaultWorkspaceID("singapore")));

    // Its own endpoint elsewhere: the dashscope key stays home.
    cfg.Qwen35Flash.Endpoint = "https://other-gateway.example/compatible-mode/v1/chat/completions";
    EXPECT_EQ(failure("qwen35_flash", cfg), "qwen35_flash api_key 未配置");
    // A key from the environment is accepted for the foreign endpoint, unlike the key of the
    // dashscope section, which was refused just above.
    EXPECT_TRUE(build<ChatCompletionsTranslator>("qwen35_flash", cfg, envOf({ { "DASHSCOPE_API_KEY", "e" } })));

    // Disabled and blank: it falls back to the dashscope section's endpoint.
    RuntimeConfig off;
    off.Qwen35Flash.Disabled = true;
    off.DashScope.APIKey = "ds-key";
    off.DashScope.Endpoint = "https://gw.example/compatible-mode/v1/chat/completions";
    // A value other than the 30000 default, so the check below shows that the timeout is borrowed
    // along with the endpoint.
    off.DashScope.Timeout = 4000;
    auto q2 = build<ChatCompletionsTranslator>("qwen35_flash", off);
    ASSERT_TRUE(q2);
    EXPECT_EQ(q2->endpoint(), off.DashScope.Endpoint);
    EXPECT_EQ(q2->timeoutMS(), 4000);
}

TEST(Providers, CredentialsNeverTravelInTheClear)
{
    RuntimeConfig cfg;
    cfg.DeepL.APIKey = "k";
    // Plain http to a remote host is refused even though the key is present, and the provider is
    // not offered either. Loopback, tried below, is exempt.
    cfg.DeepL.Endpoint = "http://deepl.example/v2/translate";
    EXPECT_NE(failure("deepl", cfg).find("refusing to send credentials"), std::string::npos) << failure("deepl", cfg);
    EXPECT_FALSE(IsProviderConfigured("deepl", cfg, noEnv));
    cfg.DeepL.Endpoint = "http://127.0.0.1:8080/v2/translate";
    EXPECT_TRUE(build<DeepLTranslator>("deepl", cfg));
}

TEST(Providers, MachineTranslatorSettingsPassThrough)
{
    RuntimeConfig cfg;
    cfg.Baidu.APIKey = "app";
    cfg.Baidu.Secret = "sec";
    cfg.Baidu.MinGapMS = -1;
    cfg.Baidu.Timeout = 900;
    auto b = build<BaiduTranslator>("baidu", cfg);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Name(), "baidu-translate");
    // The configured gap of -1 does not mean "no gap": it ends up as 200 ms, while the positive
    // timeout of 900 is taken as given.
    EXPECT_EQ(b->minInterval(), std::chrono::milliseconds(200));
    EXPECT_EQ(b->timeoutMS(), 900);
    EXPECT_EQ(b->endpoint(), builtinDefaultEndpoints().baidu);

    cfg.Youdao.AppID = "ya";
    cfg.Youdao.Secret = "ys";
    // The spaces around the endpoint are trimmed before it reaches the translator.
    cfg.Youdao.Endpoint = " https://y.example/api ";
    auto y = build<YoudaoTranslator>("youdao", cfg);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->Name(), "youdao-text-translate");
    EXPECT_EQ(y->endpoint(), "https://y.example/api");
}

} // namespace
