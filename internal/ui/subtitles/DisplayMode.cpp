/*
 * Converts display modes to and from their saved words and their labels, and builds the pair of
 * tuning profiles the rest of the program reads. Unknown mode text becomes projection, while a
 * missing preference or store becomes follow-read. Profile text is decoded strictly into a profile
 * that starts at zero and is then merged over the built-in values, so 0 means "not set" from the
 * decoder through to the per-mode getters. Loading tries the file on disk, then the embedded copy,
 * then the built-in numbers, and so always yields a usable pair.
 */
#include "internal/ui/subtitles/DisplayMode.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "configs/Embedded.h"
#include "internal/core/JsonInteger.h"
#include "internal/core/Files.h"
#include "internal/core/UserFile.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"

namespace ui {

namespace {

using json = nlohmann::json;

// One table drives parsing so the keys and fields cannot drift apart.
struct IntField {
    const char* key;
    std::int64_t DisplayProfile::*field;
};

constexpr IntField intFields[] = {
    { "asr_silence_duration_ms", &DisplayProfile::ASRSilenceDurationMS },
    { "long_text_rune_limit", &DisplayProfile::LongTextRuneLimit },
    { "locked_cue_count", &DisplayProfile::LockedCueCount },
    { "max_translation_append_runes", &DisplayProfile::MaxTranslationAppendRunes },
    { "stream_chunk_throttle_ms", &DisplayProfile::StreamChunkThrottleMS },
    { "initial_asr_live_min_runes", &DisplayProfile::InitialASRLiveMinRunes },
    { "initial_translation_preview_min_runes", &DisplayProfile::InitialPreviewMinRunes },
    { "qwen_interim_precommit_min_runes", &DisplayProfile::QwenInterimPrecommitRunes },
    { "qwen_interim_clause_min_runes", &DisplayProfile::QwenInterimClauseMinRunes },
    { "qwen_interim_force_commit_ms", &DisplayProfile::QwenInterimForceCommitMS },
    { "qwen_interim_force_min_runes", &DisplayProfile::QwenInterimForceMinRunes },
    { "qwen_max_interim_duration_ms", &DisplayProfile::QwenMaxInterimDurationMS },
    { "max_parallel_translations", &DisplayProfile::MaxParallelTranslations },
    { "secondary_target_delay_ms", &DisplayProfile::SecondaryTargetDelayMS },
    { "min_append_runes_to_dispatch", &DisplayProfile::MinAppendRunesToDispatch },
};
// Kept out of the table because its member pointers are to 64-bit integers and this field is a
// double.
constexpr const char* appendGateScaleKey = "append_gate_scale";

// Decodes one profile object strictly: a text where a number belongs or a
// fraction in an integer field fails the whole file. Absent and null keys
// stay 0; unknown keys are ignored.
bool decodeProfile(const json& j, DisplayProfile& out)
{
    // Clearing first makes a null or partly filled object leave zeros, which mergeDisplayProfile
    // reads as "keep the built-in value".
    out = {};
    if (j.is_null())
        return true;
    if (!j.is_object())
        return false;
    for (const auto& f : intFields) {
        auto it = j.find(f.key);
        if (it == j.end() || it->is_null())
            continue;
        if (auto v = core::jsonInteger<std::int64_t>(*it))
            out.*f.field = *v;
        else
            return false; // strings, fractions, unsigned values past int64, booleans
    }
    if (auto it = j.find(appendGateScaleKey); it != j.end() && !it->is_null()) {
        // Whole numbers pass as well as fractions, so 1 and 1.0 are both accepted here, unlike in
        // the integer fields.
        if (!it->is_number())
            return false;
        out.AppendGateScale = it->get<double>();
    }
    return true;
}

} // namespace

// These words are what SaveDisplayMode stores, so ParseDisplayMode has to keep recognising
// "follow_read".
std::string_view displayModeText(DisplayMode mode)
{
    return mode == DisplayMode::FollowRead ? "follow_read" : "projection";
}

// The reference points into this pair. Called on a temporary pair, the result has to be copied
// within the same expression.
const DisplayProfile& DisplayProfiles::forMode(DisplayMode mode) const
{
    return mode == DisplayMode::FollowRead ? followRead : projection;
}

DisplayProfile builtinProjectionProfile()
{
    // The values are positional, in the field order of DisplayProfile: 700 is
    // ASRSilenceDurationMS, 200 is LockedCueCount, 1.0 is AppendGateScale. Swapping two integer
    // fields in the struct would silently swap their values here.
    return DisplayProfile { 700, 24, 200, 180, 120, 1, 1, 4, 2, 700, 2, 2800, 1.0, 0, 0, 0 };
}

DisplayProfile builtinFollowReadProfile()
{
    // LongTextRuneLimit is 0 here, so applying this profile leaves the trigger's current limit as
    // it is.
    return DisplayProfile { 520, 0, 200, 140, 60, 1, 1, 4, 2, 650, 2, 2800, 0, 2, 280, 0 };
}

DisplayProfiles builtinDisplayProfiles()
{
    return { builtinProjectionProfile(), builtinFollowReadProfile() };
}

std::string Label(DisplayMode mode)
{
    return mode == DisplayMode::FollowRead ? "跟读" : "投屏";
}

std::vector<std::string> DisplayModeOptions()
{
    // Both strings must match those in Label and displayModeFromLabel exactly, since a label is
    // compared without trimming.
    return { "投屏", "跟读" };
}

DisplayMode ParseDisplayMode(std::string_view text)
{
    std::string t = core::toLower(core::trimSpace(text));
    if (t == "follow_read" || t == "跟读")
        return DisplayMode::FollowRead;
    return DisplayMode::Projection;
}

DisplayMode displayModeFromLabel(std::string_view label)
{
    return label == "跟读" ? DisplayMode::FollowRead : DisplayMode::Projection;
}

DisplayMode LoadDisplayMode(const StringPreferenceStore* prefs)
{
    if (!prefs)
        return DisplayMode::FollowRead;
    // A blank value counts as absent and lets the older key speak. Text that is present but
    // unknown does not fall through: it reaches ParseDisplayMode and gives projection.
    std::string v(core::trimSpace(prefs->StringWithFallback("ui.display_mode", "")));
    if (v.empty())
        v = core::trimSpace(prefs->StringWithFallback("display_mode", ""));
    if (v.empty())
        return DisplayMode::FollowRead;
    return ParseDisplayMode(v);
}

void SaveDisplayMode(StringPreferenceStore* prefs, DisplayMode mode)
{
    if (!prefs)
        return;
    // Only the newer key is written. It is read first on load, so a value left under
    // "display_mode" no longer matters.
    prefs->SetString("ui.display_mode", displayModeText(mode));
}

DisplayProfile mergeDisplayProfile(const DisplayProfile& base, const DisplayProfile& file)
{
    DisplayProfile out = base;
    for (const auto& f : intFields) {
        // A file cannot set a field to 0 or below: with "secondary_target_delay_ms": 0 for
        // follow-read, the built-in 280 stays.
        if (file.*f.field > 0)
            out.*f.field = file.*f.field;
    }
    if (file.AppendGateScale > 0)
        out.AppendGateScale = file.AppendGateScale;
    return out;
}

bool parseDisplayProfiles(std::string_view text, DisplayProfiles& out)
{
    // With exceptions turned off, bad text comes back as a discarded value. A document that is
    // just null is accepted and yields the built-in pair.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !(j.is_object() || j.is_null()))
        return false;
    DisplayProfile proj, follow;
    if (j.is_object()) {
        if (auto it = j.find("projection"); it != j.end() && !decodeProfile(*it, proj))
            return false;
        if (auto it = j.find("follow_read"); it != j.end() && !decodeProfile(*it, follow))
            return false;
    }
    // `out` is written only after both profiles have decoded, so on failure it keeps what the
    // caller had in it.
    out.projection = mergeDisplayProfile(builtinProjectionProfile(), proj);
    out.followRead = mergeDisplayProfile(builtinFollowReadProfile(), follow);
    return true;
}

DisplayProfiles LoadDisplayProfiles(std::string_view path, std::optional<core::UnreadFile>* unread)
{
    std::string p(core::trimSpace(path));
    if (p.empty())
        p = "configs/display_profiles.json";
    // Named by its full path (the card says where it is, not where from).
    std::error_code ec;
    // Relative paths resolve against the working folder. If that cannot be determined, the path is
    // used as given, only normalised.
    std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(p), ec).lexically_normal();
    if (ec)
        file = std::filesystem::path(p).lexically_normal();
    // The operator's tuning, never written: one that does not read stays
    // where it is, named, and the shipped values serve.
    core::UserFile f({ .path = file, .maxBytes = core::MaxSettingsFileBytes, .whenUnread = core::WhenUnread::KeepInPlace,
        .readOnly = true });
    DisplayProfiles out;
    // Separates text that was read but rejected from a file that could not be read, because the
    // two fall back differently below.
    bool unparsed = false;
    if (f.read([&](std::string text) -> core::Result<> {
            unparsed = !parseDisplayProfiles(text, out);
            if (unparsed)
                return core::fail("not display profiles");
            return {};
        })
        == core::UserFile::Found::Read)
        return out;
    if (unread)
        *unread = f.unread();
    // A file that read but is no profile pair gives the built-in values; no
    // file to read, the embedded default.
    if (unparsed)
        return builtinDisplayProfiles();
    // Looked up by file name alone, so a custom folder still finds the embedded copy of the same
    // name. A name with no embedded entry ends at the built-in values.
    auto data = configs::ReadEmbedded(file.filename().string());
    if (!data || !parseDisplayProfiles(*data, out))
        return builtinDisplayProfiles();
    return out;
}

std::int64_t lockedCueCountForMode(const DisplayProfiles& profiles, DisplayMode mode)
{
    auto n = profiles.forMode(mode).LockedCueCount;
    // The same 200 stands in for an unset count in the cue store and in joinLimit.
    return n > 0 ? n : 200;
}

std::int64_t maxParallelTranslationsForMode(const DisplayProfiles& profiles, DisplayMode mode)
{
    auto n = profiles.forMode(mode).MaxParallelTranslations;
    // The built-in projection profile leaves this at 0, which means one translation at a time.
    return n > 0 ? n : 1;
}

std::string gateProfileNameForDisplayMode(DisplayMode mode)
{
    return mode == DisplayMode::FollowRead ? "follow_read_fast" : "projection_segment";
}

void logDisplayProfileApplied(DisplayMode mode)
{
    core::logf("[display_mode] profile applied mode=%s label=%s", displayModeText(mode), Label(mode));
}

} // namespace ui
