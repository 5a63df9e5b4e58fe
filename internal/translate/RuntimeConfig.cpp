#include "internal/translate/RuntimeConfig.h"

#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

#include "configs/Embedded.h"
#include "internal/core/Files.h"
#include "internal/core/UserFile.h"
#include "internal/core/Format.h"
#include "internal/core/JsonInteger.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Endpoints.h"

namespace translate {

namespace {

using OJ = nlohmann::ordered_json;

bool keyEquals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && core::toLowerAscii(a) == core::toLowerAscii(b);
}

std::string_view jsonTypeName(const OJ& v)
{
    if (v.is_string())
        return "string";
    if (v.is_boolean())
        return "bool";
    if (v.is_number())
        return "number";
    if (v.is_array())
        return "array";
    if (v.is_object())
        return "object";
    return "value";
}

struct Field {
    std::string_view key;
    std::variant<std::string*, bool*, std::int64_t*> dst;
};

core::Result<> decodeFields(const OJ& obj, std::string_view section, std::initializer_list<Field> fields)
{
    if (obj.is_null())
        return {};
    if (!obj.is_object())
        return core::fail(core::sprintf("json: cannot decode %s into section %q", jsonTypeName(obj), section));
    for (const auto& [key, value] : obj.items()) {
        for (const Field& f : fields) {
            if (!keyEquals(key, f.key))
                continue;
            if (value.is_null())
                break;
            auto where = section.empty() ? std::string(f.key) : std::string(section) + "." + std::string(f.key);
            if (auto s = std::get_if<std::string*>(&f.dst)) {
                if (!value.is_string())
                    return core::fail(core::sprintf("json: cannot decode %s into %q (text)", jsonTypeName(value), where));
                **s = value.get<std::string>();
            } else if (auto b = std::get_if<bool*>(&f.dst)) {
                if (!value.is_boolean())
                    return core::fail(core::sprintf("json: cannot decode %s into %q (bool)", jsonTypeName(value), where));
                **b = value.get<bool>();
            } else if (auto n = std::get_if<std::int64_t*>(&f.dst)) {
                if (auto i = core::jsonInteger<std::int64_t>(value)) {
                    **n = *i;
                } else if (value.is_number_integer()) {
                    return core::fail(core::sprintf("json: number out of range for %q", where));
                } else {
                    auto what = value.is_number() ? std::string("number ") + value.dump() : std::string(jsonTypeName(value));
                    return core::fail(core::sprintf("json: cannot decode %s into %q (integer)", what, where));
                }
            }
            break;
        }
    }
    return {};
}

core::Result<> decodeChat(const OJ& obj, std::string_view section, ChatCompletionsConfig& c)
{
    return decodeFields(obj, section,
        { { "disabled", &c.Disabled }, { "region", &c.Region }, { "api_key", &c.APIKey }, { "endpoint", &c.Endpoint },
            { "model", &c.Model }, { "timeout_ms", &c.Timeout } });
}

OJ encodeChat(const ChatCompletionsConfig& c)
{
    OJ o = OJ::object();
    o["disabled"] = c.Disabled;
    if (!c.Region.empty())
        o["region"] = c.Region;
    o["api_key"] = c.APIKey;
    o["endpoint"] = c.Endpoint;
    o["model"] = c.Model;
    o["timeout_ms"] = c.Timeout;
    return o;
}

ChatCompletionsConfig applyDashScopeDefaults(ChatCompletionsConfig c, std::string_view defaultModel,
    const dashscope::RegionSettings& regions)
{
    c = ApplyDashScopeRegion(std::move(c), regions);
    if (core::blank(c.Model))
        c.Model = std::string(defaultModel);
    if (c.Timeout <= 0)
        c.Timeout = DefaultTimeoutMS;
    return c;
}

ChatCompletionsConfig applyOpenAIDefaults(ChatCompletionsConfig c, const DefaultEndpoints& endpoints)
{
    if (core::blank(c.Endpoint))
        c.Endpoint = endpoints.openAIChat;
    if (core::blank(c.Model))
        c.Model = std::string(DefaultOpenAIModel);
    if (c.Timeout < 1)
        c.Timeout = DefaultTimeoutMS;
    return c;
}

std::filesystem::path resolvePath(const core::Environment& env, std::string_view path)
{
    std::string_view p = core::trimSpace(path);
    return p.empty() ? userConfigPath(env, ConfigFileName) : std::filesystem::path(std::string(path));
}

} // namespace

std::filesystem::path userConfigPath(const core::Environment& env, std::string_view name)
{
    auto home = core::homeDir(env);
    if (!home || core::blank(home->string()))
        return std::filesystem::path(".simulTalk") / std::string(name);
    return *home / ".simulTalk" / std::string(name);
}

core::Result<RuntimeConfig> decodeRuntimeConfig(std::string_view json)
{
    OJ root;
    try {
        root = OJ::parse(json);
    } catch (const OJ::exception& e) {
        // Syntax errors and numbers past a double alike. The parser quotes
        // the bytes it stopped at, which may be part of a character.
        std::string msg = core::utf8::toValid(e.what());
        if (auto p = msg.find("] "); msg.starts_with("[json.exception") && p != std::string::npos)
            msg.erase(0, p + 2);
        return core::fail("json: " + msg);
    }
    RuntimeConfig cfg;
    if (root.is_null())
        return cfg;
    if (!root.is_object())
        return core::fail(core::sprintf("json: cannot decode %s into the translator settings", jsonTypeName(root)));
    TRY(decodeFields(root, "", { { "provider", &cfg.Provider } }));
    for (const auto& [key, value] : root.items()) {
        if (keyEquals(key, "baidu")) {
            auto& b = cfg.Baidu;
            TRY(decodeFields(value, "baidu",
                { { "disabled", &b.Disabled }, { "app_id", &b.AppID }, { "api_key", &b.APIKey },
                    { "secret_key", &b.Secret }, { "endpoint", &b.Endpoint }, { "timeout_ms", &b.Timeout },
                    { "min_interval_ms", &b.MinGapMS } }));
        } else if (keyEquals(key, "deepl")) {
            auto& d = cfg.DeepL;
            TRY(decodeFields(value, "deepl",
                { { "disabled", &d.Disabled }, { "api_key", &d.APIKey }, { "endpoint", &d.Endpoint },
                    { "timeout_ms", &d.Timeout } }));
        } else if (keyEquals(key, "youdao")) {
            auto& y = cfg.Youdao;
            TRY(decodeFields(value, "youdao",
                { { "disabled", &y.Disabled }, { "api_key", &y.APIKey }, { "app_id", &y.AppID },
                    { "secret_key", &y.Secret }, { "bundle_id", &y.BundleID }, { "endpoint", &y.Endpoint },
                    { "timeout_ms", &y.Timeout } }));
        } else if (keyEquals(key, "chat_completions")) {
            TRY(decodeChat(value, "chat_completions", cfg.ChatCompletions));
        } else if (keyEquals(key, "dashscope")) {
            TRY(decodeChat(value, "dashscope", cfg.DashScope));
        } else if (keyEquals(key, "qwen35_flash")) {
            TRY(decodeChat(value, "qwen35_flash", cfg.Qwen35Flash));
        }
    }
    return cfg;
}

std::string encodeRuntimeConfig(const RuntimeConfig& cfg)
{
    OJ root = OJ::object();
    root["provider"] = cfg.Provider;
    OJ baidu = OJ::object();
    baidu["disabled"] = cfg.Baidu.Disabled;
    baidu["app_id"] = cfg.Baidu.AppID;
    baidu["api_key"] = cfg.Baidu.APIKey;
    baidu["secret_key"] = cfg.Baidu.Secret;
    baidu["endpoint"] = cfg.Baidu.Endpoint;
    baidu["timeout_ms"] = cfg.Baidu.Timeout;
    baidu["min_interval_ms"] = cfg.Baidu.MinGapMS;
    root["baidu"] = std::move(baidu);
    OJ deepl = OJ::object();
    deepl["disabled"] = cfg.DeepL.Disabled;
    deepl["api_key"] = cfg.DeepL.APIKey;
    deepl["endpoint"] = cfg.DeepL.Endpoint;
    deepl["timeout_ms"] = cfg.DeepL.Timeout;
    root["deepl"] = std::move(deepl);
    OJ youdao = OJ::object();
    youdao["disabled"] = cfg.Youdao.Disabled;
    youdao["api_key"] = cfg.Youdao.APIKey;
    youdao["app_id"] = cfg.Youdao.AppID;
    youdao["secret_key"] = cfg.Youdao.Secret;
    youdao["bundle_id"] = cfg.Youdao.BundleID;
    youdao["endpoint"] = cfg.Youdao.Endpoint;
    youdao["timeout_ms"] = cfg.Youdao.Timeout;
    root["youdao"] = std::move(youdao);
    root["chat_completions"] = encodeChat(cfg.ChatCompletions);
    root["dashscope"] = encodeChat(cfg.DashScope);
    root["qwen35_flash"] = encodeChat(cfg.Qwen35Flash);
    return root.dump(2, ' ', false, OJ::error_handler_t::replace);
}

core::UserFileSpec configFileSpec(const std::filesystem::path& file)
{
    return { .path = file, .maxBytes = core::MaxSettingsFileBytes };
}

core::Result<RuntimeConfig> LoadConfig(const core::Environment& env, std::string_view path, const ServiceHosts& hosts,
    std::optional<core::UnreadFile>* unread)
{
    const auto file = resolvePath(env, path);
    core::UserFile f(configFileSpec(file));
    RuntimeConfig cfg;
    const auto found = f.read([&](std::string text) -> core::Result<> {
        cfg = TRY(decodeRuntimeConfig(text));
        return {};
    });
    if (found != core::UserFile::Found::Read) {
        // No file of the operator's to go by: the embedded default serves.
        if (unread)
            *unread = f.unread();
        auto data = configs::ReadEmbedded(file.filename().string());
        if (!data)
            return core::fail(data.error());
        auto embedded = decodeRuntimeConfig(*data);
        if (!embedded)
            return core::fail(core::wrap(file.filename().string(), embedded.error()));
        cfg = std::move(*embedded);
    }
    return NormalizeRuntimeConfig(std::move(cfg), hosts);
}

RuntimeConfig recordForSave(const RuntimeConfig& in, const RuntimeConfig& onDisk, const ServiceHosts& hosts)
{
    RuntimeConfig cfg = NormalizeRuntimeConfig(in, hosts);
    cfg.Baidu.AppID = onDisk.Baidu.AppID;
    cfg.Baidu.APIKey = onDisk.Baidu.APIKey;
    cfg.Baidu.Secret = onDisk.Baidu.Secret;
    cfg.Baidu.Endpoint = onDisk.Baidu.Endpoint;
    cfg.DeepL.APIKey = onDisk.DeepL.APIKey;
    cfg.DeepL.Endpoint = onDisk.DeepL.Endpoint;
    cfg.Youdao.APIKey = onDisk.Youdao.APIKey;
    cfg.Youdao.AppID = onDisk.Youdao.AppID;
    cfg.Youdao.Secret = onDisk.Youdao.Secret;
    cfg.Youdao.BundleID = onDisk.Youdao.BundleID;
    cfg.Youdao.Endpoint = onDisk.Youdao.Endpoint;
    for (auto [c, own] : { std::pair { &cfg.ChatCompletions, &onDisk.ChatCompletions },
             std::pair { &cfg.DashScope, &onDisk.DashScope }, std::pair { &cfg.Qwen35Flash, &onDisk.Qwen35Flash } }) {
        c->APIKey = own->APIKey;
        c->Endpoint = own->Endpoint;
        c->Model = own->Model;
    }
    return cfg;
}

core::Result<> SaveConfig(const core::Environment& env, std::string_view path, const ConfigChange& change,
    const ServiceHosts& hosts, std::optional<core::UnreadFile>* setAside)
{
    const auto file = resolvePath(env, path);
    core::UserFile f(configFileSpec(file));
    // The record the file holds: the change goes onto it, and its
    // credentials, endpoints and models are the operator's own and stay.
    std::optional<RuntimeConfig> onDisk;
    auto take = [&](std::string text) -> core::Result<> {
        onDisk = TRY(decodeRuntimeConfig(text));
        return {};
    };
    if (f.read(take) == core::UserFile::Found::Unread && setAside)
        *setAside = f.unread();
    return f.write(
        [&]() -> core::Result<std::string> {
            RuntimeConfig base;
            if (onDisk) {
                base = *onDisk;
            } else if (auto embedded = configs::ReadEmbedded(file.filename().string())) {
                base = TRY(decodeRuntimeConfig(*embedded));
            }
            if (change)
                change(base);
            return encodeRuntimeConfig(recordForSave(base, onDisk.value_or(RuntimeConfig {}), hosts));
        },
        [&](std::string text) -> core::Result<core::UserFile::Take> {
            TRY(take(std::move(text)));
            return core::UserFile::Take::Merged;
        },
        setAside && *setAside ? nullptr : setAside);
}

RuntimeConfig NormalizeRuntimeConfig(RuntimeConfig cfg, const ServiceHosts& hosts)
{
    if (!cfg.DashScope.Disabled)
        cfg.DashScope = applyDashScopeDefaults(std::move(cfg.DashScope), DefaultDashScopeModel, hosts.regions);
    if (!cfg.Qwen35Flash.Disabled)
        cfg.Qwen35Flash = applyDashScopeDefaults(std::move(cfg.Qwen35Flash), DefaultQwen35FlashModel, hosts.regions);
    if (!cfg.ChatCompletions.Disabled)
        cfg.ChatCompletions = applyOpenAIDefaults(std::move(cfg.ChatCompletions), hosts.endpoints);
    return cfg;
}

ChatCompletionsConfig ApplyDashScopeRegion(ChatCompletionsConfig c, const dashscope::RegionSettings& regions)
{
    // A built-in endpoint follows the region; an endpoint of the operator's
    // or the service's own is kept. So a second pass over a normalised
    // section changes nothing, and a configured endpoint survives every
    // later normalisation.
    auto builtinRegion = dashscope::DefaultLLMEndpointRegion(regions, c.Endpoint);
    if (!core::blank(c.Region)) {
        c.Region = dashscope::NormalizeRegion(c.Region);
        if (core::blank(c.Endpoint) || (builtinRegion && *builtinRegion != c.Region))
            c.Endpoint = dashscope::LLMEndpointForWorkspace(regions, c.Region, dashscope::DefaultWorkspaceID(regions, c.Region));
        return c;
    }
    c.Region = builtinRegion ? *builtinRegion : dashscope::DetectRegionFromLLMEndpoint(regions, c.Endpoint);
    if (core::blank(c.Endpoint))
        c.Endpoint = dashscope::LLMEndpointForWorkspace(regions, c.Region, dashscope::DefaultWorkspaceID(regions, c.Region));
    return c;
}

dashscope::Region DashScopeRegion(const RuntimeConfig& cfg, const dashscope::RegionSettings& regions)
{
    if (!core::blank(cfg.DashScope.Region))
        return dashscope::NormalizeRegion(cfg.DashScope.Region);
    return dashscope::DetectRegionFromLLMEndpoint(regions, cfg.DashScope.Endpoint);
}

} // namespace translate
