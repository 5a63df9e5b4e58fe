#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/ui/app/AppContext.h"
#include "internal/ui/app/LivePort.h"
#include "internal/ui/app/ScriptDisplayPort.h"
#include "internal/ui/app/ScriptSpeakerFacts.h"
#include "internal/ui/display/ArrivalWindowPolicy.h"
#include "internal/ui/display/BackgroundImageSlot.h"
#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/display/DisplayAdapters.h"
#include "internal/ui/app/DisplayRunPort.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/ProjectionControls.h"
#include "internal/ui/display/ProjectionSwitches.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/display/SubtitleGeometry.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/stream/StreamTextEngine.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "internal/ui/windows/WindowOptions.h"
#include "toolkit/Application.h"

// The audience's side: the display road, the subtitle windows, their
// geometry, look and single window, the projection switches and their
// buttons, and the cue store both roads share, built once from the
// application context and joined to each other. The roads reach it through
// `roadParts()`; it reads the live facts from the joint (`join`), which is
// built after it on what `roadParts()` gives. UI thread.
namespace translate {
class ProtectionLists;
}

namespace ui {

struct DisplayJoinParts {
    toolkit::Application* app = nullptr;
    WindowCtl* ctl = nullptr;
    StringPreferenceStore* prefs = nullptr;
    WindowOpQueue* windowOps = nullptr;
    WindowOpPort* windowOpSink = nullptr;
    StatusLine* status = nullptr;
    DiagLoggerPtr diag;
    AppFontTheme* theme = nullptr;
    // Where the display fonts are looked for.
    FontFolderRoots fontRoots;
    IconLoader* icons = nullptr;
    // Sensitive words and replacement rules, shared with translation.
    const translate::ProtectionLists* protection = nullptr;
    // The control window (the hide-translation pop-up, the geometry's scale).
    toolkit::Window* mainWindow = nullptr;
    // Installs the application's font theme again, so every window lays its
    // text out with the new display font.
    std::function<void()> reinstallFontTheme;
};

// What the two roads are given of the display side.
struct DisplayRoadParts {
    std::shared_ptr<ProjCueStore> cues;
    TranslationDisplayPort* displays = nullptr;
    SubtitleWindowPort* windowSink = nullptr;
    ScriptModePort* script = nullptr;
    DedupeDisplayPartsFn dedupeDisplayParts;
};

class DisplayJoin final : public DisplayRunPort, public ScriptDisplayPort {
public:
    DisplayJoin(AppContext& context, DisplayJoinParts parts);
    ~DisplayJoin();
    DisplayJoin(const DisplayJoin&) = delete;
    DisplayJoin& operator=(const DisplayJoin&) = delete;

    DisplayRoadParts roadParts();
    // The live facts from here on: the joint built on roadParts().
    void join(LivePort& live) { m_live.join(live); }

    // Once the roads exist: the font slots, the speaker window, the style.
    void start();
    // Quit: every subtitle window hidden; the single window saved and hidden.
    void closeSubtitleWindows();
    void hideSingleWindow();

    // DisplayRunPort and ScriptDisplayPort.
    void setSourceWindowTitle() override;
    // ScriptDisplayPort (DisplayScriptMode.cpp).
    bool speakerHidden() const override;
    void setSpeakerHidden(bool hide) override;
    void refreshSpeakerHidden(const std::string& reason) override;
    void applySpeakerWindowRoleAndWait(bool mixed) override;
    void syncLanguageWindowsAndWait() override;
    void redrawLanguage(const std::string& language) override;
    void resyncLanguageWindowsAndWait(const std::string& label) override;
    void clearSourceDisplays() override;

    AudienceDisplayRoad& road() { return *m_road; }
    SubtitleWindows& windows() { return *m_windows; }
    SubtitleGeometry& geometry() { return *m_geometry; }
    SubtitleStyles& styles() { return *m_styles; }
    SingleWindowManager& singleWindow() { return *m_single; }
    ProjectionSwitches& switches() { return *m_switches; }
    ProjectionControls& controls() { return *m_controls; }
    WindowOptions& options() { return *m_options; }
    HideRules& hideRules() { return *m_hide; }
    // Script mode, once it exists (it is built after the display side).
    void joinScriptMode(const ScriptSpeakerFacts* facts) { m_scriptFacts.join(facts); }
    // The speaker window's place while several languages are spoken (its
    // own "__speaker__" place, or a free one) or one (its language window's
    // place). A window operation's body.
    void applySpeakerWindowRole(bool mixed);
    LangStyleOverrides& overrides() { return *m_overrides; }
    // The background image window the look, the windows and the after-login
    // restore reach (null: none); its toolkit window is kept to the end.
    void attachBackgroundImage(BackgroundImageWindow* background);
    WindowOpPort& windowOps() { return *m_parts.windowOpSink; }
    // The status line as the display's parts write it (any thread).
    StatusLine& status() { return m_status; }
    WindowOpQueue* windowOpQueue() { return m_parts.windowOps; }

private:
    class Displays;
    class Styles;
    class GeometryWindows;
    class SingleRows;
    class WindowsHost;
    class LookChanges;
    class OptionsSide;
    class LateOptions;
    // Construction, in the order the parts need each other.
    void buildText();
    void buildRoad();
    void buildLook();
    void buildWindowOptions();
    void buildSingleWindow();
    void buildGeometry();
    void buildWindows();
    void buildSwitches();
    SourceStreamParts streamContext() const;
    // The watchdog's check of the targets (blocks; never the UI thread).
    void checkVisibility(const std::string& reason, const std::vector<VisibilityTarget>& targets);
    struct ScriptOff final : ScriptModePort {
        void resetPreparedTranslation(bool) override { }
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
        void fail(const StatusSource& source, const std::string& text) override;
        void recover(const StatusSource& source) override;
        void write(std::function<void(StatusLine&)> how);
    };

    AppContext& m_context;
    DisplayJoinParts m_parts;
    std::shared_ptr<ProjCueStore> m_cues;
    // The joint's facts, empty until it joins (the display is built first).
    DeferredLivePort m_live;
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
    // Script mode's facts: off and no languages until it joins. Any thread.
    class DeferredScriptFacts final : public ScriptSpeakerFacts {
    public:
        void join(const ScriptSpeakerFacts* facts) { m_facts.store(facts); }
        bool scriptModeOn() const override
        {
            const ScriptSpeakerFacts* f = m_facts.load();
            return f && f->scriptModeOn();
        }
        std::vector<std::string> spokenLanguages() const override
        {
            const ScriptSpeakerFacts* f = m_facts.load();
            return f ? f->spokenLanguages() : std::vector<std::string> {};
        }

    private:
        std::atomic<const ScriptSpeakerFacts*> m_facts { nullptr };
    };
    DeferredScriptFacts m_scriptFacts;
    std::unique_ptr<AudienceDisplayRoad> m_road;
    std::unique_ptr<LangStyleOverrides> m_overrides;
    std::unique_ptr<Displays> m_displayPort;
    std::unique_ptr<LateOptions> m_lateOptions;
    std::unique_ptr<LookChanges> m_lookChanges;
    std::unique_ptr<SubtitleStyles> m_styles;
    std::unique_ptr<Styles> m_stylePort;
    std::unique_ptr<OptionsSide> m_optionsSide;
    std::unique_ptr<WindowOptions> m_options;
    std::unique_ptr<SingleRows> m_singleRows;
    std::unique_ptr<SingleWindowFramePort> m_singleFrame;
    std::unique_ptr<SingleWindowManager> m_single;
    std::unique_ptr<GeometryWindows> m_geometryWindows;
    std::unique_ptr<ToolkitNativeWindows> m_nativeWindows;
    std::unique_ptr<SubtitleGeometry> m_geometry;
    std::unique_ptr<SubtitleGeometryPortAdapter> m_geometryPort;
    std::unique_ptr<WindowsHost> m_windowsHost;
    std::unique_ptr<SubtitleWindows> m_windows;
    std::unique_ptr<TranslationDisplayAdapter> m_displays;
    std::unique_ptr<ArrivalWindowPolicy> m_arrival;
    std::unique_ptr<ProjectionSwitches> m_switches;
    std::unique_ptr<ProjectionControls> m_controls;
    std::shared_ptr<toolkit::Window> m_singleSettings;
    ScriptOff m_script;
    BackgroundImageSlot m_background;
};

} // namespace ui
