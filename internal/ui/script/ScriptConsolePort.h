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
    // The status line shows `text` and holds it against routine progress.
    virtual void holdStatus(const std::string& text) = 0;
    // A save that failed: it stands on the status line, back after every
    // other answer, until it is let go.
    virtual void holdUntilReleased(const std::string& text) = 0;
    virtual void releaseStatus(const std::string& text) = 0;
};

} // namespace ui
