/*
 * A provider id and the settings are resolved into one flat ProviderParams, from which
 * NewByProvider builds the translator. IsProviderConfigured runs the same resolution and keeps
 * only whether it succeeded, so listing and building agree on credentials and endpoints. The
 * disabled flags are consulted only on the listing side. The overloads taking an EnvLookup wrap it
 * in a copy of the built-in settings and forward.
 */
#include "internal/translate/Providers.h"

#include <cstdlib>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/net/HttpClient.h"
#include "internal/net/Url.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/BaiduTranslator.h"
#include "internal/translate/ChatCompletionsTranslator.h"
#include "internal/translate/DeepLTranslator.h"
#include "internal/translate/YoudaoTranslator.h"

namespace translate {

namespace {

// Returns a trimmed copy of the first value that has more than white space, or "". The copy
// matters: callers pass temporaries from env(), which die at the end of the calling expression.
// The arguments are evaluated up front, so the environment is read even when the settings already
// hold a value.
std::string firstNonBlank(std::initializer_list<std::string_view> values)
{
    for (auto v : values) {
        if (!core::trimSpace(v).empty())
            return core::trimmed(v);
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
    // Chat is the default on purpose of use: the dashscope, qwen35_flash and chat_completions
    // branches never set kind and rely on it.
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
std::string dashScopeEndpoint(const ChatCompletionsConfig& section, const dashscope::RegionSettings& regions)
{
    // An endpoint set in the section wins over the one derived from its region.
    if (!core::trimSpace(section.Endpoint).empty())
        return core::trimmed(section.Endpoint);
    return ApplyDashScopeRegion(section, regions).Endpoint;
}

// Picks the credentials, endpoint, model and time-out for one id, failing on the first missing
// credential. The endpoint may still be blank on return; resolveProvider fills it in, so builders
// should go through that function.
core::Result<ProviderParams> resolveCredentials(std::string_view rawID, const RuntimeConfig& raw,
    const ProviderSettings& settings)
{
    std::string id = core::toLower(core::trimSpace(rawID));
    if (id.empty())
        id = "baidu";
    // Calling an empty std::function throws, so a missing lookup is replaced by one that finds
    // nothing.
    const EnvLookup env = settings.env ? settings.env : [](std::string_view) { return std::string(); };
    const auto& regions = settings.hosts.regions;
    RuntimeConfig cfg = NormalizeRuntimeConfig(raw, settings.hosts);
    ProviderParams p;

    if (id == "baidu") {
        p.kind = ProviderParams::Kind::Baidu;
        // The app id comes from the settings alone, with the API key field as second choice; only
        // the secret below falls back to the environment.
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
        p.endpoint = dashScopeEndpoint(ds, regions);
        p.model = firstNonBlank({ ds.Model, DefaultDashScopeModel });
        // A time-out of zero or less counts as unset and takes the chat completions section's
        // value.
        p.timeoutMS = ds.Timeout > 0 ? ds.Timeout : cfg.ChatCompletions.Timeout;
        return p;
    }
    if (id == "qwen35_flash") {
        const auto& qf = cfg.Qwen35Flash;
        const auto& ds = cfg.DashScope;
        // Fixed before the key is chosen, because the endpoint decides whether the dashscope
        // section's key may be borrowed.
        p.endpoint = firstNonBlank({ qf.Endpoint, dashScopeEndpoint(ds, regions) });
        // The dashscope section's key is borrowed only for that section's
        // own endpoint.
        std::string borrowed;
        // With no endpoint of its own this section has just taken the dashscope one, so the two
        // match and the key is borrowed. An endpoint on another host leaves borrowed empty. The
        // comparison ignores case and trailing slashes, so a mere spelling difference does not
        // block borrowing.
        if (!core::trimSpace(ds.APIKey).empty() && canonicalEndpoint(p.endpoint) == canonicalEndpoint(dashScopeEndpoint(ds, regions)))
            borrowed = core::trimmed(ds.APIKey);
        p.key = firstNonBlank({ qf.APIKey, borrowed, env("DASHSCOPE_API_KEY") });
        if (p.key.empty())
            return core::fail("qwen35_flash api_key 未配置");
        p.model = firstNonBlank({ qf.Model, DefaultQwen35FlashModel });
        // Unset time-outs fall back to the dashscope section here, not to chat completions.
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
    // Reports the trimmed, lower-cased id, not the text the caller passed.
    return core::fail(core::sprintf("unsupported provider: %s", id));
}

core::Result<ProviderParams> resolveProvider(std::string_view id, const RuntimeConfig& cfg,
    const ProviderSettings& settings)
{
    auto p = TRY(resolveCredentials(id, cfg, settings));
    // Defaults are filled in before the transport check, so a default endpoint is checked like a
    // configured one. A refused endpoint fails the whole resolution, which also makes
    // IsProviderConfigured answer false.
    if (core::trimSpace(p.endpoint).empty()) {
        const DefaultEndpoints& d = settings.hosts.endpoints;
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

// Compares ids exactly, so the caller must pass one already trimmed and lower-cased. An unknown id
// counts as disabled and therefore never shows up as configured.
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

ProviderSettings withEnv(const EnvLookup& env)
{
    // A copy, because the built-in settings are one shared constant object. Its client stays null.
    ProviderSettings s = builtinProviderSettings();
    s.env = env;
    return s;
}

} // namespace

const ProviderSettings& builtinProviderSettings()
{
    // Built on first use, with thread-safe initialisation by the language, and alive until program
    // exit, so the returned reference can serve as a default argument.
    static const ProviderSettings builtin;
    return builtin;
}

bool IsProviderConfigured(std::string_view id, const RuntimeConfig& cfg, const EnvLookup& env)
{
    return IsProviderConfigured(id, cfg, withEnv(env));
}

bool IsProviderConfigured(std::string_view rawID, const RuntimeConfig& cfg, const ProviderSettings& settings)
{
    std::string id = core::toLower(core::trimSpace(rawID));
    // A blank id is not configured here, although resolveCredentials would read it as "baidu". The
    // flag is tested first because resolution ignores it and would succeed for a disabled section
    // with complete credentials.
    if (id.empty() || sectionDisabled(id, cfg))
        return false;
    return resolveProvider(id, cfg, settings).has_value();
}

std::vector<std::string> AvailableProviders(const RuntimeConfig& cfg, const EnvLookup& env)
{
    return AvailableProviders(cfg, withEnv(env));
}

std::vector<std::string> AvailableProviders(const RuntimeConfig& cfg, const ProviderSettings& settings)
{
    std::vector<std::string> out;
    // Walking the fixed list keeps its order in the result, whatever order the settings were
    // filled in.
    for (auto id : ProviderIDs) {
        if (IsProviderConfigured(id, cfg, settings))
            out.emplace_back(id);
    }
    return out;
}

core::Result<std::shared_ptr<Translator>> NewByProvider(std::string_view id, const RuntimeConfig& cfg,
    const EnvLookup& env)
{
    return NewByProvider(id, cfg, withEnv(env));
}

core::Result<std::shared_ptr<Translator>> NewByProvider(std::string_view id, const RuntimeConfig& cfg,
    const ProviderSettings& settings)
{
    // A missing credential, an unknown id or a refused endpoint returns its error here, before any
    // translator is constructed.
    auto p = TRY(resolveProvider(id, cfg, settings));
    const auto& client = settings.client;
    switch (p.kind) {
    case ProviderParams::Kind::Baidu:
        return std::shared_ptr<Translator>(
            std::make_shared<BaiduTranslator>(p.key, p.secret, p.endpoint, p.timeoutMS, p.minIntervalMS, client));
    case ProviderParams::Kind::DeepL:
        return std::shared_ptr<Translator>(std::make_shared<DeepLTranslator>(p.key, p.endpoint, p.timeoutMS, client));
    case ProviderParams::Kind::Youdao:
        return std::shared_ptr<Translator>(
            std::make_shared<YoudaoTranslator>(p.key, p.secret, p.endpoint, p.timeoutMS, client));
    case ProviderParams::Kind::Chat:
        // Leaves the switch for the shared return below, which serves the three chat-style ids;
        // they differ only in the key, endpoint, model and time-out already resolved.
        break;
    }
    return std::shared_ptr<Translator>(
        std::make_shared<ChatCompletionsTranslator>(p.key, p.endpoint, p.model, p.timeoutMS, client));
}

} // namespace translate
