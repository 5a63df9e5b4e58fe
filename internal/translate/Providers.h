#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/translate/Endpoints.h"
#include "internal/translate/RuntimeConfig.h"
#include "internal/translate/Translator.h"

namespace net {
class HttpClient;
}

// Turning a provider id and the settings into a ready translator.
namespace translate {

// Provider ids in the order used wherever providers are listed.
inline constexpr std::string_view ProviderIDs[] = { "dashscope", "qwen35_flash", "chat_completions", "baidu", "deepl",
    "youdao" };

// Reads one environment variable ("" when unset): the application
// context's environment (core::Environment::lookup), or a test's.
using EnvLookup = std::function<std::string(std::string_view name)>;

// Where the providers are and how they are reached: built once in the
// application context and passed to whatever lists providers or builds a
// translator.
struct ProviderSettings {
    ServiceHosts hosts;
    // The connection pool the built translators share: one pool for every
    // per-target task. nullptr: each translator makes its own.
    std::shared_ptr<net::HttpClient> client;
    // Where credentials missing from the settings are looked up; empty: no
    // variables at all.
    EnvLookup env;
};
// The built-in hosts, no shared client, no environment variables.
const ProviderSettings& builtinProviderSettings();

// Whether the provider can be used: its section is not disabled and its
// credentials are complete, from the settings or from the environment
// variables NewByProvider falls back to.
bool IsProviderConfigured(std::string_view id, const RuntimeConfig& cfg,
    const ProviderSettings& settings = builtinProviderSettings());
bool IsProviderConfigured(std::string_view id, const RuntimeConfig& cfg, const EnvLookup& env);

// The ids for which IsProviderConfigured holds, in the fixed order.
std::vector<std::string> AvailableProviders(const RuntimeConfig& cfg,
    const ProviderSettings& settings = builtinProviderSettings());
std::vector<std::string> AvailableProviders(const RuntimeConfig& cfg, const EnvLookup& env);

// Builds the translator of a provider id (blank = "baidu"), whatever the
// disabled flags say. A credential is only ever sent to the endpoint of the
// section (or service) it belongs to.
core::Result<std::shared_ptr<Translator>> NewByProvider(std::string_view id, const RuntimeConfig& cfg,
    const ProviderSettings& settings = builtinProviderSettings());
core::Result<std::shared_ptr<Translator>> NewByProvider(std::string_view id, const RuntimeConfig& cfg,
    const EnvLookup& env);

} // namespace translate
