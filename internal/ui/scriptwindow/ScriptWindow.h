#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "internal/ui/scriptwindow/ImportCard.h"
#include "internal/ui/scriptwindow/ScriptFileChooser.h"
#include "internal/ui/scriptwindow/ScriptUnitPane.h"
#include "internal/ui/scriptwindow/ScriptWindowParts.h"
#include "toolkit/Application.h"
#include "toolkit/Container.h"
#include "toolkit/Window.h"
#include "toolkit/dialogs/FileDialog.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"
#include "toolkit/widget/PopUp.h"
#include "toolkit/widget/ProgressBar.h"

// The window "讲稿模式": the operator's desk for script mode. It shows what
// the manager holds and acts only through it; of its own it keeps the
// selected row (in its unit pane, ScriptUnitPane). UI thread.
//
// Background work (the native file dialog, reading a file, appending,
// analysing) runs as named tasks on the context's runner and comes back
// through the manager's queue; a result that arrives after the window
// closed is dropped.
namespace ui {

class SpeechScriptManager;

// Receives the window's refresh while the window is open and an empty
// function once it closed.
using ScriptWindowRegister = std::function<void(std::function<void()> refresh)>;

class SpeechScriptWindow : public std::enable_shared_from_this<SpeechScriptWindow> {
public:
    static constexpr float Width = 860;
    static constexpr float Height = 900;
    static constexpr float ClearCardWidth = 520;
    static constexpr float FileDialogWidth = 780;
    static constexpr float FileDialogHeight = 540;

    SpeechScriptWindow(std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts,
        ScriptWindowRegister reg);
    SpeechScriptWindow(const SpeechScriptWindow&) = delete;
    SpeechScriptWindow& operator=(const SpeechScriptWindow&) = delete;

    // Empty once the window closed.
    std::shared_ptr<toolkit::Window> window() const { return m_window.lock(); }
    // Requested when the window closes: what only the window would take
    // (the reading of a file for it) stops then.
    std::stop_source closing() const { return m_closing; }

    void refreshScriptWindow();
    void showScriptMessage(const std::string& text);
    void clearUnitSelection();
    void postScriptWindowTask(std::function<void()> task);
    // Choosing and reading script files.
    ScriptFileChooser& files() { return *m_files; }

    std::int64_t selectedUnit() const { return m_units->selected(); }
    const std::string& message() const { return m_messageText; }
    const std::shared_ptr<toolkit::List>& list() const { return m_units->list(); }
    const std::shared_ptr<toolkit::Label>& detail() const { return m_units->detail(); }
    const std::shared_ptr<toolkit::ProgressBar>& progressBar() const { return m_progress; }
    const std::shared_ptr<toolkit::Button>& stopButton() const { return m_stop; }
    const std::shared_ptr<SpeechScriptImportCard>& importCard() const { return m_card; }
    const std::shared_ptr<toolkit::PopUp>& clearCard() const { return m_clearCard; }
    // The toolkit's own file dialog opened last, while it is shown.
    std::shared_ptr<toolkit::FileDialog> fileDialog() const { return m_files->dialog(); }
    // The row of toggles' cell count (four or five).
    int toggleCells() const { return m_toggleCells; }

private:
    friend std::shared_ptr<SpeechScriptWindow> createSpeechScriptWindow(toolkit::Application&,
        std::shared_ptr<SpeechScriptManager>, ScriptWindowParts, ScriptWindowRegister);

    void build(toolkit::Application& app);
    std::shared_ptr<toolkit::Container> buildToggleRow();
    std::shared_ptr<toolkit::Container> buildPushRow();
    void refreshProgress();

    void importScript();
    void appendScript();
    void appendStep(std::string path, std::optional<speechscript::Script> script, core::Error parseError,
        std::vector<std::string> spoken, std::string note);
    void analyzeScript();
    void exportTemplate();
    void clearScript();
    void languageSettings();
    void pushSelected();
    void trackFromSelected();
    void editSelected();
    void pushNext();

    std::shared_ptr<SpeechScriptManager> m_manager;
    ScriptWindowParts m_parts;
    ScriptWindowRegister m_register;
    std::weak_ptr<toolkit::Window> m_window;
    std::stop_source m_closing;

    std::string m_messageText;
    int m_toggleCells = 0;

    std::shared_ptr<toolkit::Label> m_scriptLine;
    std::shared_ptr<toolkit::Button> m_enabledToggle, m_strictToggle, m_hideToggle;
    std::shared_ptr<toolkit::Label> m_status;
    std::shared_ptr<toolkit::ProgressBar> m_progress;
    std::shared_ptr<toolkit::Button> m_stop;
    std::shared_ptr<toolkit::Container> m_progressRow;
    std::shared_ptr<toolkit::Label> m_message;
    std::shared_ptr<ScriptUnitPane> m_units;
    std::shared_ptr<SpeechScriptImportCard> m_card;
    std::shared_ptr<toolkit::PopUp> m_clearCard;
    std::unique_ptr<ScriptFileChooser> m_files;
};

// Posts `task` to the UI thread for the window, which is reached there
// only: a background task never holds the window, so the window and its
// widgets always go on the UI thread.
void postToScriptWindow(const SpeechScriptManager& manager, std::weak_ptr<SpeechScriptWindow> window,
    std::function<void(SpeechScriptWindow&)> task);
// Runs the window's background work as a named job of script mode on the
// context's runner, or at once without one: script mode's shutdown requests
// its stop token and waits for it, so nothing it reaches goes first.
void runScriptWindowWork(const ScriptWindowParts& parts, SpeechScriptManager& manager, std::string_view name,
    std::function<void(std::stop_token)> work);

// Builds the window (860 by 900, not yet shown), hands its refresh to `reg`
// and fills it once. The returned object lives as long as the window.
std::shared_ptr<SpeechScriptWindow> createSpeechScriptWindow(toolkit::Application& app,
    std::shared_ptr<SpeechScriptManager> manager, ScriptWindowParts parts, ScriptWindowRegister reg);

} // namespace ui
