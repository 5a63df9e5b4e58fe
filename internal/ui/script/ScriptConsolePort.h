#pragma once

#include <set>
#include <string>

// The control window as script mode reaches it; the shell offers it. UI
// thread.
namespace ui {

class ScriptConsolePort {
public:
    virtual ~ScriptConsolePort() = default;
    // The speaker-language drop-down's choice; its handler runs the change.
    virtual void selectSpeakerLanguage(const std::string& label) = 0;
    virtual void selectTargetLanguages(const std::set<std::string>& labels) = 0;
    // The texts that name the languages: the targets' summary, voice output.
    virtual void refreshLanguageTexts() = 0;
    // The hot words and scene context the engines get, built again (the
    // script's terms are among them).
    virtual void refreshRecognitionTerms() = 0;
    // The script window, when open, shows the manager anew.
    virtual void refreshScriptWindow() = 0;
    // The state file on the status line: why the saved state did not come
    // back as it was, or why a save failed; it holds until a save succeeds.
    virtual void failState(const std::string& text) = 0;
    virtual void stateRecovered() = 0;
};

} // namespace ui
