/*
 * Decides from two switches and a set of languages whether a subtitle window is hidden. The state
 * is first filled from the preferences, then changed by the setters, and each query reads the
 * current values without a lock. Languages are matched by normalised key, while the label is kept
 * for saving and display order. Nothing here writes preferences or touches a window; callers act
 * on the answers and returned labels.
 */
#include "internal/ui/display/HideRules.h"

#include <algorithm>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

std::vector<std::string> sortedLabels(const HideRules::HiddenSet& set)
{
    std::vector<std::string> labels;
    for (const auto& [key, label] : set)
        labels.push_back(label);
    // The map is ordered by key, not by label, so the labels need their own sort.
    std::sort(labels.begin(), labels.end());
    return labels;
}

} // namespace

// Both pointers are kept without ownership and used by later queries, so their objects must
// outlive this one.
HideRules::HideRules(const SpeakerLanguage* speaker, const ScriptSpeakerFacts* script)
    : m_speaker(speaker)
    , m_script(script)
{
}

void HideRules::load(const core::StringPreferenceStore& prefs)
{
    auto set = std::make_shared<HiddenSet>();
    std::string stored = prefs.StringWithFallback("ui.proj_hidden_trans_langs", "");
    std::size_t start = 0;
    // For "French\nGerman" the pieces start at 0 and 7; the last end is 13, so start becomes 14
    // and passes the size, which ends the loop.
    while (start <= stored.size()) {
        std::size_t end = stored.find('\n', start);
        if (end == std::string::npos)
            end = stored.size();
        std::string label(core::trimSpace(std::string_view(stored).substr(start, end - start)));
        // Blank lines are dropped, and of two labels with the same key the later one wins.
        if (!label.empty())
            (*set)[translate::normalizedLangKey(label)] = label;
        start = end + 1;
    }
    m_hidden.store(std::move(set));
    m_hideSpeaker.store(prefs.BoolWithFallback("ui.proj_hide_source", false));
    m_scriptHideSpeaker.store(prefs.BoolWithFallback("ui.speech_script_hide_speaker", false));
}

bool HideRules::speakerWindowHidden() const
{
    if (m_hideSpeaker.load())
        return true;
    return m_scriptHideSpeaker.load() && m_script && m_script->scriptModeOn();
}

bool HideRules::translationLanguageHidden(const std::string& language) const
{
    std::shared_ptr<const HiddenSet> set = m_hidden.load();
    return set && set->contains(translate::normalizedLangKey(language));
}

bool HideRules::languageWindowHidden(const std::string& language) const
{
    if (translationLanguageHidden(language))
        return true;
    // Only the operator's switch hides the speaker language's own window;
    // script mode's switch is about the speaker window alone.
    return m_hideSpeaker.load() && m_speaker && translate::sameLanguage(language, m_speaker->speakerLanguage());
}

std::vector<std::string> HideRules::setTranslationHidden(const std::string& label, bool hide)
{
    std::shared_ptr<const HiddenSet> old = m_hidden.load();
    std::shared_ptr<const HiddenSet> next;
    // Replaced whole under compare-exchange: two switches flipped at once on
    // different threads both land.
    do {
        auto copy = std::make_shared<HiddenSet>(old ? *old : HiddenSet {});
        std::string key = translate::normalizedLangKey(label);
        if (hide)
            (*copy)[key] = label;
        else
            copy->erase(key);
        // A failed exchange reloads `old`, so the next pass copies the other thread's set and
        // applies this change to it.
        next = std::move(copy);
    } while (!m_hidden.compare_exchange_weak(old, next));
    return sortedLabels(*next);
}

std::vector<std::string> HideRules::hiddenLabels() const
{
    std::shared_ptr<const HiddenSet> set = m_hidden.load();
    return set ? sortedLabels(*set) : std::vector<std::string> {};
}

// load() splits at the same newline, so both must change together.
std::string joinHiddenLabels(const std::vector<std::string>& sorted) { return core::join(sorted, "\n"); }

} // namespace ui
