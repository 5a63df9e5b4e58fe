/*
 * Reads the Azure speech settings from a JSON file, fills blank ones from the environment and
 * derives the address to connect to. Loading does not call Validate, so a disabled or incomplete
 * configuration still loads and the caller has to check it.
 */
#include "internal/asr/AzureConfig.h"

#include "internal/asr/ConfigFile.h"
#include "internal/asr/JsonFields.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"

namespace asr {

namespace jf = json_fields;

core::Result<> AzureConfig::Validate() const
{
    if (!enabled)
        return core::fail("azure asr 未启用");
    if (core::blank(apiKey))
        return core::fail("azure api_key 未配置");
    // Either one is enough, because the address can be built from the region alone.
    if (core::blank(region) && core::blank(endpoint))
        return core::fail("azure region/endpoint 未配置");
    return {};
}

std::string AzureConfig::SpeechEndpoint(std::string_view hostSuffix) const
{
    return AzureSpeechEndpoint(region, endpoint, hostSuffix);
}

std::string AzureSpeechEndpoint(std::string_view region, std::string_view endpoint, std::string_view hostSuffix)
{
    auto ep = core::trimSpace(endpoint);
    if (!ep.empty())
        return std::string(ep);
    // An empty result tells the caller there is no address; only the region is normalised, the
    // suffix goes in as passed.
    auto r = core::toLower(core::trimSpace(region));
    if (r.empty())
        return {};
    return "wss://" + r + "." + std::string(hostSuffix) + "/speech/universal/v2";
}

namespace {

core::Result<AzureConfig> decodeAzureConfig(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    AzureConfig c;
    TRY(jf::read(j, "enabled", c.enabled));
    TRY(jf::read(j, "api_key", c.apiKey));
    TRY(jf::read(j, "region", c.region));
    TRY(jf::read(j, "endpoint", c.endpoint));
    TRY(jf::read(j, "languages", c.languages));
    return c;
}

} // namespace

core::Result<AzureConfig> LoadAzureConfig(const core::Environment& env, std::string_view path,
    std::optional<core::UnreadFile>* unread)
{
    // The callback decodes the text only to check it and drops the result, so the accepted text is
    // decoded again below for its values.
    auto text = TRY(readConfigText(configPathOr(env, path, AzureConfigFileName),
        [](std::string t) -> core::Result<> {
            TRY(decodeAzureConfig(t));
            return {};
        },
        unread));
    AzureConfig c = TRY(decodeAzureConfig(text));
    if (core::blank(c.apiKey))
        c.apiKey = env.trimmed("AZURE_SPEECH_KEY");
    if (core::blank(c.region))
        c.region = env.trimmed("AZURE_SPEECH_REGION");
    // An endpoint found here also overrides a region given in the file, since AzureSpeechEndpoint
    // looks at the endpoint first.
    if (core::blank(c.endpoint))
        c.endpoint = env.trimmed("AZURE_SPEECH_ENDPOINT");
    return c;
}

} // namespace asr
