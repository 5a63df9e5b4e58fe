#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/StringPreferences.h"
#include "internal/ui/app/LivePort.h"
#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/display/BackgroundImageSlot.h"
#include "internal/ui/display/DisplayPorts.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/SubtitleWindowsHostPort.h"
#include "internal/ui/runtime/WindowDiagLabel.h"
#include "internal/ui/translation/TranslationSeams.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "internal/ui/windows/VisibilityWatchdog.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/WindowOptions.h"
#include "internal/ui/windows/WindowTasks.h"

namespace toolkit {
class Application;
class Rectangle;
class Window;
}

// The audience's borderless windows: the speaker window and one window per
// selected target language (or, in single-window mode, the single window's
// rows), kept in step with the language selection and the projection switch.
//
// Threads: window operations run on the window-operation worker (or on the
// UI thread); every touch of a window, a display or a widget inside them
// runs on the UI thread through toolkit::runOnMainAndWait, and the window
// maps are guarded by one lock besides. The visibility check blocks, so it
// runs off the UI thread. Windows live until shutdown; closing one hides it.
namespace ui {

class OverlayWindowRoot;

struct SubtitleWindowsParts {
    toolkit::Application* app = nullptr;
    UITaskQueue* queue = nullptr;
    // The displays' clock, frames and text engine.
    SourceStreamParts stream;
    WindowCtl* ctl = nullptr;
    core::Clock* clock = nullptr; // required
    WindowOpPort* windowOps = nullptr;
    AudienceDisplayRoad* road = nullptr;
    HideRules* hide = nullptr;
    const SpeakerLanguage* speaker = nullptr;
    // The joint's facts: the targets (without the speaker language), the
    // selection itself; the request signature is forgotten on a resync.
    LivePort* live = nullptr;
    // Script mode's languages, the visibility check, the projection button
    // and the control window (absent: none).
    SubtitleWindowsHostPort* host = nullptr;
    WindowGeometryPort* geometry = nullptr;
    SubtitleStylePort* styles = nullptr;
    SingleWindowPort* single = nullptr;
    // Absent in tests: the "later" options are not applied.
    WindowOptions* options = nullptr;
    WindowVisibilityTracker* tracker = nullptr;
    WindowDiagLabels* labels = nullptr;
    core::StringPreferenceStore* prefs = nullptr;
    DiagLoggerPtr diag;
    // The background image window (absent: none).
    BackgroundImagePort* background = nullptr;
};

class SubtitleWindows final : public AudienceDisplayTargets, public WindowSet, public SingleWindowRowsPort {
public:
    explicit SubtitleWindows(SubtitleWindowsParts deps);
    ~SubtitleWindows() override;
    SubtitleWindows(const SubtitleWindows&) = delete;
    SubtitleWindows& operator=(const SubtitleWindows&) = delete;

    // UI thread, once at start-up after the styles exist.
    void createSpeakerWindow();

    // --- window operations (worker or UI thread) ---
    void ensureTranslationWindow(const std::string& language);
    void syncLanguageWindows();
    void resyncLanguageWindows();
    void showProjectionWindows(const std::string& reason);
    void syncSingleWindowVisibility();
    void restoreSourceWindowLater();
    void showTranslationWindowOnArrival(const std::string& language);
    // The speaker window's close button (as a window operation): everything
    // hidden, the projection switch saved as off.
    void onSpeakerWindowClose();
    // The speaker window and every language window hidden (or the single
    // window in single-window mode); the projection switch off. With `log`
    // the projection toggle's standard-log lines are written.
    void hideShownWindows(bool log);
    void refreshProjectionButton();
    // The hide-speaker switch changed: the single window is rebuilt in
    // single-window mode; otherwise the speaker window is hidden, or shown
    // again (and watched) while it is wanted.
    void applySpeakerWindowHidden(bool wasHidden, bool hidden);
    void refreshAllSubtitleWindows();
    void setSourceWindowTitle();
    void setSourceWindowTitleLater(bool, bool) { setSourceWindowTitle(); }
    // Keeps the background image window in place across a font change.
    std::optional<WindowBounds> backgroundImageWindowRect();
    void restoreBackgroundImageWindowRect(std::optional<WindowBounds> rect);
    void raiseAfterSaveDialog();

    // --- predicates (any thread) ---
    bool projectionVisible() const { return m_projectionVisible.load(); }
    void setProjectionVisible(bool on) { m_projectionVisible.store(on); }
    bool singleWindowEnabled() const { return m_deps.single && m_deps.single->Enabled(); }
    bool sourceWindowWanted() const;
    bool anySubtitleWindowWanted() const;
    bool languageWindowStillWanted(const std::string& language) const;
    std::string sourceWindowHoverText() const;

    // SingleWindowRowsPort (the single window's rows).
    SourceStreamStyle rowStyle(const std::string& rowKey) const override;
    std::string rowLabel(const std::string& rowKey) const override;
    bool rowHidden(const std::string& rowKey) const override;
    void ensureVisible(SingleWindowSurface& window, const std::string& reason,
        std::shared_ptr<VisibilityWishPort> wish) override;

    // --- the maps (any thread) ---
    std::vector<std::string> displayLanguages() const;
    bool hasDisplay(const std::string& language) const;
    bool hasLanguageWindow(const std::string& language) const;
    bool languageWindowShown(const std::string& language) const;
    void markLanguageWindowShown(const std::string& language);
    std::shared_ptr<toolkit::Window> languageWindow(const std::string& language) const;
    std::shared_ptr<SourceStreamDisplay> languageDisplay(const std::string& language) const;
    std::shared_ptr<toolkit::Rectangle> languageBackground(const std::string& language) const;
    std::shared_ptr<toolkit::Window> speakerToolkitWindow() const { return m_speakerWindow; }
    std::shared_ptr<SourceStreamDisplay> speakerDisplay() const { return m_speakerDisplay; }
    std::shared_ptr<toolkit::Rectangle> speakerBackground() const { return m_speakerBackground; }
    // The key the speaker window's geometry is stored under.
    std::string speakerWindowKey() const;
    void refreshWindowOptions(const std::string& language);

    // AudienceDisplayTargets (UI thread).
    bool showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
        const std::string& live) override;
    bool hasSpeakerDisplay() const override { return m_speakerDisplay != nullptr; }
    void showSpeakerText(const std::string& committed, const std::string& live) override;

    // WindowSet (any thread).
    WindowId speakerWindow() const override { return m_speakerWindow.get(); }
    WindowId backgroundImageWindow() const override;
    std::vector<WindowId> languageWindows() const override;

private:
    struct Language {
        std::shared_ptr<SourceStreamDisplay> display;
        std::shared_ptr<toolkit::Rectangle> background;
        std::shared_ptr<toolkit::Window> window;
        bool shown = false;
    };

    void assertUI() const;
    std::shared_ptr<toolkit::Window> makeWindow(const std::string& title, const std::string& diagLabel,
        const std::shared_ptr<SourceStreamDisplay>& display, const std::shared_ptr<toolkit::Rectangle>& background,
        std::function<std::string()> hoverText);
    // UI thread: the display and background, and outside single-window mode
    // the window. True when a window was made now.
    bool ensureTranslationWindowOnMain(const std::string& language);
    void hideLanguageWindow(const std::string& language);
    void hideWindow(const std::shared_ptr<toolkit::Window>& w);
    void showWindow(const std::shared_ptr<toolkit::Window>& w);
    void reapplyLanguageWindowPlacement(const std::string& language);
    class LanguageWindowWish;
    class SourceWindowWish;
    // What the visibility check asks of a language window and of the
    // speaker window.
    std::shared_ptr<VisibilityWishPort> languageWish(const std::string& language);
    std::shared_ptr<VisibilityWishPort> sourceWish();
    std::vector<std::string> spokenLanguages() const;
    toolkit::Window* mainWindow() const;
    void setBorderless(const std::shared_ptr<toolkit::Window>& w);
    std::string speakerLanguage() const;
    std::vector<std::string> targets() const;
    toolkit::Window* backgroundToolkitWindow() const;
    template<class... Args>
    void diag(core::FormatFor<Args...> format, const Args&... args) const
    {
        diagPrintf(m_deps.diag, format, args...);
    }

    SubtitleWindowsParts m_deps;
    std::atomic<bool> m_projectionVisible { false };

    std::shared_ptr<toolkit::Window> m_speakerWindow;
    std::shared_ptr<SourceStreamDisplay> m_speakerDisplay;
    std::shared_ptr<toolkit::Rectangle> m_speakerBackground;

    mutable std::mutex m_mu;
    std::map<std::string, Language> m_langs;
    std::vector<std::string> m_order;

    WindowTasks m_tasks;
};

// "[a b c]": how the diagnostics lines write a list.
std::string diagList(const std::vector<std::string>& items);

} // namespace ui
