#pragma once

#include <functional>
#include <string>

#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/translation/LanguageState.h"

// Starting and stopping a live interpretation run from the control window:
// the two buttons and their states, the translation switch, the question
// "are we translating", the reset of the target selection at logout and the
// clearing of the typed and recognised input.
namespace ui {

// What the operations reach; every hook runs on the UI thread and may be
// absent (a hook not built yet is skipped, as a button not made yet is).
struct StartStopHooks {
    // Recognition (its control).
    std::function<bool()> asrRunning;
    std::function<void()> startASR;
    std::function<void()> stopASR;
    std::function<void(bool restart)> restartASR;
    std::function<void()> resetASRLiveState;
    // Forgets the last interim, so the same text shows again.
    std::function<void()> clearLastInterim;
    // The count of interim characters already committed goes back to 0.
    std::function<void()> resetCommittedInterimLength;

    // Translation.
    std::function<void()> refreshTranslationToggleButton;
    std::function<void()> debounceTranslation;
    std::function<void()> refreshSelectedTargetsLabel;
    std::function<void()> forceClearTranslation;
    std::function<void()> clearRecognizedText;

    // Windows.
    std::function<void()> setSourceWindowTitle;
    // The language-window sync plus the reset of the last request's
    // signature, run on the window-operation worker; returns once it ran.
    std::function<void(const std::string& label)> runWindowOpAndWait;
    // The manual source box, the speaker window's stream and the single
    // window's source row.
    std::function<void()> clearSourceEntry;
    std::function<void()> clearSourceDisplays;

    // The control window.
    std::function<void(bool startEnabled, bool stopEnabled)> setStartStopEnabled;
    std::function<void(const std::string&)> setStatus;
    std::function<void(const std::string& title, const std::string& message)> showLightInformation;
    // Why no translator is installed (the provider and the cause); empty:
    // one is.
    std::function<std::string()> translatorUnavailable;
};

class StartStop {
public:
    StartStop(LanguageState& languages, StringPreferenceStore* prefs, StartStopHooks hooks);

    void startTranslation();
    void stopTranslation();
    void updateStartStopButtons();
    bool isTranslating() const;
    void clearSelectedTargetLanguages();
    void clearInputHistory();

    // Later start-up steps fill hooks built after this object.
    StartStopHooks& hooks() { return m_hooks; }

private:
    bool running() const { return m_hooks.asrRunning && m_hooks.asrRunning(); }

    LanguageState& m_languages;
    StringPreferenceStore* m_prefs;
    StartStopHooks m_hooks;
};

} // namespace ui
