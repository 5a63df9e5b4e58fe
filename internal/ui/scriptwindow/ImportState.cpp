/*
 * Keeps the ticks of an import card consistent while the operator changes them. A spoken tick can
 * change the speaker language, which decides the targets on offer, which in turn filter the ticked
 * targets. rebuildTargets runs that chain at construction and after a spoken change that affects
 * it.
 */
#include "internal/ui/scriptwindow/ImportState.h"

#include <algorithm>
#include <utility>

#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

// The ticks are copied from m_choice, not from the parameter, which has been moved from by then.
// This relies on m_choice being declared before them.
SpeechScriptImportState::SpeechScriptImportState(SpeechScriptImportChoice choice, std::string source)
    : m_choice(std::move(choice))
    , m_source(std::move(source))
    , m_spoken(m_choice.spoken)
    , m_targets(m_choice.targets)
{
    rebuildTargets();
}

// The options must be renewed first, since the ticks are then cut down to them and put in their
// order.
void SpeechScriptImportState::rebuildTargets()
{
    m_options = importTargetOptions(m_choice.targetOptions, m_spoken, newSource());
    m_targets = orderedLike(m_options, m_targets);
}

bool SpeechScriptImportState::onSpokenToggled(std::string_view lang, bool ticked)
{
    // Both values are derived from m_spoken, so they must be read before it changes.
    const auto oldSource = newSource();
    const bool oldSeveral = m_spoken.size() > 1;
    if (ticked) {
        auto wanted = m_spoken;
        wanted.emplace_back(lang);
        // Option order matters beyond looks: when the source is not spoken, the first entry
        // becomes the speaker language.
        m_spoken = orderedLike(m_choice.spokenOptions, wanted);
    } else {
        m_spoken = withoutLanguage(m_spoken, lang);
    }
    const auto source = newSource();
    const bool changed = !translate::sameLanguage(oldSource, source);
    const bool heldAsTarget = std::ranges::any_of(
        m_targets, [&](const std::string& t) { return translate::sameLanguage(t, oldSource); });
    // Unticking Chinese in {Chinese, English} with source Chinese makes English the speaker
    // language, and Chinese is kept as a target instead of disappearing. This must precede
    // rebuildTargets, which sorts it in.
    if (changed && m_spoken.size() <= 1 && !heldAsTarget && !core::trimSpace(oldSource).empty())
        m_targets.push_back(oldSource);
    // Going from {Chinese} to {Chinese, English} leaves the speaker language alone, yet Chinese
    // becomes a possible target, so the count matters too.
    if (changed || oldSeveral != (m_spoken.size() > 1)) {
        rebuildTargets();
        return true;
    }
    return false;
}

void SpeechScriptImportState::onTargetToggled(std::string_view lang, bool ticked)
{
    if (ticked) {
        auto wanted = m_targets;
        wanted.emplace_back(lang);
        m_targets = orderedLike(m_options, wanted);
    } else {
        m_targets = withoutLanguage(m_targets, lang);
    }
}

std::vector<std::string> SpeechScriptImportState::windows() const
{
    if (m_spoken.size() >= 2)
        return m_targets;
    return {};
}

} // namespace ui
