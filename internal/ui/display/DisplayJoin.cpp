/*
 * Builds the display side in a fixed order and wires its parts together. Several parts need one
 * another, so small port classes keep a reference to DisplayJoin and look the member up at call
 * time; a constructor may store such a port but must not call through it before its target is
 * built. Styles flow from SubtitleStyles through Displays into the windows, and the windows ask
 * for their looks back through Styles. Construction, start and destruction belong to the main
 * thread. The destructor stops the tasks, closes the windows and then cuts the links to them.
 */
#include "internal/ui/display/DisplayJoin.h"
#include "internal/ui/display/DisplayJoinHosts.h"

#include "internal/ui/display/BackgroundImageSlot.h"
#include "internal/ui/display/SingleWindowSettings.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/windows/VisibilityWatchdog.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/Window.h"

namespace ui {

namespace {

// Gives the height that fits the display's visible lines, or none without a display. A line count
// below one is taken as one. With a line height of 40, two lines and a padding of 6 the result is
// 40 * 2 + 2 + 2 * 6 = 94.
std::optional<float> displayHeight(const std::shared_ptr<SourceStreamDisplay>& d)
{
    if (!d)
        return std::nullopt;
    const SourceStreamStyle s = d->GetStyle();
    return d->lineHeight() * static_cast<float>(std::max(1, s.visibleLines)) + 2 + 2 * s.padding;
}

// The look's colour for a background rectangle: the colour key while the
// windows are see-through.
toolkit::Color backgroundFill(const SubtitleStyles& styles, const SourceStreamStyle& style)
{
    if (styles.windowTransparencyOn())
        return SubtitleColourKey;
    return style.backgroundColor;
}

} // namespace

// Without a status line the write is dropped. On the main thread it runs at once, elsewhere it is
// queued, so a main-thread write can overtake an earlier one still waiting. The queued call holds
// the StatusLine pointer and not this object, so the status line must live until the queue has run
// it.
void DisplayJoin::Status::write(std::function<void(StatusLine&)> how)
{
    if (!line)
        return;
    if (toolkit::isMainThread()) {
        how(*line);
        return;
    }
    queue->enqueueUI("display_status", [l = line, how = std::move(how)] { how(*l); });
}

void DisplayJoin::Status::setStatusText(const std::string& text)
{
    // The text is captured by value because the write may run after the caller's string is gone.
    write([text](StatusLine& l) { l.setStatusText(text); });
}

void DisplayJoin::Status::fail(const StatusSource& source, const std::string& text)
{
    write([source, text](StatusLine& l) { l.fail(source, text); });
}

void DisplayJoin::Status::recover(const StatusSource& source)
{
    write([source](StatusLine& l) { l.recover(source); });
}

// The subtitle windows as the look reaches them.
class DisplayJoin::Displays final : public SubtitleDisplaysPort {
public:
    explicit Displays(DisplayJoin& j)
        : m_j(j)
    {
    }
    std::string speakerLanguage() const override
    {
        return m_j.m_live.speakerLanguage();
    }
    std::vector<std::string> displayLanguages() const override { return w().displayLanguages(); }
    // Without a speaker display nothing is touched, not even the background. The background
    // rectangle is optional and gets its colour from backgroundFill, so it follows the
    // transparency setting and not just the style.
    void styleSpeaker(const SourceStreamStyle& style) override
    {
        auto d = w().speakerDisplay();
        if (!d)
            return;
        d->SetStyle(style);
        if (auto bg = w().speakerBackground()) {
            bg->fillColor = backgroundFill(*m_j.m_styles, style);
            bg->refresh();
        }
        d->refresh();
    }
    void styleLanguage(const std::string& language, const SourceStreamStyle& style) override
    {
        auto d = w().languageDisplay(language);
        if (!d)
            return;
        d->SetStyle(style);
        if (auto bg = w().languageBackground(language)) {
            bg->fillColor = backgroundFill(*m_j.m_styles, style);
            bg->refresh();
        }
        d->refresh();
    }
    // The null test matters because this port is handed to the look before the single window is
    // built.
    void refreshSingleWindowStyles() override
    {
        if (m_j.m_single && m_j.m_single->Enabled())
            m_j.m_single->RefreshStyles();
    }
    // A window never shown has no native size to fit yet (its first show
    // fits it); asking for its line height now would load its fonts on
    // the window-operation worker for nothing.
    void fitSpeakerWindowHeight() override
    {
        if (auto win = w().speakerToolkitWindow(); win && win->nativeReady())
            m_j.m_geometry->fitWindowHeight(win.get());
    }
    void fitLanguageWindowHeight(const std::string& language) override
    {
        if (auto win = w().languageWindow(language); win && win->nativeReady())
            m_j.m_geometry->fitWindowHeight(win.get());
    }
    WindowId speakerWindow() const override { return w().speakerWindow(); }
    WindowId languageWindow(const std::string& language) const override
    {
        return windowId(w().languageWindow(language).get());
    }
    std::optional<float> speakerDisplayHeight() const override { return displayHeight(w().speakerDisplay()); }
    std::optional<float> languageDisplayHeight(const std::string& language) const override
    {
        return displayHeight(w().languageDisplay(language));
    }
    void clearSpeakerDisplay() override
    {
        if (auto d = w().speakerDisplay())
            d->SetStreaming("", "");
    }
    void clearSingleWindowSource() override
    {
        if (m_j.m_single)
            m_j.m_single->ClearSource();
    }
    // The road's stored translation is cleared first and even when the language has no display;
    // otherwise a later update from the road could bring the old text back.
    void clearLanguageDisplay(const std::string& language) override
    {
        m_j.m_road->clearProjectionTranslation(language);
        if (auto d = w().languageDisplay(language))
            d->SetStreaming("", "");
    }
    void updateSourceDisplay() override { m_j.m_road->updateSourceDisplay(); }
    void redrawLanguageDisplay(const std::string& language) override
    {
        if (auto d = w().languageDisplay(language))
            d->refresh();
    }
    void refreshAllSubtitleWindows() override { w().refreshAllSubtitleWindows(); }

private:
    // Looked up on each call because this port is made in buildLook, before buildWindows creates
    // the windows. There is no null test, so nothing may reach the windows through it earlier.
    SubtitleWindows& w() const { return *m_j.m_windows; }

    DisplayJoin& m_j;
};

// The look as the windows ask it.
class DisplayJoin::Styles final : public SubtitleStylePort {
public:
    explicit Styles(SubtitleStyles& s)
        : m_s(s)
    {
    }
    SourceStreamStyle baseSubtitleStyle() const override { return m_s.baseSubtitleStyle(); }
    SourceStreamStyle subtitleStyleForLanguage(const std::string& language, const SourceStreamStyle& base) const override
    {
        return m_s.subtitleStyleForLanguage(language, base);
    }
    RGBA projectionBackgroundColor() const override { return m_s.projectionBackgroundColor(); }
    bool windowTransparencyOn() const override { return m_s.windowTransparencyOn(); }
    void applySubtitleStyle() override { m_s.applySubtitleStyle(); }

private:
    SubtitleStyles& m_s;
};

// Hands out plain pointers to the clock, the frames and the text engine, so buildText must have
// run and those objects must outlive every display made with them. The diagnostics function stays
// empty when logging is off; otherwise it owns its own copy of the logger.
SourceStreamParts DisplayJoin::streamContext() const
{
    StreamDiagFn diag;
    if (m_parts.diag)
        diag = [logger = m_parts.diag](std::string_view line) { diagPrintf(logger, "%s", line); };
    return SourceStreamParts { &m_context.clock(), m_frames.get(), m_textEngine.get(), std::move(diag) };
}

// The theme is wrapped in a shared pointer that has no owner: it points at the theme but counts
// nothing and never deletes it.
void DisplayJoin::buildText()
{
    m_overlay = std::make_unique<OverlayTextEngine>(m_parts.app->fonts(), m_parts.fontRoots, m_context.clock());
    // A subtitle style without a font file of its own draws with the theme's
    // display font; without the theme such a line has no font and stays
    // blank. The shell owns the theme and outlives the display.
    if (m_parts.theme)
        m_overlay->setAppFontTheme(std::shared_ptr<AppFontTheme>(std::shared_ptr<AppFontTheme> {}, m_parts.theme));
    // Keeps a reference to the overlay engine, so the overlay must be made first and must not be
    // replaced while this engine is in use.
    m_textEngine = std::make_unique<OverlayStreamTextEngine>(*m_overlay);
    m_frames = std::make_unique<ToolkitStreamFrames>(m_parts.app->driver());
}

void DisplayJoin::buildRoad()
{
    AppContext& ctx = m_context;
    // Loaded once and used both for the number of locked cues and for the road, so the two start
    // out agreeing on the mode.
    const DisplayMode mode = LoadDisplayMode(m_parts.prefs);
    // The cue store both roads share, sized for the saved mode.
    m_cues = NewProjCueStore(lockedCueCountForMode(ctx.displayProfiles(), mode), ctx.clock(), &ctx.queue().uiThread());

    // The hide rules keep pointers to the joint's live state and script facts, and are loaded from
    // the preferences before any window can ask them.
    m_hide = std::make_unique<HideRules>(&m_live, &m_scriptFacts);
    m_hide->load(*m_parts.prefs);

    AudienceDisplayParts rd;
    rd.queue = &ctx.queue();
    rd.store = m_cues;
    rd.speaker = &m_live;
    rd.diag = m_parts.diag;
    // The speaker window's text comes from the joint's recognised text.
    rd.live = &m_live;
    rd.clock = &ctx.clock();
    rd.protection = m_parts.protection;
    // The road starts without targets, since the windows do not exist yet; buildWindows sets them
    // through setTargets and setSingleWindow.
    m_road = std::make_unique<AudienceDisplayRoad>(std::move(rd), mode);

}

// The window options as the look reaches them: they are made after it
// (they start from its opacity).
class DisplayJoin::LateOptions final : public AllWindowOptionsPort {
public:
    explicit LateOptions(DisplayJoin& j)
        : m_j(j)
    {
    }
    // Reads m_options at call time without a null test, so the look may keep this port from the
    // start but must not apply options before buildWindowOptions has run.
    core::Result<> applyAllWindowOptions() override { return m_j.m_options->applyAllWindowOptions(); }
    void setOverlayOpacity(double opacity) override { m_j.m_options->setOverlayOpacity(opacity); }

private:
    DisplayJoin& m_j;
};

// Makes the ports first, because the look takes them as plain pointers, and the look itself last.
// Those ports reach windows and options that are built later, so this step only stores them.
void DisplayJoin::buildLook()
{
    AppContext& ctx = m_context;
    // The look, before the windows (they take their first style from it).
    m_overrides = std::make_unique<LangStyleOverrides>(m_parts.prefs);
    m_displayPort = std::make_unique<Displays>(*this);
    SubtitleStyleParts sc;
    sc.prefs = m_parts.prefs;
    sc.ui = &ctx.queue();
    sc.windowOps = m_parts.windowOps;
    sc.clock = &ctx.clock();
    sc.status = &m_status;
    sc.port = m_displayPort.get();
    sc.overrides = m_overrides.get();
    sc.theme = m_parts.theme;
    sc.fontRoots = m_parts.fontRoots;
    sc.environment = ctx.environment();
    // The window options are made after the look: it reaches them late.
    m_lateOptions = std::make_unique<LateOptions>(*this);
    sc.windowOptions = m_lateOptions.get();
    sc.background = &m_background;
    m_lookChanges = std::make_unique<LookChanges>(*this);
    sc.changes = m_lookChanges.get();
    m_styles = std::make_unique<SubtitleStyles>(std::move(sc));
    // Wraps the look by reference for the windows, so it can only be made once m_styles exists.
    m_stylePort = std::make_unique<Styles>(*m_styles);

}

// The display side as the window options reach it.
class DisplayJoin::OptionsSide final : public WindowOptionsPort {
public:
    explicit OptionsSide(DisplayJoin& j)
        : m_j(j)
    {
    }
    void diag(const std::string& line) override { diagPrintf(m_j.m_parts.diag, "%s", line); }
    std::string label(WindowId w) const override { return m_j.m_context.windowLabels().of(w); }
    void enqueueUI(std::string_view source, std::function<void()> fn) override
    {
        m_j.m_context.queue().enqueueUI(std::string(source), std::move(fn));
    }
    // Without a main window the scale is 1, which leaves sizes unchanged.
    float controlScale() const override
    {
        toolkit::Window* main = m_j.m_parts.mainWindow;
        return main ? main->canvas().scale() : 1;
    }
    // The flag tells a missing height from a real one: a height of 94 gives {94, true}, no height
    // gives {0, false}.
    std::pair<float, bool> subtitleWindowHeight(WindowId w) const override
    {
        auto h = m_j.m_styles->subtitleWindowHeightFor(w);
        return { h.value_or(0), h.has_value() };
    }

private:
    DisplayJoin& m_j;
};

void DisplayJoin::buildWindowOptions()
{
    AppContext& ctx = m_context;
    // A copy of the look's state at this moment, used for the starting opacity. Later changes
    // arrive through LateOptions::setOverlayOpacity.
    const SubtitleStyleState look = m_styles->state();
    m_optionsSide = std::make_unique<OptionsSide>(*this);
    WindowOptionsParts op;
    op.ctl = m_parts.ctl;
    op.clock = &ctx.clock();
    // The set has no windows attached yet; buildWindows attaches them. The options can therefore
    // be built before the windows they act on.
    op.windows = &m_windowSet;
    op.port = m_optionsSide.get();
    m_options = std::make_unique<WindowOptions>(std::move(op), m_parts.prefs->BoolWithFallback("ui.overlay_top_most", false),
        static_cast<float>(look.opacity));
}

// The single window asks the subtitle windows for its rows' looks; they
// exist only after it, so it reads them late.
class DisplayJoin::SingleRows final : public SingleWindowRowsPort {
public:
    explicit SingleRows(DisplayJoin& j)
        : m_j(j)
    {
    }
    SourceStreamStyle rowStyle(const std::string& key) const override { return m_j.m_windows->rowStyle(key); }
    std::string rowLabel(const std::string& key) const override { return m_j.m_windows->rowLabel(key); }
    bool rowHidden(const std::string& key) const override
    {
        // An empty key stands for the speaker's row, which has its own hide rule; any other key is
        // a language.
        return key.empty() ? m_j.m_hide->speakerWindowHidden() : m_j.m_hide->languageWindowHidden(key);
    }
    void ensureVisible(
        SingleWindowSurface& window, const std::string& reason, std::shared_ptr<VisibilityWishPort> wish) override
    {
        m_j.m_windows->ensureVisible(window, reason, std::move(wish));
    }

private:
    DisplayJoin& m_j;
};

void DisplayJoin::buildSingleWindow()
{
    AppContext& ctx = m_context;
    m_singleRows = std::make_unique<SingleRows>(*this);
    // The frame works on the window options, so buildWindowOptions must come before this step. The
    // manager gets it as a plain pointer, and the member keeps it alive.
    m_singleFrame = optionsSingleWindowFrame(*m_options, m_tracker);
    SingleWindowParts sp;
    sp.ctl = m_parts.ctl;
    sp.prefs = m_parts.prefs;
    sp.stream = streamContext();
    sp.toolkit = toolkitSingleWindows(*m_parts.app, *m_parts.ctl, ctx.clock(), &ctx.queue(), &ctx.windowLabels());
    sp.rows = m_singleRows.get();
    sp.frame = m_singleFrame.get();
    m_single = std::make_unique<SingleWindowManager>(std::move(sp));
}

// The subtitle windows, the hide rules, the single window and the joint's
// targets as the geometry reads them.
class DisplayJoin::GeometryWindows final : public GeometryWindowsPort {
public:
    explicit GeometryWindows(DisplayJoin& j)
        : m_j(j)
    {
    }
    WindowId speakerWindow() const override { return w().speakerWindow(); }
    std::string speakerWindowLang() const override { return w().speakerWindowKey(); }
    // Every display language gets an entry in display order, even when it has no toolkit window;
    // windowId is then given a null pointer.
    std::vector<LanguageWindow> languageList() const override
    {
        std::vector<LanguageWindow> out;
        for (const auto& l : w().displayLanguages())
            out.push_back({ l, windowId(w().languageWindow(l).get()) });
        return out;
    }
    bool languageShown(std::string_view l) const override { return w().languageWindowShown(std::string(l)); }
    bool languageWindowHidden(std::string_view l) const override { return m_j.m_hide->languageWindowHidden(std::string(l)); }
    std::vector<std::string> currentTargets() const override { return m_j.m_live.targets(); }
    std::vector<std::string> rowOrder(const std::vector<std::string>& keys) const override
    {
        return m_j.m_single->RowOrder(keys);
    }
    // The sink's result goes back to the geometry, so the caller can tell when the operation
    // failed.
    core::Result<> windowOp(std::string label, std::function<void()> fn) override
    {
        return m_j.m_parts.windowOpSink->Do(std::move(label), std::move(fn));
    }
    void setStatus(const std::string& text) override { m_j.m_status.setStatusText(text); }
    void saveSingleWindowLayout() override { m_j.m_single->SaveLayout(); }
    // Uses the look's deferred call, unlike Styles::applySubtitleStyle, which calls
    // applySubtitleStyle directly.
    void applySubtitleStyle() override { m_j.m_styles->applySubtitleStyleLater(); }
    bool singleWindowMode() const override { return m_j.m_single->Enabled(); }
    void ensureTranslationWindow(const std::string& l) override { w().ensureTranslationWindow(l); }
    void resyncLanguageWindows() override { w().resyncLanguageWindows(); }
    void diag(const std::string& line) const override { diagPrintf(m_j.m_parts.diag, "%s", line); }
    std::string diagLabel(WindowId id) const override { return m_j.m_context.windowLabels().of(id); }

private:
    SubtitleWindows& w() const { return *m_j.m_windows; }

    DisplayJoin& m_j;
};

void DisplayJoin::buildGeometry()
{
    m_geometryWindows = std::make_unique<GeometryWindows>(*this);
    // Takes the window options as a plain pointer, so they must already be built. The geometry
    // then holds this object and the windows port by reference, which is why both are made before
    // it.
    m_nativeWindows = std::make_unique<ToolkitNativeWindows>(m_options.get());
    m_geometry = std::make_unique<SubtitleGeometry>(*m_parts.ctl, *m_parts.prefs, *m_geometryWindows, *m_nativeWindows);
    m_geometryPort = std::make_unique<SubtitleGeometryPortAdapter>(*m_geometry);
}

// Fills the watchdog's parts afresh for each check. The diagnostics port is set only when a logger
// exists, and the stop token only when there is a window-operation worker; otherwise both keep
// their defaults.
void DisplayJoin::checkVisibility(const std::string& reason, const std::vector<VisibilityTarget>& targets)
{
    WatchdogParts watch;
    watch.ctl = m_parts.ctl;
    watch.clock = &m_context.clock();
    watch.tracker = &m_tracker;
    if (m_parts.diag)
        watch.diag = m_optionsSide.get();
    if (m_parts.windowOps)
        watch.stop = m_parts.windowOps->stopToken();
    checkWindowVisibility(watch, reason, targets);
}

// Joins everything built so far: the windows take the road, the hide rules, the geometry, the
// look, the single window and the options as plain pointers. Only when the windows exist can the
// window set and the road be pointed at them.
void DisplayJoin::buildWindows()
{
    AppContext& ctx = m_context;
    SubtitleWindowsParts wd;
    wd.app = m_parts.app;
    wd.queue = &ctx.queue();
    wd.stream = streamContext();
    wd.ctl = m_parts.ctl;
    wd.clock = &ctx.clock();
    wd.windowOps = m_parts.windowOpSink;
    wd.road = m_road.get();
    wd.hide = m_hide.get();
    // The joint's live state serves both as the speaker source and as the recognised text.
    wd.speaker = &m_live;
    wd.live = &m_live;
    m_windowsHost = std::make_unique<WindowsHost>(*this);
    wd.host = m_windowsHost.get();
    wd.geometry = m_geometryPort.get();
    wd.styles = m_stylePort.get();
    wd.single = m_single.get();
    wd.options = m_options.get();
    wd.tracker = &m_tracker;
    wd.labels = &ctx.windowLabels();
    wd.prefs = m_parts.prefs;
    wd.diag = m_parts.diag;
    wd.background = &m_background;
    m_windows = std::make_unique<SubtitleWindows>(std::move(wd));
    // From here the window options can reach the subtitle windows. The destructor undoes this and
    // the road's two links below before the windows go.
    m_windowSet.attach(m_windows.get());
    m_road->setTargets(m_windows.get());
    m_road->setSingleWindow(m_single.get());

    // The preview gate is null here, so resetStreamPreview does nothing through this adapter. The
    // arrival policy below works through the adapter and must be made after it.
    m_displays = std::make_unique<TranslationDisplayAdapter>(*m_road, *m_windows, *m_hide, nullptr, m_styles.get());
    m_arrival = std::make_unique<ArrivalWindowPolicy>(m_displays.get(), m_parts.windowOpSink);

}

void DisplayJoin::buildSwitches()
{
    ProjectionSwitchesParts pd;
    pd.windows = m_windows.get();
    pd.hide = m_hide.get();
    pd.single = m_single.get();
    pd.windowOps = m_parts.windowOpSink;
    pd.prefs = m_parts.prefs;
    pd.diag = m_parts.diag;
    pd.status = &m_status;
    pd.live = &m_live;
    pd.windowOptions = m_options.get();
    pd.background = &m_background;
    m_switches = std::make_unique<ProjectionSwitches>(std::move(pd));
    m_controls = std::make_unique<ProjectionControls>(*m_switches, *m_hide, m_parts.mainWindow,
        [this] {
            // The same action opens and closes the settings: an open window is closed and
            // forgotten. One that was closed by other means still leaves a pointer behind, so
            // closed() is tested as well and a new window is made in that case.
            if (m_singleSettings && !m_singleSettings->closed()) {
                m_singleSettings->close();
                m_singleSettings.reset();
                return;
            }
            m_singleSettings = showSingleWindowSettings(*m_parts.app, m_parts.mainWindow, *m_single);
            // No window may come back, in which case there is nothing to show and the next use
            // tries again.
            if (m_singleSettings)
                m_singleSettings->show();
        },
        m_parts.icons);
}

// Defined after every class the members hold: building them, the
// constructor must be able to destroy them again.
DisplayJoin::DisplayJoin(AppContext& context, DisplayJoinParts parts)
    : m_context(context)
    , m_parts(std::move(parts))
    , m_background(context.queue(), m_parts.prefs)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Set before the build steps, because the look and the switches are handed a pointer to
    // m_status and may report through it.
    m_status.line = m_parts.status;
    m_status.queue = &context.queue();
    // Each part is built after what it reads at once; what it reads later
    // (the windows, from the look and the single window) is reached through
    // this object.
    buildText();
    buildRoad();
    buildLook();
    buildWindowOptions();
    buildSingleWindow();
    buildGeometry();
    buildWindows();
    buildSwitches();
}

DisplayJoin::~DisplayJoin()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // The placement and option tasks read the windows and the look: they
    // end first, while the windows their queued main-thread calls reach
    // still exist.
    m_geometry->stopTasks();
    // Stopped after the geometry's tasks and before any window is closed, since the options still
    // ask the look and the labels about windows.
    m_options->stopTasks();
    // The application drops the closed windows, and with them the displays
    // that tick on this side's frames and text engine.
    m_single->Hide();
    // References are gathered before anything is closed, so each window object stays alive through
    // its own close() and beyond, until m_keepWindows goes.
    for (const auto& l : m_windows->displayLanguages())
        if (auto w = m_windows->languageWindow(l))
            m_keepWindows.push_back(std::move(w));
    if (auto w = m_windows->speakerToolkitWindow())
        m_keepWindows.push_back(std::move(w));
    // The list also holds the background picture's toolkit window when one was attached, so that
    // one is closed here too. A window that is already closed is skipped.
    for (const auto& w : m_keepWindows)
        if (!w->closed())
            w->close();
    // The options' and the road's late tasks must find no windows once
    // these go.
    m_windowSet.attach(nullptr);
    if (m_road) {
        m_road->setTargets(nullptr);
        m_road->setSingleWindow(nullptr);
    }
    if (m_singleSettings && !m_singleSettings->closed())
        m_singleSettings->close();
}

// Keeps a shared reference to the picture's toolkit window, when its host has one, so the window
// object outlives the BackgroundImageWindow that shows it. Null detaches the background, but a
// reference taken earlier stays in m_keepWindows until destruction.
void DisplayJoin::attachBackgroundImage(BackgroundImageWindow* background)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (background && background->host())
        if (auto* w = background->host()->toolkitWindow())
            m_keepWindows.push_back(w->shared_from_this());
    m_background.attach(background);
}

void DisplayJoin::start()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_styles->startFonts();
    m_windows->createSpeakerWindow();
    // Comes after createSpeakerWindow, because Displays::styleSpeaker returns at once when there
    // is no speaker display to style.
    m_styles->applySubtitleStyle();
    // The button text is taken from the windows' actual state, so it is right from the first
    // moment.
    m_controls->refreshProjectionButton(m_windows->projectionVisible() ? "字幕投屏：显示" : "字幕投屏：隐藏");
}

// Apart from the cue store, these are plain pointers to members and a function that refers to the
// road, so the receiver must stop using them before this object is destroyed.
DisplayRoadParts DisplayJoin::roadParts()
{
    return DisplayRoadParts { m_cues, m_displays.get(), m_arrival.get(), &m_script, dedupeDisplayPartsOf(*m_road) };
}

// Only hides the windows that are shown; closing the toolkit windows themselves is left to the
// destructor.
void DisplayJoin::closeSubtitleWindows()
{
    m_windows->hideShownWindows(false);
}

void DisplayJoin::setSourceWindowTitle() { m_windows->setSourceWindowTitle(); }

// The resync runs through the window-operation sink under the given label. Its result is
// deliberately dropped, so the caller does not learn of a failure.
void DisplayJoin::resyncLanguageWindowsAndWait(const std::string& label)
{
    (void)m_parts.windowOpSink->Do(label, [this] { m_windows->resyncLanguageWindows(); });
}

// Empties the recognised text in both places it can be drawn, the speaker display and the single
// window. Language displays keep their translations.
void DisplayJoin::clearSourceDisplays()
{
    if (auto d = m_windows->speakerDisplay())
        d->SetStreaming("", "");
    m_single->ClearSource();
}

// The layout is saved while the window is still on show, and only then is it hidden. A window that
// is not shown is left alone, so its saved layout is not written again.
void DisplayJoin::hideSingleWindow()
{
    if (m_single->Shown()) {
        m_single->SaveLayout();
        m_single->Hide();
    }
}

// Places the speaker window for its role. Unmixed, it moves to the slot of the current speaker
// language. Mixed, it returns to the place saved under the fallback key, or to a free spot when
// none is saved. Without a speaker window, or when it is not wanted, nothing moves.
void DisplayJoin::applySpeakerWindowRole(bool mixed)
{
    WindowId speaker = m_windows->speakerWindow();
    if (!speaker || !m_windows->sourceWindowWanted())
        return;
    if (!mixed) {
        m_geometry->moveSpeakerWindowToLanguageSlot(m_live.speakerLanguage());
        return;
    }
    const std::string key(SubtitleGeometry::kSpeakerFallbackKey);
    // The ok flag tells whether a place was stored, so a first use does not restore bounds that
    // were never saved.
    if (m_geometry->stored().savedWindowPosition(key).ok)
        m_geometry->restoreWindowBounds(speaker, key);
    else
        m_geometry->moveSpeakerWindowToFreeSpot("speaker_mixed", {});
}

} // namespace ui
