#include "internal/translate/Providers.h"

#include <cstdlib>
#include <mutex>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/BaiduTranslator.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/DeepLTranslator.h"
#include "internal/translate/YoudaoTranslator.h"

namespace translate {

namespace {

std::string trimmed(std::string_view s) { return std::string(core::trimSpace(s)); }

std::string firstNonBlank(std::initializer_list<std::string_view> values)
{
    for (auto v : values) {
        if (!core::trimSpace(v).empty())
            return trimmed(v);
    }
    return {};
}

std::string canonicalEndpoint(std::string_view url)
{
    std::string u = core::toLowerAscii(core::trimSpace(url));
    while (!u.empty() && u.back() == '/')
        u.pop_back();
    return u;
}

// Everything a provider's translator is built from.
struct ProviderParams {
    enum class Kind { Chat, Baidu, DeepL, Youdao } kind = Kind::Chat;
    std::string key;    // api key, or app id
    std::string secret; // Baidu and Youdao
    std::string endpoint;
    std::string model;
    std::int64_t timeoutMS = 0;
    std::int64_t minIntervalMS = 0;
};

// The endpoint a DashScope section resolves to, even when the section is
// disabled (and so was not normalised).
std::string dashScopeEndpoint(const ChatCompletionsConfig& section)
{
    if (!core::trimSpace(section.Endpoint).empty())
        return trimmed(section.Endpoint);
    return ApplyDashScopeRegion(section).Endpoint;
}

core::Result<ProviderParams> resolveCredentials(std::string_view rawID, const RuntimeConfig& raw, const EnvLookup& env)
{
    std::string id = core::toLower(core::trimSpace(rawID));
    if (id.empty())
        id = "baidu";
    RuntimeConfig cfg = NormalizeRuntimeConfig(raw);
    ProviderParams p;

    if (id == "baidu") {
        p.kind = ProviderParams::Kind::Baidu;
        p.key = firstNonBlank({ cfg.Baidu.AppID, cfg.Baidu.APIKey });
        if (p.key.empty())
            return core::fail("baidu app_id/api_key 未配置");
        p.secret = firstNonBlank({ cfg.Baidu.Secret, env("BAIDU_SECRET_KEY") });
        if (p.secret.empty())
            return core::fail("baidu secret_key 未配置");
        p.endpoint = cfg.Baidu.Endpoint;
        p.timeoutMS = cfg.Baidu.Timeout;
        p.minIntervalMS = cfg.Baidu.MinGapMS;
        return p;
    }
    if (id == "deepl") {
        p.kind = ProviderParams::Kind::DeepL;
        p.key = firstNonBlank({ cfg.DeepL.APIKey, env("DEEPL_API_KEY") });
        if (p.key.empty())
            return core::fail("deepl api_key 未配置");
        p.endpoint = cfg.DeepL.Endpoint;
        p.timeoutMS = cfg.DeepL.Timeout;
        return p;
    }
    if (id == "youdao") {
        p.kind = ProviderParams::Kind::Youdao;
        p.key = firstNonBlank({ cfg.Youdao.AppID, env("YOUDAO_APP_ID") });
        if (p.key.empty())
            return core::fail("youdao app_id 未配置");
        p.secret = firstNonBlank({ cfg.Youdao.Secret, env("YOUDAO_SECRET_KEY") });
        if (p.secret.empty())
            return core::fail("youdao secret_key 未配置");
        p.endpoint = cfg.Youdao.Endpoint;
        p.timeoutMS = cfg.Youdao.Timeout;
        return p;
    }
    if (id == "dashscope") {
        // The DashScope key goes to the DashScope endpoint only: neither the
        // OpenAI-compatible section's key nor OPENAI_API_KEY is sent there,
        // and the DashScope key never goes to that section's endpoint.
        const auto& ds = cfg.DashScope;
        p.key = firstNonBlank({ ds.APIKey, env("DASHSCOPE_API_KEY") });
        if (p.key.empty())
            return core::fail("dashscope api_key 未配置");
        p.endpoint = dashScopeEndpoint(ds);
        p.model = firstNonBlank({ ds.Model, DefaultDashScopeModel });
        p.timeoutMS = ds.Timeout > 0 ? ds.Timeout : cfg.ChatCompletions.Timeout;
        return p;
    }
    if (id == "qwen35_flash") {
        const auto& qf = cfg.Qwen35Flash;
        const auto& ds = cfg.DashScope;
        p.endpoint = firstNonBlank({ qf.Endpoint, dashScopeEndpoint(ds) });
        // The dashscope section's key is borrowed only for that section's
        // own endpoint.
        std::string borrowed;
        if (!core::trimSpace(ds.APIKey).empty() && canonicalEndpoint(p.endpoint) == canonicalEndpoint(dashScopeEndpoint(ds)))
            borrowed = trimmed(ds.APIKey);
        p.key = firstNonBlank({ qf.APIKey, borrowed, env("DASHSCOPE_API_KEY") });
        if (p.key.empty())
            return core::fail("qwen35_flash api_key 未配置");
        p.model = firstNonBlank({ qf.Model, DefaultQwen35FlashModel });
        p.timeoutMS = qf.Timeout > 0 ? qf.Timeout : ds.Timeout;
        return p;
    }
    if (id == "chat_completions") {
        const auto& cc = cfg.ChatCompletions;
        p.key = firstNonBlank({ cc.APIKey, env("OPENAI_API_KEY") });
        if (p.key.empty())
            return core::fail("chat completions api_key 未配置");
        p.endpoint = cc.Endpoint;
        p.model = cc.Model;
        p.timeoutMS = cc.Timeout;
        return p;
    }
    return core::fail(core::sprintf("unsupported provider: %s", id));
}

core::Result<ProviderParams> resolveProvider(std::string_view id, const RuntimeConfig& cfg, const EnvLookup& env)
{
    auto p = TRY(resolveCredentials(id, cfg, env));
    if (core::trimSpace(p.endpoint).empty()) {
        auto d = defaultEndpoints();
        switch (p.kind) {
        case ProviderParams::Kind::Baidu:
            p.endpoint = d.baidu;
            break;
        case ProviderParams::Kind::DeepL:
            p.endpoint = d.deepL;
            break;
        case ProviderParams::Kind::Youdao:
            p.endpoint = d.youdao;
            break;
        case ProviderParams::Kind::Chat:
            p.endpoint = d.openAIChat;
            break;
        }
    }
    // Keys and signatures travel over TLS only (plain http to a loopback
    // fake excepted).
    if (auto ok = net::checkCredentialTransport(core::trimSpace(p.endpoint)); !ok)
        return core::fail(ok.error());
    return p;
}

bool sectionDisabled(std::string_view id, const RuntimeConfig& cfg)
{
    if (id == "baidu")
        return cfg.Baidu.Disabled;
    if (id == "deepl")
        return cfg.DeepL.Disabled;
    if (id == "youdao")
        return cfg.Youdao.Disabled;
    if (id == "dashscope")
        return cfg.DashScope.Disabled;
    if (id == "qwen35_flash")
        return cfg.Qwen35Flash.Disabled;
    if (id == "chat_completions")
        return cfg.ChatCompletions.Disabled;
    return true;
}

std::mutex g_clientMu;
std::shared_ptr<net::HttpClient> g_client;

} // namespace

EnvLookup processEnvironment()
{
    return [](std::string_view name) {
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::string(v) : std::string();
    };
}

bool IsProviderConfigured(std::string_view id, const RuntimeConfig& cfg)
{
    return IsProviderConfigured(id, cfg, processEnvironment());
}

bool IsProviderConfigured(std::string_view rawID, const RuntimeConfig& cfg, const EnvLookup& env)
{
    std::string id = core::toLower(core::trimSpace(rawID));
    if (id.empty() || sectionDisabled(id, cfg))
        return false;
    return resolveProvider(id, cfg, env).has_value();
}

std::vector<std::string> AvailableProviders(const RuntimeConfig& cfg)
{
    return AvailableProviders(cfg, processEnvironment());
}

std::vector<std::string> AvailableProviders(const RuntimeConfig& cfg, const EnvLookup& env)
{
    std::vector<std::string> out;
    for (auto id : ProviderIDs) {
        if (IsProviderConfigured(id, cfg, env))
            out.emplace_back(id);
    }
    return out;
}

core::Result<std::shared_ptr<Translator>> NewByProvider(std::string_view id, const RuntimeConfig& cfg)
{
    return NewByProvider(id, cfg, processEnvironment());
}

core::Result<std::shared_ptr<Translator>> NewByProvider(std::string_view id, const RuntimeConfig& cfg,
    const EnvLookup& env)
{
    auto p = TRY(resolveProvider(id, cfg, env));
    switch (p.kind) {
    case ProviderParams::Kind::Baidu:
        return std::shared_ptr<Translator>(NewBaiduTranslator(p.key, p.secret, p.endpoint, p.timeoutMS, p.minIntervalMS));
    case ProviderParams::Kind::DeepL:
        return std::shared_ptr<Translator>(NewDeepLTranslator(p.key, p.endpoint, p.timeoutMS));
    case ProviderParams::Kind::Youdao:
        return std::shared_ptr<Translator>(NewYoudaoTranslator(p.key, p.secret, p.endpoint, p.timeoutMS));
    case ProviderParams::Kind::Chat:
        break;
    }
    return std::shared_ptr<Translator>(NewChatCompletionsTranslator(p.key, p.endpoint, p.model, p.timeoutMS));
}

std::shared_ptr<net::HttpClient> defaultHttpClient()
{
    std::lock_guard lock(g_clientMu);
    if (!g_client)
        g_client = std::make_shared<net::HttpClient>();
    return g_client;
}

void setDefaultHttpClient(std::shared_ptr<net::HttpClient> client)
{
    std::lock_guard lock(g_clientMu);
    g_client = std::move(client);
}

} // namespace translate
