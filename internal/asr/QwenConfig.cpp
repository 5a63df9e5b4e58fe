/*
 * Loads and saves the settings record of the Qwen realtime engine. Loading decodes the text, then
 * fills in model, region, URL, format, sample rate and key in memory. Saving decodes the file's
 * current text afresh, without those defaults, applies the caller's change, puts the file's own
 * service fields back and encodes the result. Both hand checkQwenConfig to the file helpers as the
 * test of whether a text can be used.
 */
#include "internal/asr/QwenConfig.h"

#include "internal/asr/ConfigFile.h"
#include "internal/asr/JsonFields.h"
#include "internal/asr/ServiceFields.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"

namespace asr {

namespace jf = json_fields;

dashscope::Region QwenRealtimeConfig::CurrentRegion(const dashscope::RegionSettings& regions) const
{
    // A region that is set wins even where the URL points to another one; the record itself is not
    // changed.
    if (!core::trimSpace(region).empty())
        return dashscope::NormalizeRegion(region);
    return dashscope::DetectRegionFromASRURL(regions, baseURL);
}

core::Result<> QwenRealtimeConfig::Validate() const
{
    // Checked before the key, so a disabled engine reports only that it is disabled, even when the
    // key is missing too.
    if (!enabled)
        return core::fail("qwen realtime asr 未启用");
    if (core::trimSpace(apiKey).empty())
        return core::fail("qwen realtime api_key 未配置");
    return {};
}

QwenRealtimeConfig ApplyRegion(QwenRealtimeConfig cfg, const dashscope::RegionSettings& regions)
{
    if (!core::trimSpace(cfg.region).empty()) {
        cfg.region = dashscope::NormalizeRegion(cfg.region);
        // Overwrites a URL that was given by hand: keeping such a URL requires a blank region.
        cfg.baseURL = dashscope::ASRBaseURLForWorkspace(regions, cfg.region, cfg.workspaceID);
        return cfg;
    }
    // Has to run before the URL is filled in, because building the URL needs the region.
    cfg.region = dashscope::DetectRegionFromASRURL(regions, cfg.baseURL);
    if (core::trimSpace(cfg.baseURL).empty())
        cfg.baseURL = dashscope::ASRBaseURLForWorkspace(regions, cfg.region, cfg.workspaceID);
    return cfg;
}

namespace {

core::Result<QwenRealtimeConfig> decodeQwenConfig(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    QwenRealtimeConfig c;
    TRY(readServiceFields(j, c));
    TRY(jf::read(j, "language", c.language));
    TRY(jf::read(j, "hotwords", c.hotwords));
    TRY(jf::read(j, "vad_threshold", c.vadThreshold));
    TRY(jf::read(j, "silence_duration_ms", c.silenceDurationMS));
    TRY(jf::read(j, "manual_turn_detection", c.manualTurnDetection));
    return c;
}

core::Result<> checkQwenConfig(std::string text)
{
    // Only success or failure matters here; the decoded record is thrown away.
    TRY(decodeQwenConfig(text));
    return {};
}

nlohmann::ordered_json encodeQwenConfig(const QwenRealtimeConfig& c)
{
    // The ordered type keeps members in the order they are assigned, which is their order in the
    // file.
    nlohmann::ordered_json j;
    j["enabled"] = c.enabled;
    if (!c.region.empty())
        j["region"] = c.region;
    if (!c.workspaceID.empty())
        j["workspace_id"] = c.workspaceID;
    j["api_key"] = c.apiKey;
    j["model"] = c.model;
    j["base_url"] = c.baseURL;
    j["format"] = c.format;
    j["sample_rate"] = c.sampleRate;
    j["language"] = c.language;
    // An unset optional is written as null, which decoding turns back into unset; an empty list
    // stays [] and remains distinct from it.
    j["hotwords"] = c.hotwords ? nlohmann::ordered_json(*c.hotwords) : nlohmann::ordered_json(nullptr);
    j["vad_threshold"] = c.vadThreshold ? nlohmann::ordered_json(*c.vadThreshold) : nlohmann::ordered_json(nullptr);
    j["silence_duration_ms"] = c.silenceDurationMS ? nlohmann::ordered_json(*c.silenceDurationMS) : nlohmann::ordered_json(nullptr);
    j["manual_turn_detection"] = c.manualTurnDetection;
    return j;
}

} // namespace

core::Result<QwenRealtimeConfig> LoadQwenRealtimeConfig(const core::Environment& env, std::string_view path,
    std::optional<core::UnreadFile>* unread)
{
    auto p = configPathOr(env, path, QwenConfigFileName);
    auto text = TRY(readConfigText(p, checkQwenConfig, unread));
    auto c = TRY(decodeQwenConfig(text));
    // The defaults are filled in here and not in decodeQwenConfig, which saving uses too; there
    // they would end up in the user's file.
    if (c.model.empty())
        c.model = DefaultQwenRealtimeModel;
    c = ApplyRegion(std::move(c));
    if (c.format.empty())
        c.format = "pcm";
    if (c.sampleRate == 0)
        c.sampleRate = 16000;
    // A key of blanks counts as none. When neither variable has one, loading still succeeds and
    // Validate reports the missing key once the engine is enabled.
    if (core::trimSpace(c.apiKey).empty()) {
        c.apiKey = env.trimmed("DASHSCOPE_API_KEY");
        if (c.apiKey.empty())
            c.apiKey = env.trimmed("QWEN_ASR_API_KEY");
    }
    return c;
}

core::Result<> SaveQwenRealtimeConfig(const core::Environment& env, std::string_view path, const QwenConfigChange& change,
    std::optional<core::UnreadFile>* setAside)
{
    const auto p = configPathOr(env, path, QwenConfigFileName);
    return saveConfigJSON(
        p, checkQwenConfig,
        [&](const std::optional<std::string>& fileText) -> core::Result<nlohmann::ordered_json> {
            // Starts from the text handed in, not from a record loaded earlier. The change can be
            // applied again if the file has to be reread, so it must give the right result on a
            // fresh record each time.
            QwenRealtimeConfig out = TRY(decodeQwenConfig(textOrEmbedded(p, fileText)));
            if (change)
                change(out);
            const FileServiceFields onDisk = fileServiceFields(fileText);
            // A scratch record with just the file's region and URL, so that CurrentRegion yields
            // the file's region whether it is stated or only implied by the URL.
            QwenRealtimeConfig file;
            file.region = onDisk.region;
            file.baseURL = onDisk.baseURL;
            // A blank region after the change counts as unchanged. If the file states no region
            // but its URL belongs to the one the change sets, the regions match as well, and the
            // file's URL and workspace are kept.
            const bool sameRegion = core::blank(out.region) || dashscope::NormalizeRegion(out.region) == file.CurrentRegion();
            keepFileServiceFields(out, onDisk, sameRegion);
            return encodeQwenConfig(out);
        },
        setAside);
}

} // namespace asr
