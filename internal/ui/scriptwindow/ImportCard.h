#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/speechscript/Script.h"
#include "internal/ui/scriptwindow/ImportState.h"
#include "internal/ui/scriptwindow/ScriptWindowParts.h"
#include "toolkit/Container.h"
#include "toolkit/Window.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/PopUp.h"

// The modal card on which the operator confirms the spoken and the target
// languages of a script before it takes effect (import, append, language
// settings), with the optional check against the customer's manuscript.
//
// UI thread. The caller keeps the returned card while it may be shown;
// every handler and the manuscript check's result hold it weakly, so a
// result that arrives after the card is gone is dropped.
namespace ui {

class SpeechScriptManager;

// A grid of check boxes, 4 columns, one per option, ticked where the option
// names a language of `selected`. The ticks are set before the handler is
// attached, so building fires nothing. `onToggle` (language, ticked) says
// whether the change stands; a refused change is set back without asking
// again.
std::shared_ptr<toolkit::Container> newLanguageChecks(const std::vector<std::string>& options,
    const std::vector<std::string>& selected, std::function<bool(const std::string&, bool)> onToggle);

// The card's confirm: the script to use (relabelled to the expected
// languages on import and append), the spoken languages and the note of
// the manuscript check ("" without one).
using ImportConfirmed
    = std::function<void(speechscript::Script script, std::vector<std::string> spoken, std::string note)>;

class SpeechScriptImportCard : public std::enable_shared_from_this<SpeechScriptImportCard> {
public:
    static constexpr float Width = 640;

    SpeechScriptImportCard(std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts,
        speechscript::Script script, SpeechScriptImportMode mode, ScriptFilePicker pickFile, ImportConfirmed onConfirm);
    SpeechScriptImportCard(const SpeechScriptImportCard&) = delete;
    SpeechScriptImportCard& operator=(const SpeechScriptImportCard&) = delete;

    const SpeechScriptImportState& state() const { return *m_state; }
    const std::string& verifyNote() const { return m_note; }
    const std::shared_ptr<toolkit::PopUp>& popup() const { return m_popup; }
    void confirmImport();

private:
    friend std::shared_ptr<SpeechScriptImportCard> showSpeechScriptImportDialog(toolkit::Window&,
        std::shared_ptr<SpeechScriptManager>, ScriptWindowParts, speechscript::Script, SpeechScriptImportMode,
        ScriptFilePicker, ImportConfirmed);

    void build(toolkit::Window& window);
    std::shared_ptr<toolkit::Container> targetChecks();
    void rebuildTargetChecks();
    bool onSpokenToggled(const std::string& lang, bool ticked);
    bool onTargetToggled(const std::string& lang, bool ticked);
    void refreshImportSummary();
    void startVerification(const std::string& path);
    void finishVerification(bool ok, const std::string& note);
    void refit();

    std::shared_ptr<SpeechScriptManager> m_manager;
    ScriptWindowParts m_parts;
    speechscript::Script m_script;
    SpeechScriptImportMode m_mode;
    ScriptFilePicker m_pickFile;
    ImportConfirmed m_onConfirm;

    std::unique_ptr<SpeechScriptImportState> m_state;
    std::string m_note;

    std::shared_ptr<toolkit::Container> m_targetHolder;
    std::shared_ptr<toolkit::Label> m_warning;
    std::shared_ptr<toolkit::Label> m_summary;
    std::shared_ptr<toolkit::Button> m_verifyButton;
    std::shared_ptr<toolkit::Label> m_verifyLine;
    std::shared_ptr<toolkit::PopUp> m_popup;
};

// Builds the card over `window` and shows it. `pickFile` may be empty (no
// manuscript check); the window passes none for the language settings.
std::shared_ptr<SpeechScriptImportCard> showSpeechScriptImportDialog(toolkit::Window& window,
    std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts, speechscript::Script script,
    SpeechScriptImportMode mode, ScriptFilePicker pickFile, ImportConfirmed onConfirm);

} // namespace ui
