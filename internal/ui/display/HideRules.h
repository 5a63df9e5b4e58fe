#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/StringPreferences.h"
#include "internal/ui/app/ScriptSpeakerFacts.h"
#include "internal/ui/runtime/SpeakerLanguage.h"

// Which subtitle windows the operator has hidden: the speaker window (the
// hide-speaker switch, or script mode's own switch while script mode is on)
// and chosen translation languages. Every window operation asks these, from
// any thread; the hidden set is replaced whole, so a reader never sees it
// half changed.
namespace ui {

class HideRules {
public:
    // normalised language key -> label
    using HiddenSet = std::map<std::string, std::string>;

    // `speaker` and `script` may be absent (no language, script mode off).
    HideRules(const SpeakerLanguage* speaker, const ScriptSpeakerFacts* script);

    // The three preferences, read once at start-up.
    void load(const core::StringPreferenceStore& prefs);

    bool speakerWindowHidden() const;
    bool languageWindowHidden(const std::string& language) const;
    bool translationLanguageHidden(const std::string& language) const;

    bool hideSpeaker() const { return m_hideSpeaker.load(); }
    // True when the value changed.
    bool setHideSpeaker(bool hide) { return m_hideSpeaker.exchange(hide) != hide; }
    void setScriptHideSpeaker(bool hide) { m_scriptHideSpeaker.store(hide); }
    bool scriptHideSpeaker() const { return m_scriptHideSpeaker.load(); }

    // Marks or unmarks one language; returns the hidden labels sorted
    // ascending, as they are saved.
    std::vector<std::string> setTranslationHidden(const std::string& label, bool hide);
    std::vector<std::string> hiddenLabels() const;

private:
    const SpeakerLanguage* m_speaker;
    const ScriptSpeakerFacts* m_script;
    std::atomic<std::shared_ptr<const HiddenSet>> m_hidden { std::make_shared<const HiddenSet>() };
    std::atomic<bool> m_hideSpeaker { false };
    std::atomic<bool> m_scriptHideSpeaker { false };
};

// The saved form of the hidden set: the labels sorted ascending and joined
// with "\n".
std::string joinHiddenLabels(const std::vector<std::string>& sorted);

} // namespace ui
