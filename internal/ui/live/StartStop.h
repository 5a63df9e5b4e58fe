#pragma once

#include <string>

#include "internal/ui/app/AccountSessionPort.h"
#include "internal/ui/app/DisplayRunPort.h"
#include "internal/ui/live/LiveRunPort.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/translation/LanguageState.h"

// Starting and stopping a live interpretation run over the joint's
// `LiveRunPort`, as the control window's buttons ask for it: the two buttons'
// states, the translation switch, the question "are we translating", the
// reset of the target selection at logout and the clearing of the typed and
// recognised input.
namespace ui {

// The control window as start and stop reach it. UI thread.
class StartStopConsolePort {
public:
    virtual ~StartStopConsolePort() = default;
    virtual void refreshTranslationToggleButton() = 0;
    virtual void refreshSelectedTargetsLabel() = 0;
    // The manual source box emptied.
    virtual void clearSourceEntry() = 0;
    virtual void setStartStopEnabled(bool startEnabled, bool stopEnabled) = 0;
    virtual void setStatus(const std::string& text) = 0;
    virtual void showLightInformation(const std::string& title, const std::string& message) = 0;
    // Why no translator is installed (the provider and the cause); empty:
    // one is.
    virtual std::string translatorUnavailable() = 0;
};

// The three neighbours; each must outlive the object.
struct StartStopParts {
    LiveRunPort* live = nullptr;
    DisplayRunPort* display = nullptr;
    StartStopConsolePort* console = nullptr;
};

class StartStop final : public AccountSessionPort {
public:
    StartStop(LanguageState& languages, StringPreferenceStore* prefs, StartStopParts parts);

    void startTranslation();
    void stopTranslation();
    void updateStartStopButtons();
    bool isTranslating() const;
    void clearSelectedTargetLanguages();
    void clearInputHistory();

    // The session: nothing is taken up at login; at logout the run stops
    // and the operator's targets go.
    void onLogin(const SessionUser&) override { }
    void onLogout() override;

private:
    LanguageState& m_languages;
    StringPreferenceStore* m_prefs;
    LiveRunPort& m_live;
    DisplayRunPort& m_display;
    StartStopConsolePort& m_console;
};

} // namespace ui
