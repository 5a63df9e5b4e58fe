#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "internal/core/StringPreferences.h"
#include "internal/ui/app/LivePort.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/runtime/StatusLine.h"

// The operator's switches over the subtitle windows: the projection toggle,
// single-window mode, hiding the speaker window or chosen translation
// windows, the clear-screen button and the restore after a login. Every
// switch that shows or hides windows does it in a window operation.
//
// Threads: the entry points run on the UI thread (taps) except
// restoreProjectionAfterLogin (the login's task); the operations they post
// run on the window-operation worker.
namespace ui {

// The buttons that show the switches' states, as the controls offer them.
// UI thread.
class ProjectionButtonsPort {
public:
    virtual ~ProjectionButtonsPort() = default;
    virtual void refreshSingleWindowModeButton() = 0;
    virtual void refreshHideTranslationButton() = 0;
};

struct ProjectionSwitchesParts {
    SubtitleWindows* windows = nullptr;
    HideRules* hide = nullptr;
    SingleWindowPort* single = nullptr;
    WindowOpPort* windowOps = nullptr;
    core::StringPreferenceStore* prefs = nullptr;
    DiagLoggerPtr diag;
    StatusLine* status = nullptr;
    // The live facts: the speaker language's targets, and what the
    // clear-screen button empties besides the speaker display (the source
    // box and the live text of both roads). Absent: no targets, nothing to
    // empty.
    LivePort* live = nullptr;
    // The background image window, shown again or unmarked after a login
    // (absent: none).
    BackgroundImagePort* background = nullptr;
    // Applies every window's options (absent: nothing to apply).
    AllWindowOptionsPort* windowOptions = nullptr;
};

class ProjectionSwitches {
public:
    // Reads the saved-visible flag ("ui.proj_window_visible") once.
    explicit ProjectionSwitches(ProjectionSwitchesParts deps);

    // The buttons that show these states follow them (the controls attach
    // themselves once; null: none).
    void setButtons(ProjectionButtonsPort* buttons);

    void toggleProjectionWindows();
    void toggleSingleWindowMode();
    void setSourceWindowHidden(bool hide);
    void refreshSpeakerHidden(const std::string& reason, bool force);
    void setTranslationWindowHidden(const std::string& label, bool hide);
    void clearScreen();
    void restoreProjectionAfterLogin();

    // Captions.
    bool singleWindowModeOn() const { return m_deps.single && m_deps.single->Enabled(); }
    int hiddenTranslationCount() const;
    std::string hideTranslationCaption() const;

    // The speaker language's targets, from the joint (none before it joins).
    std::vector<std::string> targets() const;

private:
    template<class... Args>
    void diag(core::FormatFor<Args...> format, const Args&... args) const
    {
        diagPrintf(m_deps.diag, format, args...);
    }

    ProjectionSwitchesParts m_deps;
    ProjectionButtonsPort* m_buttons = nullptr;
    std::atomic<bool> m_savedVisible { false };
    std::atomic<bool> m_speakerHidden { false };
};

} // namespace ui
