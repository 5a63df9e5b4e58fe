#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Log.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/subtitles/ProjCueStore.h"
#include "internal/translate/SensitiveWords.h"

namespace ui {

// The pieces between a translation result and the text a language window
// shows: which text of an update counts in each display mode, the glossary
// rules, locking or previewing it in the cue store, and the fingerprints
// with which the display road skips updates that change nothing.

// FixMojibake, trimming, then the replacement rules.
std::string applyGlossaryToTranslation(std::string_view text, const std::vector<translate::ReplacementRule>& rules);

std::string resolveAudienceDisplayText(DisplayMode mode, ProjCueStore* store, std::string_view language,
    std::uint64_t utteranceID, std::string_view segmentText, bool final, std::string_view runningText,
    const std::vector<translate::ReplacementRule>& rules);

std::string projectionDisplayFingerprint(std::string_view language, std::string_view text);
std::string projectionDisplayPartsFingerprint(std::string_view language, std::string_view locked,
    std::string_view live);

// Hands each (language, text) update straight to its flush function; nothing
// is held back, so Reset has nothing to forget.
class AudienceDisplayCoalescer {
public:
    using Flush = std::function<void(const std::string& language, const std::string& text)>;
    explicit AudienceDisplayCoalescer(Flush flush = {});
    void Schedule(std::string_view language, std::string_view text);
    void FlushNow(std::string_view language, std::string_view text);
    void Reset();

private:
    std::mutex m_mu;
    Flush m_flush;
};

// The (utterance, language) pairs whose translation is being streamed.
class AudienceStreamPreviewGate {
public:
    void MarkStreamOwner(std::uint64_t utteranceID, std::string_view language);
    void ClearStreamOwner(std::uint64_t utteranceID, std::string_view language);
    void Reset();
    // For tests: how many pairs are marked.
    std::size_t sizeForTest() const;

private:
    mutable std::mutex m_mu;
    std::set<std::string> m_owners;
};

// "%d:%s" of the utterance id and the normalised language key.
std::string streamPreviewOwnerKey(std::uint64_t utteranceID, std::string_view language);

// The class mark of a punctuation character (！ ， 。 ： ； ？), or 0.
char32_t punctuationClass(char32_t r);
bool sameStringSlices(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The steps that follow a change of the display mode (after the mode was
// saved): the trigger's long-text limit, the cue store's window, the log line.
template<class Trigger>
void applyDisplayModeProfile(Trigger* trigger, ProjCueStore* store, const DisplayProfiles& profiles, DisplayMode mode)
{
    applyDisplayProfileToTrigger(trigger, profiles.forMode(mode));
    if (store)
        store->SetMaxCues(lockedCueCountForMode(profiles, mode));
    logDisplayProfileApplied(mode);
}

// The mode select's change: label to mode, save, apply, "[display_mode] switched to".
template<class Trigger>
DisplayMode switchDisplayMode(StringPreferenceStore* prefs, Trigger* trigger, ProjCueStore* store,
    const DisplayProfiles& profiles, std::string_view label)
{
    DisplayMode mode = displayModeFromLabel(label);
    SaveDisplayMode(prefs, mode);
    applyDisplayModeProfile(trigger, store, profiles, mode);
    core::logf("[display_mode] switched to %s", displayModeText(mode));
    return mode;
}

} // namespace ui
