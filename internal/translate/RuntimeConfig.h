#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"
#include "internal/dashscope/Region.h"
#include "internal/translate/Endpoints.h"

// The translation provider settings (translator.json): record, file form,
// normalisation and the DashScope region rules.
namespace translate {

struct BaiduConfig {
    bool Disabled = false;
    std::string AppID;
    std::string APIKey; // taken as the app id when AppID is blank
    std::string Secret;
    std::string Endpoint;
    std::int64_t Timeout = 0;  // ms
    std::int64_t MinGapMS = 0; // ms; 0 = no spacing, negative = 200 ms
};

struct DeepLConfig {
    bool Disabled = false;
    std::string APIKey;
    std::string Endpoint;
    std::int64_t Timeout = 0;
};

struct YoudaoConfig {
    bool Disabled = false;
    std::string APIKey; // carried, not used for requests
    std::string AppID;
    std::string Secret;
    std::string BundleID; // carried, not used for requests
    std::string Endpoint;
    std::int64_t Timeout = 0;
};

struct ChatCompletionsConfig {
    bool Disabled = false;
    std::string Region; // DashScope region; omitted from the file when empty
    std::string APIKey;
    std::string Endpoint;
    std::string Model;
    std::int64_t Timeout = 0;
};

struct RuntimeConfig {
    std::string Provider;
    BaiduConfig Baidu;
    DeepLConfig DeepL;
    YoudaoConfig Youdao;
    ChatCompletionsConfig ChatCompletions;
    ChatCompletionsConfig DashScope;   // default model "qwen-turbo"
    ChatCompletionsConfig Qwen35Flash; // default model "qwen3.5-flash"
};

inline constexpr std::string_view ConfigFileName = "translator.json";
inline constexpr std::int64_t DefaultTimeoutMS = 30000;
inline constexpr std::string_view DefaultDashScopeModel = "qwen-turbo";
inline constexpr std::string_view DefaultQwen35FlashModel = "qwen3.5-flash";
inline constexpr std::string_view DefaultOpenAIModel = "gpt-4o-mini";

// <home of env>/.simulTalk/<name>, or .simulTalk/<name> against the working folder
// when the home folder is unknown.
std::filesystem::path userConfigPath(const core::Environment& env, std::string_view name);

// Decodes the file form: keys matched without regard to case (the last of
// several matching keys wins), unknown keys ignored, null leaves the zero
// value, a value of the wrong type is an error.
core::Result<RuntimeConfig> decodeRuntimeConfig(std::string_view json);
// Indented JSON (two spaces, no trailing newline) in the file's key order.
std::string encodeRuntimeConfig(const RuntimeConfig& cfg);

// The file as the program keeps it: a core::UserFile of at most
// core::MaxSettingsFileBytes, set aside when it cannot be read.
core::UserFileSpec configFileSpec(const std::filesystem::path& file);
// Reads `path` (blank: the default location under `env`'s home), falling
// back to the embedded default when there is no file, or when the file does
// not decode or cannot be read: that file is set aside (or kept, where it
// cannot be moved) and `unread`, when given, says where it is and why.
core::Result<RuntimeConfig> LoadConfig(const core::Environment& env, std::string_view path = {},
    const ServiceHosts& hosts = builtinServiceHosts(), std::optional<core::UnreadFile>* unread = nullptr);
// The run's change to the settings (a region switch), made on the record
// the file holds.
using ConfigChange = std::function<void(RuntimeConfig&)>;
// Writes the record the file holds now (the embedded default when there is
// none) with `change` made on it, normalised, atomically (temporary file,
// flush, rename): only the run's own change goes onto what the user wrote.
// Every key, secret, app id, bundle id, endpoint and model stays as the file
// holds them (empty when there is no file), never what the change put
// there: the run's record may hold the web service's, which live in memory
// only. The file is read first as LoadConfig reads it: one that does not
// read is set aside (named in `setAside`), never written over (one that
// cannot even be moved fails the save); one that changed by the time it is
// written is read again and the change made on it.
core::Result<> SaveConfig(const core::Environment& env, std::string_view path, const ConfigChange& change,
    const ServiceHosts& hosts = builtinServiceHosts(), std::optional<core::UnreadFile>* setAside = nullptr);
// The record as SaveConfig writes it over a file that holds `onDisk` (as
// decoded, not normalised; an empty record for no file).
RuntimeConfig recordForSave(const RuntimeConfig& cfg, const RuntimeConfig& onDisk,
    const ServiceHosts& hosts = builtinServiceHosts());

// Fills the defaults of the three chat sections that are not disabled.
// Idempotent: normalising a normalised record changes nothing.
// The defaults are the endpoints and regions of `hosts`.
RuntimeConfig NormalizeRuntimeConfig(RuntimeConfig cfg, const ServiceHosts& hosts = builtinServiceHosts());
// Settles region and endpoint of a DashScope section. An endpoint set to
// something other than a built-in DashScope default is kept.
ChatCompletionsConfig ApplyDashScopeRegion(ChatCompletionsConfig section,
    const dashscope::RegionSettings& regions = dashscope::builtinRegionSettings());
dashscope::Region DashScopeRegion(const RuntimeConfig& cfg,
    const dashscope::RegionSettings& regions = dashscope::builtinRegionSettings());

} // namespace translate
