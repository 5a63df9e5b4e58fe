#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/UserFile.h"
#include "internal/ui/runtime/StringPrefs.h"

namespace ui {

// The audience display's mode: projection (投屏) or follow-read (跟读).
enum class DisplayMode { Projection, FollowRead };

// "projection" or "follow_read": the words preferences and logs carry.
std::string_view displayModeText(DisplayMode mode);

// The tuning values of one display mode, read by recognition, translation and
// display. Field order and JSON keys are those of configs/display_profiles.json.
// The current display mode, as the display side keeps it. Read from any
// thread (sessions and translation tasks pick their profile with it).
class DisplayModeSource {
public:
    virtual ~DisplayModeSource() = default;
    virtual DisplayMode displayMode() const = 0;
};

struct DisplayProfile {
    std::int64_t ASRSilenceDurationMS = 0;
    std::int64_t LongTextRuneLimit = 0;
    std::int64_t LockedCueCount = 0;
    std::int64_t MaxTranslationAppendRunes = 0;
    std::int64_t StreamChunkThrottleMS = 0;
    std::int64_t InitialASRLiveMinRunes = 0;
    std::int64_t InitialPreviewMinRunes = 0;
    std::int64_t QwenInterimPrecommitRunes = 0;
    std::int64_t QwenInterimClauseMinRunes = 0;
    std::int64_t QwenInterimForceCommitMS = 0;
    std::int64_t QwenInterimForceMinRunes = 0;
    std::int64_t QwenMaxInterimDurationMS = 0;
    double AppendGateScale = 0;
    std::int64_t MaxParallelTranslations = 0;
    std::int64_t SecondaryTargetDelayMS = 0;
    std::int64_t MinAppendRunesToDispatch = 0;

    friend bool operator==(const DisplayProfile&, const DisplayProfile&) = default;
};

struct DisplayProfiles {
    DisplayProfile projection;
    DisplayProfile followRead;

    const DisplayProfile& forMode(DisplayMode mode) const;
    friend bool operator==(const DisplayProfiles&, const DisplayProfiles&) = default;
};

DisplayProfile builtinProjectionProfile();
DisplayProfile builtinFollowReadProfile();
DisplayProfiles builtinDisplayProfiles();

// "跟读" or "投屏".
std::string Label(DisplayMode mode);
std::vector<std::string> DisplayModeOptions();
// "follow_read" or "跟读" (any case, trimmed) is follow-read; any other text
// is projection.
DisplayMode ParseDisplayMode(std::string_view text);
// The mode a label of the mode select stands for: "跟读" is follow-read,
// anything else projection.
DisplayMode displayModeFromLabel(std::string_view label);

// Without a store: follow-read. Otherwise "ui.display_mode", then the older
// "display_mode", then follow-read, through ParseDisplayMode.
DisplayMode LoadDisplayMode(const StringPreferenceStore* prefs);
void SaveDisplayMode(StringPreferenceStore* prefs, DisplayMode mode);

// Reads the profile file (empty path: configs/display_profiles.json in the
// working folder), else its embedded default, else the built-in values;
// values above 0 replace built-in ones, mode by mode. A file that is there
// and does not read or parse is left as it is (never written) and named in
// `unread`, when given, for the start-up card.
DisplayProfiles LoadDisplayProfiles(std::string_view path, std::optional<core::UnreadFile>* unread = nullptr);
// Parses one profile file's text and merges it over the built-in values; an
// empty result on a parse error.
bool parseDisplayProfiles(std::string_view json, DisplayProfiles& out);
DisplayProfile mergeDisplayProfile(const DisplayProfile& base, const DisplayProfile& file);

// The program's profile pair is loaded once in main (LoadDisplayProfiles)
// and kept by the application context; these read a mode's values of it.
std::int64_t lockedCueCountForMode(const DisplayProfiles& profiles, DisplayMode mode);
std::int64_t maxParallelTranslationsForMode(const DisplayProfiles& profiles, DisplayMode mode);

// Sets the trigger's long-text limit under its lock, only from a positive
// profile value. The trigger type is the translation pipeline's; it has a
// `mu` mutex and an integer `LongTextRuneLimit`.
template<class Trigger>
void applyDisplayProfileToTrigger(Trigger* trigger, const DisplayProfile& profile)
{
    if (!trigger)
        return;
    std::lock_guard lock(trigger->mu);
    if (profile.LongTextRuneLimit > 0)
        trigger->LongTextRuneLimit = static_cast<decltype(trigger->LongTextRuneLimit)>(profile.LongTextRuneLimit);
}

template<class Trigger>
void configureTranslationTriggerForDisplayMode(Trigger* trigger, const DisplayProfiles& profiles, DisplayMode mode)
{
    applyDisplayProfileToTrigger(trigger, profiles.forMode(mode));
}

// Both display modes dispatch every committed sentence without gating: the
// result is "follow_read_fast" or "projection_segment" with its four pacing
// values zero, whatever the base profile was. The gate profile type is the
// translation pipeline's: a name followed by four pacing values.
std::string gateProfileNameForDisplayMode(DisplayMode mode);
template<class GateProfile>
GateProfile gateProfileForDisplayMode(const GateProfile& /*base*/, DisplayMode mode)
{
    return GateProfile { gateProfileNameForDisplayMode(mode), {}, {}, {}, {} };
}

// "[display_mode] profile applied mode=<mode> label=<label>" on the standard log.
void logDisplayProfileApplied(DisplayMode mode);

} // namespace ui
