#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/display/DisplayAdapters.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/ProjectionControls.h"
#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/display/SubtitleGeometry.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/live/AppContext.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/stream/StreamTextEngine.h"
#include "internal/ui/translation/ArrivalWindowPolicy.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "internal/ui/windows/WindowOptions.h"
#include "toolkit/Application.h"

// The audience's side of the shell: the display road, the subtitle windows,
// their geometry, look and single window, the projection switches and their
// buttons, built once and joined to each other. The roads reach it through
// `displays()` (translation) and `recognizedTextHooks()` (recognition); the
// languages and the clear-screen steps are read late, through the hooks,
// because the roads are built after it. UI thread.
namespace translate {
class ProtectionLists;
}

namespace ui {

struct DisplayJoinParts {
    AppContext* context = nullptr;
    toolkit::Application* app = nullptr;
    WindowCtl* ctl = nullptr;
    StringPreferenceStore* prefs = nullptr;
    WindowOpQueue* windowOps = nullptr;
    WindowOpSink* windowOpSink = nullptr;
    std::shared_ptr<ProjCueStore> cues;
    StatusLine* status = nullptr;
    DiagLoggerPtr diag;
    DisplayMode mode = DisplayMode::Projection;
    AppFontTheme* theme = nullptr;
    // Where the display fonts are looked for.
    FontFolderRoots fontRoots;
    IconLoader* icons = nullptr;
    // Sensitive words and replacement rules, shared with translation.
    const translate::ProtectionLists* protection = nullptr;
    // The control window (the hide-translation pop-up, the geometry's scale).
    std::function<toolkit::Window*()> mainWindow;
    // Read once the roads exist.
    std::function<std::string()> speakerLanguage;
    std::function<std::vector<std::string>()> targets;
    std::function<std::vector<std::string>()> selectedTargets;
    std::function<void()> forgetRequestSignature;
    std::function<std::uint64_t()> latestUtteranceID;
    std::function<std::string()> sourceHistory;
    std::function<std::string()> sourceLive;
    std::function<void(const std::string&)> writeSourceBox;
    // The clear-screen steps of the roads.
    std::function<void()> clearSourceBox;
    std::function<void()> forceClearTranslation;
    std::function<void()> clearRecognizedText;
    std::function<void()> clearLastAppliedASRText;
    std::function<void()> resetASRLiveState;
    std::function<void(DisplayMode)> applyDisplayModeProfile;
    // Installs the application's font theme again, so every window lays its
    // text out with the new display font.
    std::function<void()> reinstallFontTheme;
};

class ControlWindow;

class DisplayJoin {
public:
    explicit DisplayJoin(DisplayJoinParts parts);
    ~DisplayJoin();
    DisplayJoin(const DisplayJoin&) = delete;
    DisplayJoin& operator=(const DisplayJoin&) = delete;

    // What translation is given.
    TranslationDisplaySide* displays() { return m_displays.get(); }
    SubtitleWindowSink* windowSink() { return m_arrival.get(); }
    ScriptModeSide* script() { return &m_script; }
    // What recognition's text hooks are given.
    RecognizedTextDisplayHooks recognizedTextHooks() { return recognizedTextDisplayHooks(*m_road); }

    // Once the roads exist: the font slots, the speaker window, the style.
    void start();
    // The display page's controls into the control window's cells (before
    // it is assembled), with their behaviour.
    void placeControls(ControlWindow& console);
    // Quit: every subtitle window hidden; the single window saved and hidden.
    void closeSubtitleWindows();
    void hideSingleWindow();

    AudienceDisplayRoad& road() { return *m_road; }
    SubtitleWindows& windows() { return *m_windows; }
    SubtitleGeometry& geometry() { return *m_geometry; }
    SubtitleStyles& styles() { return *m_styles; }
    SingleWindowManager& singleWindow() { return *m_single; }
    ProjectionSwitches& switches() { return *m_switches; }
    ProjectionControls& controls() { return *m_controls; }
    WindowOptions& options() { return *m_options; }
    HideRules& hideRules() { return *m_hide; }
    LangStyleOverrides& overrides() { return *m_overrides; }
    // The background image window the look, the windows and the after-login
    // restore reach (null: none); its toolkit window is kept to the end.
    void attachBackgroundImage(BackgroundImageWindow* background);
    WindowOpSink& windowOps() { return *m_parts.windowOpSink; }
    WindowOpQueue* windowOpQueue() { return m_parts.windowOps; }

private:
    class Displays;
    class Styles;
    struct ScriptOff final : ScriptModeSide {
        void resetPreparedTranslation(bool) override { }
    };
    struct Speaker final : SpeakerLanguage {
        std::function<std::string()> fn;
        std::string speakerLanguage() const override { return fn ? fn() : std::string(); }
    };

    // The window options are made before the windows they reach, and their
    // background tasks may outlive them: the windows are detached under the
    // lock before they go.
    class Windows final : public WindowSet {
    public:
        void attach(const SubtitleWindows* w)
        {
            std::lock_guard lk(m_mu);
            m_w = w;
        }
        WindowId speakerWindow() const override
        {
            std::lock_guard lk(m_mu);
            return m_w ? m_w->speakerWindow() : nullptr;
        }
        WindowId backgroundImageWindow() const override
        {
            std::lock_guard lk(m_mu);
            return m_w ? m_w->backgroundImageWindow() : nullptr;
        }
        std::vector<WindowId> languageWindows() const override
        {
            std::lock_guard lk(m_mu);
            return m_w ? m_w->languageWindows() : std::vector<WindowId> {};
        }

    private:
        mutable std::mutex m_mu;
        const SubtitleWindows* m_w = nullptr;
    };

    // The status line as the display parts reach it: their window
    // operations report from the worker, the line changes on the UI thread.
    struct Status final : StatusLine {
        StatusLine* line = nullptr;
        UITaskQueue* queue = nullptr;
        void setStatusText(const std::string& text) override;
    };

    DisplayJoinParts m_parts;
    Speaker m_speaker;
    Status m_status;
    Windows m_windowSet;
    std::unique_ptr<OverlayTextEngine> m_overlay;
    std::unique_ptr<OverlayStreamTextEngine> m_textEngine;
    std::unique_ptr<ToolkitStreamFrames> m_frames;
    // The subtitle windows outlive every part below: their late tasks
    // (geometry retries, window options) still name them until those stop.
    std::vector<std::shared_ptr<toolkit::Window>> m_keepWindows;
    WindowVisibilityTracker m_tracker;
    std::unique_ptr<HideRules> m_hide;
    std::unique_ptr<AudienceDisplayRoad> m_road;
    std::unique_ptr<LangStyleOverrides> m_overrides;
    std::unique_ptr<Displays> m_displayPort;
    std::unique_ptr<SubtitleStyles> m_styles;
    std::unique_ptr<Styles> m_stylePort;
    std::unique_ptr<WindowOptions> m_options;
    std::unique_ptr<SingleWindowManager> m_single;
    std::unique_ptr<SubtitleGeometry> m_geometry;
    std::unique_ptr<SubtitleGeometryPortAdapter> m_geometryPort;
    std::unique_ptr<SubtitleWindows> m_windows;
    std::unique_ptr<TranslationDisplayAdapter> m_displays;
    std::unique_ptr<ArrivalWindowPolicy> m_arrival;
    std::unique_ptr<ProjectionSwitches> m_switches;
    std::unique_ptr<ProjectionControls> m_controls;
    std::shared_ptr<toolkit::Window> m_singleSettings;
    ScriptOff m_script;
    std::atomic<BackgroundImageWindow*> m_background { nullptr };
};

} // namespace ui
