/*
 * Reads, writes and completes the speech synthesis settings and picks a voice from them. Loading
 * goes from the user's file, or the embedded default, through JSON decoding into a Config, and
 * then fills in blank values. Decoding itself adds no defaults, so an absent field stays empty or
 * 0 until applyDefaults runs. Voice choice looks at the region's set first and falls back step by
 * step to the general voices. Adapting the region and base URL is a separate step that the caller
 * makes after loading.
 */
#include "internal/tts/Config.h"

#include <filesystem>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "configs/Embedded.h"
#include "internal/core/Trimmed.h"
#include "internal/dashscope/Region.h"
#include "internal/core/Files.h"
#include "internal/core/UserFile.h"
#include "internal/core/Format.h"
#include "internal/core/JsonInteger.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace tts {

namespace {

using nlohmann::json;

// Anything other than "male" counts as female, a blank gender included; " Male " is male.
bool isMale(std::string_view gender) { return core::toLower(core::trimSpace(gender)) == "male"; }

// An integer field holding anything but a JSON integer in range.
struct BadInteger : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A key that is absent or null keeps the default; any other type is an error.
template<class T>
void take(const json& j, const char* key, T& out)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return;
    // The JSON library's get would silently cut 24000.5 to 24000, so integers take a strict path.
    // bool is an integral type in C++ too and has to be excluded by name.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        auto v = core::jsonInteger<T>(*it);
        if (!v)
            throw BadInteger(core::sprintf("%s is not an integer in range: %s", key, it->dump()));
        out = *v;
    } else {
        // A value of the wrong type throws a json::exception here, which decodeConfig turns into
        // an error.
        out = it->get<T>();
    }
}

std::map<std::string, LanguageVoicePair> languageVoices(const json& j)
{
    std::map<std::string, LanguageVoicePair> out;
    if (j.is_null())
        return out;
    for (auto& [lang, v] : j.items()) {
        LanguageVoicePair p;
        take(v, "male", p.Male);
        take(v, "female", p.Female);
        // Kept even when both voices are empty; VoiceFor then falls back to the gender's default.
        out[lang] = p;
    }
    return out;
}

json languageVoicesJson(const std::map<std::string, LanguageVoicePair>& m)
{
    json out = json::object();
    for (auto& [lang, p] : m) {
        // A language with no voices is still written, as {}, so that decoding gives back an equal
        // table.
        json v = json::object();
        if (!p.Male.empty())
            v["male"] = p.Male;
        if (!p.Female.empty())
            v["female"] = p.Female;
        out[lang] = v;
    }
    return out;
}

// The result points into c.RegionVoices, so it must not outlive c or a change of that map. The
// region is trimmed and lower-cased for the search while the table's keys are compared as they
// stand, so a key has to be lower case to be found.
const VoiceSet* regionVoiceSet(const Config& c)
{
    auto it = c.RegionVoices.find(core::toLower(core::trimSpace(c.Region)));
    return it == c.RegionVoices.end() ? nullptr : &it->second;
}

} // namespace

std::string Config::VoiceForGender(std::string_view gender) const
{
    std::string male = VoiceMale, female = VoiceFemale;
    // The two voices are overridden one by one: a region set with just a male voice leaves the
    // general female voice in place.
    if (const VoiceSet* set = regionVoiceSet(*this)) {
        if (auto m = core::trimmed(set->VoiceMale); !m.empty())
            male = m;
        if (auto f = core::trimmed(set->VoiceFemale); !f.empty())
            female = f;
    }
    return isMale(gender) ? male : female;
}

std::string Config::VoiceFor(std::string_view language, std::string_view gender) const
{
    const VoiceSet* set = regionVoiceSet(*this);
    // A region's set replaces the general language table, it is not merged with it. If the set
    // lacks "ja", the general "ja" entry is not consulted and the gender's default voice is used.
    const auto& table = set ? set->LanguageVoices : LanguageVoices;
    auto it = table.find(core::trimmed(language));
    if (it != table.end()) {
        std::string v = core::trimmed(isMale(gender) ? it->second.Male : it->second.Female);
        if (!v.empty())
            return v;
    }
    return VoiceForGender(gender);
}

std::string defaultConfigPath(const core::Environment& env)
{
    namespace fs = std::filesystem;
    fs::path dir = ".simulTalk";
    // A home folder with a blank name is treated like none, which leaves the relative path.
    if (auto home = core::homeDir(env); home && !core::trimSpace(home->string()).empty())
        dir = *home / ".simulTalk";
    return (dir / kConfigFileName).string();
}

// One bad field fails the whole record, so no half-read Config gets out; keys not named here are
// ignored. Exceptions from the JSON library and from take end here and become errors.
core::Result<Config> decodeConfig(std::string_view text)
{
    try {
        json j = json::parse(text);
        if (!j.is_object())
            return core::fail("tts config: not a JSON object");
        Config c;
        take(j, "enabled", c.Enabled);
        take(j, "region", c.Region);
        take(j, "workspace_id", c.WorkspaceID);
        take(j, "api_key", c.APIKey);
        take(j, "model", c.Model);
        take(j, "base_url", c.BaseURL);
        take(j, "format", c.Format);
        take(j, "sample_rate", c.SampleRate);
        take(j, "voice_male", c.VoiceMale);
        take(j, "voice_female", c.VoiceFemale);
        take(j, "rate", c.Rate);
        if (auto it = j.find("language_voices"); it != j.end())
            c.LanguageVoices = languageVoices(*it);
        // null is skipped here as if the key were absent; for language_voices the helper does that
        // itself.
        if (auto it = j.find("region_voices"); it != j.end() && !it->is_null()) {
            for (auto& [region, v] : it->items()) {
                VoiceSet s;
                take(v, "voice_male", s.VoiceMale);
                take(v, "voice_female", s.VoiceFemale);
                if (auto lv = v.find("language_voices"); lv != v.end())
                    s.LanguageVoices = languageVoices(*lv);
                c.RegionVoices[region] = s;
            }
        }
        return c;
    } catch (const json::exception& e) {
        // The parser quotes the bytes it stopped at, which may be part of a character.
        return core::fail(core::sprintf("tts config: %s", core::utf8::toValid(e.what())));
    } catch (const BadInteger& e) {
        return core::fail(core::sprintf("tts config: %s", e.what()));
    }
}

std::string encodeConfig(const Config& c)
{
    // nlohmann::json keeps its keys sorted, so the output is in name order whatever the order of
    // these assignments.
    json j = json::object();
    j["enabled"] = c.Enabled;
    if (!c.Region.empty())
        j["region"] = c.Region;
    if (!c.WorkspaceID.empty())
        j["workspace_id"] = c.WorkspaceID;
    j["api_key"] = c.APIKey;
    j["model"] = c.Model;
    j["base_url"] = c.BaseURL;
    j["format"] = c.Format;
    j["sample_rate"] = c.SampleRate;
    j["voice_male"] = c.VoiceMale;
    j["voice_female"] = c.VoiceFemale;
    // 0 means "not set" and is left out; decoding then gives 0 again.
    if (c.Rate != 0)
        j["rate"] = c.Rate;
    if (!c.LanguageVoices.empty())
        j["language_voices"] = languageVoicesJson(c.LanguageVoices);
    if (!c.RegionVoices.empty()) {
        json rv = json::object();
        for (auto& [region, s] : c.RegionVoices) {
            json v = json::object();
            if (!s.VoiceMale.empty())
                v["voice_male"] = s.VoiceMale;
            if (!s.VoiceFemale.empty())
                v["voice_female"] = s.VoiceFemale;
            if (!s.LanguageVoices.empty())
                v["language_voices"] = languageVoicesJson(s.LanguageVoices);
            rv[region] = v;
        }
        j["region_voices"] = rv;
    }
    return j.dump(2);
}

// The test for 0 or less has to come first: an unset rate of 0 must become normal speed 1, not the
// lower bound 0.5. So 0 gives 1, 0.2 gives 0.5 and 3 gives 2.
double ClampRate(double rate)
{
    if (rate <= 0)
        return 1;
    if (rate < 0.5)
        return 0.5;
    if (rate > 2)
        return 2;
    return rate;
}

// Fills just what has a sensible general value. API key, region, base URL and voices stay as they
// are, and a second call changes nothing.
void applyDefaults(Config& c)
{
    if (core::trimSpace(c.Model).empty())
        c.Model = std::string(kDefaultModel);
    if (core::trimSpace(c.Format).empty())
        c.Format = "pcm";
    if (c.SampleRate < 1)
        c.SampleRate = 24000;
    c.Rate = ClampRate(c.Rate);
}

core::UserFileSpec configFileSpec(const std::filesystem::path& file)
{
    // The program reads it and never writes it: a file that does not read
    // stays where the operator mends it.
    return { .path = file, .maxBytes = core::MaxSettingsFileBytes, .whenUnread = core::WhenUnread::KeepInPlace, .readOnly = true };
}

core::Result<> LoadConfig(const core::Environment& env, std::string_view path, Config& out,
    std::optional<core::UnreadFile>* unread)
{
    // Cleared at the start, so after a failure the caller holds an empty Config and not its
    // earlier settings.
    out = Config {};
    const std::string file = core::trimmed(path).empty() ? defaultConfigPath(env) : std::string(path);
    core::UserFile f(configFileSpec(file));
    Config c;
    // A decoding error leaves the callback through TRY, so a file with a broken record takes the
    // fallback below just like an absent one.
    if (f.read([&](std::string text) -> core::Result<> {
            c = TRY(decodeConfig(text));
            return {};
        })
        != core::UserFile::Found::Read) {
        // No file to go by (or one that does not read, named in `unread`):
        // the embedded default of the same base name serves.
        if (unread)
            *unread = f.unread();
        // Only the base name selects the embedded file, so a custom path needs a name that exists
        // there; otherwise the load fails.
        auto embedded = configs::ReadEmbedded(std::filesystem::path(file).filename().string());
        if (!embedded)
            return std::unexpected(embedded.error());
        c = TRY(decodeConfig(*embedded));
    }
    out = std::move(c);
    applyDefaults(out);
    return {};
}

Config ApplyRegion(Config c, const InferenceURLBuilder& inferenceBaseURLForWorkspace)
{
    // Normalised before the URL is built, since the builder is given this region. A base URL
    // already set is kept even if it belongs to another region, and an empty builder is skipped
    // because calling it would throw.
    c.Region = dashscope::NormalizeRegion(c.Region);
    if (core::trimSpace(c.BaseURL).empty() && inferenceBaseURLForWorkspace)
        c.BaseURL = inferenceBaseURLForWorkspace(c.Region, c.WorkspaceID);
    return c;
}

} // namespace tts
