/*
 * Turns the DashScope settings file into engine settings and back. Loading reads the JSON text,
 * decodes it into the file record and corrects the sentence count; Runtime then copies that record
 * into an engine config and fills its gaps through ApplyInferenceDefaults. Saving decodes the text
 * again, lets the caller change the record, puts back the service fields the file holds and
 * encodes the whole record. Loading and saving share one check, which accepts a text exactly when
 * it decodes.
 */
#include "internal/asr/DashScopeConfig.h"

#include <algorithm>

#include "internal/asr/ConfigFile.h"
#include "internal/asr/JsonFields.h"
#include "internal/asr/ServiceFields.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/dashscope/Region.h"

namespace asr {

namespace jf = json_fields;

// The order matters: the default workspace is looked up by the normalised region, and the default
// URL is built from both, so moving either step down would build the URL from unfinished values.
DashScopeInferenceConfig ApplyInferenceDefaults(DashScopeInferenceConfig c, const dashscope::RegionSettings& regions)
{
    c.region = dashscope::NormalizeRegion(c.region);
    if (core::blank(c.workspaceID))
        c.workspaceID = dashscope::DefaultWorkspaceID(regions, c.region);
    if (core::blank(c.baseURL))
        c.baseURL = dashscope::InferenceBaseURLForWorkspace(regions, c.region, c.workspaceID);
    if (core::blank(c.model))
        c.model = DefaultInferenceModel;
    if (core::blank(c.format))
        c.format = "pcm";
    if (c.sampleRate < 1)
        c.sampleRate = 16000;
    // Overrides whatever the caller set, so the heartbeat value of the file has no effect on a
    // running engine.
    c.heartbeat = true;
    // The default must come before the clamp: 0 becomes 300, whereas the clamp alone would make it
    // 200. A given 50 becomes 200, and 9000 becomes 6000.
    if (c.maxSentenceSilenceMS < 1)
        c.maxSentenceSilenceMS = 300;
    c.maxSentenceSilenceMS = std::clamp(c.maxSentenceSilenceMS, 200, 6000);
    return c;
}

// Hot words, context sentences and the scene stay empty here because the file has no such keys;
// the engine's setters supply them later. The two context_ settings are not carried over either,
// so whoever keeps the context reads them from the file record.
DashScopeInferenceConfig DashScopeInferenceFileConfig::Runtime() const
{
    DashScopeInferenceConfig c;
    c.enabled = enabled;
    c.region = region;
    c.workspaceID = workspaceID;
    c.apiKey = apiKey;
    c.model = model;
    c.baseURL = baseURL;
    c.format = format;
    c.sampleRate = sampleRate;
    c.semanticPunctuation = semanticPunctuationEnabled;
    c.maxSentenceSilenceMS = maxSentenceSilence;
    c.multiThresholdMode = multiThresholdModeEnabled;
    c.heartbeat = heartbeat;
    c.speechNoiseThreshold = speechNoiseThreshold;
    return ApplyInferenceDefaults(std::move(c));
}

namespace {

// The first field that cannot be read ends the decoding with its error, so callers get a complete
// record or none. Ranges are not checked here.
core::Result<DashScopeInferenceFileConfig> decodeInferenceConfig(std::string_view text)
{
    auto j = TRY(jf::parseObject(text));
    DashScopeInferenceFileConfig c;
    TRY(readServiceFields(j, c));
    TRY(jf::read(j, "semantic_punctuation_enabled", c.semanticPunctuationEnabled));
    TRY(jf::read(j, "max_sentence_silence", c.maxSentenceSilence));
    TRY(jf::read(j, "multi_threshold_mode_enabled", c.multiThresholdModeEnabled));
    TRY(jf::read(j, "heartbeat", c.heartbeat));
    TRY(jf::read(j, "speech_noise_threshold", c.speechNoiseThreshold));
    TRY(jf::read(j, "context_enabled", c.contextEnabled));
    TRY(jf::read(j, "context_max_sentences", c.contextMaxSentences));
    return c;
}

core::Result<> checkInferenceConfig(std::string text)
{
    TRY(decodeInferenceConfig(text));
    return {};
}

nlohmann::ordered_json encodeInferenceConfig(const DashScopeInferenceFileConfig& c)
{
    nlohmann::ordered_json j;
    j["enabled"] = c.enabled;
    j["region"] = c.region;
    j["workspace_id"] = c.workspaceID;
    j["api_key"] = c.apiKey;
    j["model"] = c.model;
    j["base_url"] = c.baseURL;
    j["format"] = c.format;
    j["sample_rate"] = c.sampleRate;
    j["semantic_punctuation_enabled"] = c.semanticPunctuationEnabled;
    j["max_sentence_silence"] = c.maxSentenceSilence;
    j["multi_threshold_mode_enabled"] = c.multiThresholdModeEnabled;
    j["heartbeat"] = c.heartbeat;
    // An absent threshold is written as null rather than left out, which keeps the key in the
    // file.
    j["speech_noise_threshold"] = c.speechNoiseThreshold ? nlohmann::ordered_json(*c.speechNoiseThreshold) : nlohmann::ordered_json(nullptr);
    j["context_enabled"] = c.contextEnabled;
    j["context_max_sentences"] = c.contextMaxSentences;
    return j;
}

} // namespace

core::Result<DashScopeInferenceFileConfig> LoadDashScopeInferenceConfig(const core::Environment& env, std::string_view path,
    std::optional<core::UnreadFile>* unread)
{
    auto text = TRY(readConfigText(configPathOr(env, path, DashScopeConfigFileName), checkInferenceConfig, unread));
    auto c = TRY(decodeInferenceConfig(text));
    // This happens on loading only: 0 or 9 becomes 5 in the returned record, while the file keeps
    // its number until a save changes it.
    if (c.contextMaxSentences < 1 || c.contextMaxSentences > 5)
        c.contextMaxSentences = 5;
    return c;
}

core::Result<> SaveDashScopeInferenceConfig(const core::Environment& env, std::string_view path,
    const DashScopeConfigChange& change, std::optional<core::UnreadFile>* setAside)
{
    const auto p = configPathOr(env, path, DashScopeConfigFileName);
    return saveConfigJSON(
        p, checkInferenceConfig,
        [&](const std::optional<std::string>& fileText) -> core::Result<nlohmann::ordered_json> {
            DashScopeInferenceFileConfig out = TRY(decodeInferenceConfig(textOrEmbedded(p, fileText)));
            // An empty std::function would throw when called, so a save without a change passes
            // through here untouched.
            if (change)
                change(out);
            const FileServiceFields onDisk = fileServiceFields(fileText);
            // The comparison runs after the change was made, and on normalised names, so a region
            // merely spelled differently still counts as the same one.
            const bool sameRegion = dashscope::NormalizeRegion(out.region) == dashscope::NormalizeRegion(onDisk.region);
            keepFileServiceFields(out, onDisk, sameRegion);
            return encodeInferenceConfig(out);
        },
        setAside);
}

} // namespace asr
