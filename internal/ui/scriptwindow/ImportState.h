#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/scriptwindow/ImportLanguages.h"

// What an open import card holds besides its controls: the ticked spoken
// and target languages, the targets on offer, and the speaker language the
// main window had when the card opened. The card only shows this state and
// forwards the operator's ticks to it. UI thread (plain value).
namespace ui {

class SpeechScriptImportState {
public:
    SpeechScriptImportState(SpeechScriptImportChoice choice, std::string source);

    const std::vector<std::string>& spokenOptions() const { return m_choice.spokenOptions; }
    const std::vector<std::string>& spoken() const { return m_spoken; }
    const std::vector<std::string>& targets() const { return m_targets; }
    // The targets the target grid offers now.
    const std::vector<std::string>& targetOptions() const { return m_options; }
    const std::string& source() const { return m_source; }
    // The speaker language after confirming.
    std::string newSource() const { return importSourceLanguage(m_spoken, m_source); }

    // A spoken box changed. True when the target grid must be rebuilt (the
    // offered targets or their ticks changed with the speaker language).
    bool onSpokenToggled(std::string_view lang, bool ticked);
    void onTargetToggled(std::string_view lang, bool ticked);

    // The window languages confirm hands the manager: the targets while the
    // speaker speaks several languages, otherwise none.
    std::vector<std::string> windows() const;
    // The targets the main window gets: without its new speaker language.
    std::vector<std::string> appliedTargets() const { return withoutLanguage(m_targets, newSource()); }

private:
    void rebuildTargets();

    SpeechScriptImportChoice m_choice;
    std::string m_source;
    std::vector<std::string> m_spoken;
    std::vector<std::string> m_targets;
    std::vector<std::string> m_options;
};

} // namespace ui
