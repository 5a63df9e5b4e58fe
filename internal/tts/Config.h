#pragma once

#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/UserFile.h"

// Settings of speech synthesis: the record of tts_qwen_audio.json, its voice
// tables, and the choice of a voice for a language and a gender.
namespace tts {

struct LanguageVoicePair {
    std::string Male;
    std::string Female;
    friend bool operator==(const LanguageVoicePair&, const LanguageVoicePair&) = default;
};

struct VoiceSet {
    std::string VoiceMale;
    std::string VoiceFemale;
    std::map<std::string, LanguageVoicePair> LanguageVoices;
    friend bool operator==(const VoiceSet&, const VoiceSet&) = default;
};

struct Config {
    bool Enabled = false; // read and kept, consulted nowhere
    std::string Region;
    std::string WorkspaceID;
    std::string APIKey;
    std::string Model;
    std::string BaseURL;
    std::string Format;
    int SampleRate = 0;
    std::string VoiceMale;
    std::string VoiceFemale;
    double Rate = 0;
    std::map<std::string, LanguageVoicePair> LanguageVoices;
    std::map<std::string, VoiceSet> RegionVoices;

    // The default voice of the gender, overridden by the region's set.
    std::string VoiceForGender(std::string_view gender) const;
    // The voice of the language (from the region's table when the region has
    // a set), else the default voice of the gender.
    std::string VoiceFor(std::string_view language, std::string_view gender) const;

    friend bool operator==(const Config&, const Config&) = default;
};

inline constexpr std::string_view kConfigFileName = "tts_qwen_audio.json";
inline constexpr std::string_view kDefaultModel = "qwen-audio-3.0-tts-flash";

// ~/.simulTalk/tts_qwen_audio.json of `env`'s home (.simulTalk relative to
// the working folder when there is no home folder).
std::string defaultConfigPath(const core::Environment& env);

// The file as the program keeps it: a core::UserFile it only reads, of at
// most core::MaxSettingsFileBytes; one that does not read stays in place.
core::UserFileSpec configFileSpec(const std::filesystem::path& file);
// Reads the file (the embedded default of the same name when there is no
// file, or one that is not a valid record or cannot be read: that one is
// left as it is and named in `unread` when given) and fills the defaults.
// A blank `path` is the file under `env`'s home.
core::Result<> LoadConfig(const core::Environment& env, std::string_view path, Config& out,
    std::optional<core::UnreadFile>* unread = nullptr);
core::Result<Config> decodeConfig(std::string_view json);
std::string encodeConfig(const Config& c);
void applyDefaults(Config& c);

// 0 or less: 1; otherwise within 0.5..2.
double ClampRate(double rate);

// Builds the inference WebSocket URL of a region for a workspace id.
using InferenceURLBuilder = std::function<std::string(std::string_view region, std::string_view workspaceID)>;
// Normalises the region and fills a blank base URL from it.
Config ApplyRegion(Config c, const InferenceURLBuilder& inferenceBaseURLForWorkspace);

} // namespace tts
