/*
 * Creates, shows, hides and restores the subtitle windows: one for the speaker's text and one per
 * target language, with a single combined window taking their place when that mode is on. The
 * state of each language lives in m_langs, with m_order keeping creation order; m_mu guards both
 * and is released before any hop to the main thread. Showing follows a fixed path: create what is
 * missing, place the windows, show them, mark them shown, then reapply geometry and options. Each
 * shown window is also handed to a visibility check with a wish object, which asks this class
 * again whether the window is still wanted.
 */
#include "internal/ui/display/SubtitleWindows.h"

#include <algorithm>
#include <cmath>

#include "internal/core/Log.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/core/Trimmed.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/overlay/OverlayText.h"
#include "internal/ui/windows/WindowRoots.h"
#include "toolkit/Application.h"
#include "toolkit/MainThread.h"
#include "toolkit/Shapes.h"
#include "toolkit/Window.h"

namespace ui {

namespace {

toolkit::Color toColor(RGBA c) { return toolkit::Color { c.r, c.g, c.b, c.a }; }

// Blocks until fn has run on the main thread, which is what lets callers capture their locals by
// reference.
void onMain(const std::function<void()>& fn) { toolkit::runOnMainAndWait(fn); }

// Geometry key for the speaker window when several languages are spoken, or when the speaker's own
// language has no usable saved geometry.
constexpr const char* speakerFallbackKey = "__speaker__";
// Background fill of a language window while window transparency is on; with it off the projection
// background colour is used instead.
constexpr RGBA colourKeyFill { 1, 2, 3, 255 };

} // namespace

// Puts a space before each item except the first: {"en", "fr"} gives "[en fr]", and an empty list
// gives "[]".
std::string diagList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ' ';
        out += items[i];
    }
    return out + "]";
}

SubtitleWindows::SubtitleWindows(SubtitleWindowsParts deps)
    : m_deps(std::move(deps))
{
    // The delayed restore and raise tasks dereference the clock without a test, so its absence is
    // caught here. Ports such as live, hide, styles, geometry and options may be null and are
    // tested where they are used.
    core::required(m_deps.clock, "SubtitleWindows: a clock");
}

// The delayed tasks capture this, so they are stopped before the members they use are destroyed.
SubtitleWindows::~SubtitleWindows() { m_tasks.stopAll(); }

void SubtitleWindows::assertUI() const { ST_ASSERT_UI_THREAD(*m_deps.queue); }

std::string SubtitleWindows::speakerLanguage() const
{
    return m_deps.speaker ? core::trimmed(m_deps.speaker->speakerLanguage()) : std::string();
}

std::vector<std::string> SubtitleWindows::targets() const
{
    return m_deps.live ? m_deps.live->targets() : std::vector<std::string> {};
}

// With two or more spoken languages the window belongs to no single one, so its geometry goes
// under the shared fallback key. Otherwise the key is the trimmed speaker language, which may be
// empty.
std::string SubtitleWindows::speakerWindowKey() const
{
    std::vector<std::string> spoken = spokenLanguages();
    if (spoken.size() > 1)
        return speakerFallbackKey;
    return speakerLanguage();
}

// ---- creation ----

std::shared_ptr<toolkit::Window> SubtitleWindows::makeWindow(const std::string& title, const std::string& diagLabel,
    const std::shared_ptr<SourceStreamDisplay>& display, const std::shared_ptr<toolkit::Rectangle>& background,
    std::function<std::string()> hoverText)
{
    assertUI();
    std::shared_ptr<toolkit::Window> w = newUndecoratedWindow(*m_deps.app, title);
    if (m_deps.labels)
        setWindowDiagLabel(*m_deps.labels, w.get(), diagLabel);
    WindowDragLayer::Context ctx { m_deps.ctl, m_deps.clock, m_deps.queue, "subtitle_window_hover" };
    // The drag layer has to exist before the root, which takes it as a constructor argument; the
    // link back to the root is set afterwards.
    auto drag = std::make_shared<WindowDragLayer>(ctx, w.get());
    auto root = std::make_shared<OverlayWindowRoot>(background, display, drag);
    // The root shows the hover hint while the pointer is over the window.
    drag->setOwner(root);
    root->SetHoverTextProvider(std::move(hoverText));
    w->setContent(root);
    w->setFixedSize(false);
    w->setPadded(false);
    return w;
}

// With an options port the change is left to its deferred call and the direct one is skipped. The
// direct route drops its result, so a failure there is not reported to the caller.
void SubtitleWindows::setBorderless(const std::shared_ptr<toolkit::Window>& w)
{
    if (m_deps.options) {
        m_deps.options->applyBorderlessLater(w.get());
        return;
    }
    if (m_deps.ctl)
        (void)ignoreWindowNotReady(m_deps.ctl->SetBorderless(w.get(), true));
}

// Builds the speaker window once and leaves it unshown; a second call returns early and keeps the
// existing display. The hover text and close handlers capture this, so they must not run after
// this object is gone.
void SubtitleWindows::createSpeakerWindow()
{
    assertUI();
    if (m_speakerWindow)
        return;
    m_speakerDisplay = newSourceStreamDisplay(m_deps.stream, "");
    m_speakerDisplay->setDiagName("speaker");
    // The style first: every setter lays the display out again, which
    // measures the line height of the style it has (tens of milliseconds of
    // the start for a style the window never shows).
    if (m_deps.styles)
        m_speakerDisplay->SetStyle(m_deps.styles->baseSubtitleStyle());
    m_speakerDisplay->SetReveal(true);
    m_speakerDisplay->SetSmooth(true);
    RGBA bg = m_deps.styles ? m_deps.styles->projectionBackgroundColor() : RGBA { 0, 0, 0, 255 };
    m_speakerBackground = toolkit::Rectangle::make(toColor(bg));
    m_speakerWindow = makeWindow("原文窗口（流式）", "speaker", m_speakerDisplay, m_speakerBackground,
        [this] { return sourceWindowHoverText(); });

    std::string key = speakerWindowKey();
    WindowGeometryPort::Saved saved;
    if (m_deps.geometry) {
        saved = m_deps.geometry->savedWindowGeometry(key);
        // A saved position alone is enough to keep the language's own key. With no position, a
        // size of 0 x 300 counts as nothing saved and the fallback record is tried.
        if (!saved.hasPosition && (!saved.hasSize || saved.width < 1 || saved.height < 1)) {
            // The key changes together with the record, because restoreWindowSize below looks the
            // size up again by key.
            key = speakerFallbackKey;
            saved = m_deps.geometry->savedWindowGeometry(key);
        }
    }
    // This branch uses the geometry port without testing it: a size can come only from that port,
    // provided a default-made Saved reports none.
    if (saved.hasSize && saved.width >= 1 && saved.height >= 1) {
        // Stored sizes are screen pixels: the geometry clamps them and
        // divides them by the canvas scale, as for the language windows, so
        // the window opens at its stored size at any scale.
        m_deps.geometry->restoreWindowSize(*m_speakerWindow, key);
    } else {
        // 96 stands in only when the measured height is zero or negative; a measured 130 would
        // give a window of 720 x 130.
        float height = 96;
        if (float needed = overlaySubtitleWindowHeight(*m_speakerDisplay); needed > 0)
            height = needed;
        m_speakerWindow->resize({ 720, height });
    }
    if (saved.hasPosition && isValidWindowPosition(saved.x, saved.y))
        (void)setWindowPositionSmooth(*m_speakerWindow, saved.x, saved.y);
    // Closing hides the window and keeps the object, so the next projection can show the same one
    // again.
    m_speakerWindow->setCloseIntercept([this] {
        if (m_deps.windowOps)
            (void)m_deps.windowOps->Do("speaker_window_close_intercept", [this] { onSpeakerWindowClose(); });
        else
            onSpeakerWindowClose();
    });
    setBorderless(m_speakerWindow);
}

// Works in two stages: first the display and background, then the window around them. An entry may
// therefore have a display and no window, as in single-window mode, and a later call picks up the
// stored widgets. Returns true only when this call created the window.
bool SubtitleWindows::ensureTranslationWindowOnMain(const std::string& language)
{
    assertUI();
    std::shared_ptr<SourceStreamDisplay> display;
    std::shared_ptr<toolkit::Rectangle> background;
    {
        // The lock covers just the lookup, and the widgets are built without it. Lookup and insert
        // both run on the UI thread, so a call from elsewhere cannot add the same language in
        // between.
        std::lock_guard lock(m_mu);
        auto it = m_langs.find(language);
        if (it != m_langs.end()) {
            if (it->second.window)
                return false;
            display = it->second.display;
            background = it->second.background;
        }
    }
    if (!display) {
        display = newSourceStreamDisplay(m_deps.stream, "");
        display->setDiagName("trans:" + language);
        display->SetSmooth(true);
        display->model().resetScroll();
        display->SetReveal(true);
        // The speaker display's current style comes first, so a new language window matches what
        // is on screen; the stored base style and then a default one are the fallbacks.
        SourceStreamStyle base = m_speakerDisplay ? m_speakerDisplay->GetStyle()
            : m_deps.styles                       ? m_deps.styles->baseSubtitleStyle()
                                                  : SourceStreamStyle {};
        SourceStreamStyle style = m_deps.styles ? m_deps.styles->subtitleStyleForLanguage(language, base) : base;
        // These two fields are set after the language style is merged, so they win over whatever
        // that style holds.
        style.fitSingleLine = false;
        style.compactLineMetrics = languageUsesCompactLineMetrics(language);
        display->SetStyle(style);
        // Without a styles port the fill is opaque black. With one, it is the projection colour
        // when transparency is off and colourKeyFill when it is on.
        RGBA bg = m_deps.styles && !m_deps.styles->windowTransparencyOn() ? m_deps.styles->projectionBackgroundColor()
            : m_deps.styles                                                 ? colourKeyFill
                                                                            : RGBA { 0, 0, 0, 255 };
        background = toolkit::Rectangle::make(toColor(bg));
        std::lock_guard lock(m_mu);
        Language& entry = m_langs[language];
        entry.display = display;
        entry.background = background;
        // Runs only for an entry that had no display yet, so a language enters the order list
        // once, in step with its map entry.
        m_order.push_back(language);
    }
    // In single-window mode the language keeps its display but gets no window; the first call
    // after that mode is turned off creates it.
    if (singleWindowEnabled())
        return false;

    auto w = makeWindow("投屏翻译 - " + language, "translation:" + language, display, background,
        [language] { return language; });
    {
        std::lock_guard lock(m_mu);
        m_langs[language].window = w;
    }
    // Must stay the same as the key built in reapplyLanguageWindowPlacement, or the later restore
    // would read another record. For "en" it is "proj_trans_en".
    const std::string key = "proj_trans_" + language;
    if (m_deps.geometry) {
        m_deps.geometry->restoreWindowSize(*w, key);
        m_deps.geometry->moveWindowToSavedPosition(*w, key);
    }
    // The handler outlives this call, so it holds its own copy of the language and looks the
    // window up again when it runs.
    w->setCloseIntercept([this, language] {
        auto hideIt = [this, language] { hideLanguageWindow(language); };
        if (m_deps.windowOps)
            (void)m_deps.windowOps->Do("proj_translation_close_intercept", hideIt);
        else
            hideIt();
    });
    setBorderless(w);
    return true;
}

// The trimmed name becomes the map key, so " en " and "en" share one entry, and a blank name
// creates nothing.
void SubtitleWindows::ensureTranslationWindow(const std::string& language)
{
    std::string lang = core::trimmed(language);
    if (lang.empty())
        return;
    onMain([&] { ensureTranslationWindowOnMain(lang); });
}

// ---- show and hide ----

void SubtitleWindows::hideWindow(const std::shared_ptr<toolkit::Window>& w)
{
    // Null is accepted because a language may have an entry without a window, and the speaker
    // window may not have been created yet.
    if (!w)
        return;
    if (m_deps.tracker)
        m_deps.tracker->Bump(w.get());
    onMain([&] { w->hide(); });
}

// Leaves the shown flag alone: whoever shows a language window for the first time must also call
// markLanguageWindowShown. Hiding differs, as hideLanguageWindow clears the flag itself.
void SubtitleWindows::showWindow(const std::shared_ptr<toolkit::Window>& w)
{
    if (w)
        onMain([&] { w->show(); });
}

void SubtitleWindows::hideLanguageWindow(const std::string& language)
{
    std::shared_ptr<toolkit::Window> w;
    {
        std::lock_guard lock(m_mu);
        auto it = m_langs.find(language);
        if (it == m_langs.end())
            return;
        // The flag is cleared before the window is hidden, so a visibility check that asks
        // meanwhile learns the window is no longer wanted. The window pointer is copied out so
        // that the hop to the main thread happens without the lock.
        it->second.shown = false;
        w = it->second.window;
    }
    hideWindow(w);
}

void SubtitleWindows::reapplyLanguageWindowPlacement(const std::string& language)
{
    std::shared_ptr<toolkit::Window> w = languageWindow(language);
    if (!w)
        return;
    if (m_deps.geometry) {
        onMain([&] {
            // The inner callback holds the window and language by value, so it does not depend on
            // the locals of this call.
            m_deps.geometry->keepWindowPosition(*w, [this, w, language] {
                m_deps.geometry->restoreTranslationWindowBoundsLater(*w, "proj_trans_" + language);
            });
        });
    }
    if (m_deps.options) {
        m_deps.options->applyBorderlessLater(w.get());
        m_deps.options->applyWindowOptionsLater(w.get());
        m_deps.options->pulseWindowToFrontLater(w.get());
    }
}

// Lets a visibility check ask about one language window. The answer comes from the state at the
// time of asking, so a window hidden after the check was requested is no longer wanted. It holds a
// plain reference, so the SubtitleWindows object must outlive it.
class SubtitleWindows::LanguageWindowWish final : public VisibilityWishPort {
public:
    LanguageWindowWish(SubtitleWindows& windows, std::string language)
        : m_windows(windows)
        , m_language(std::move(language))
    {
    }
    bool stillWanted() const override { return m_windows.languageWindowStillWanted(m_language); }
    void reapply() override { m_windows.reapplyLanguageWindowPlacement(m_language); }

private:
    SubtitleWindows& m_windows;
    std::string m_language;
};

// Does the same for the speaker window, under the same lifetime rule; it needs no key because
// there is just one such window.
class SubtitleWindows::SourceWindowWish final : public VisibilityWishPort {
public:
    explicit SourceWindowWish(SubtitleWindows& windows)
        : m_windows(windows)
    {
    }
    bool stillWanted() const override { return m_windows.sourceWindowWanted(); }
    void reapply() override { m_windows.restoreSourceWindowLater(); }

private:
    SubtitleWindows& m_windows;
};

std::shared_ptr<VisibilityWishPort> SubtitleWindows::languageWish(const std::string& language)
{
    return std::make_shared<LanguageWindowWish>(*this, language);
}

std::shared_ptr<VisibilityWishPort> SubtitleWindows::sourceWish() { return std::make_shared<SourceWindowWish>(*this); }

std::vector<std::string> SubtitleWindows::spokenLanguages() const
{
    return m_deps.host ? m_deps.host->spokenLanguages() : std::vector<std::string> {};
}

toolkit::Window* SubtitleWindows::mainWindow() const { return m_deps.host ? m_deps.host->mainWindow() : nullptr; }

// Brings the windows in line with the current targets: first hides what is dropped or hidden by
// option, then creates and shows what is missing. Dropped languages keep their entry and window,
// so selecting one again reuses them.
void SubtitleWindows::syncLanguageWindows()
{
    // One snapshot serves the whole run, so the hiding and showing passes work from the same list
    // even if the targets change meanwhile.
    const std::vector<std::string> wanted = targets();
    auto inTargets = [&](const std::string& l) { return std::find(wanted.begin(), wanted.end(), l) != wanted.end(); };
    for (const std::string& lang : displayLanguages()) {
        if (!inTargets(lang)) {
            hideLanguageWindow(lang);
            // Text is cleared only for languages that left the targets; one hidden by option keeps
            // its text for when it returns.
            if (m_deps.road)
                m_deps.road->clearProjectionTranslation(lang);
        } else if (m_deps.hide && m_deps.hide->languageWindowHidden(lang)) {
            hideLanguageWindow(lang);
        }
    }

    // With the projection off or in single-window mode no separate window is created or shown
    // here, though the hiding pass above has still run.
    if (projectionVisible() && !singleWindowEnabled()) {
        for (const std::string& lang : wanted)
            ensureTranslationWindow(lang);
        // Default placement comes after all the windows exist and before the newly created ones
        // are shown.
        if (m_deps.geometry)
            onMain([&] { m_deps.geometry->placeSubtitleWindowsDefault(); });
        std::vector<VisibilityTarget> watched;
        std::vector<std::shared_ptr<VisibilityWishPort>> reapplies;
        for (const std::string& lang : wanted) {
            std::shared_ptr<toolkit::Window> w;
            {
                std::lock_guard lock(m_mu);
                auto it = m_langs.find(lang);
                // Windows already marked shown are passed over, so a repeated sync neither shows
                // them again nor resets their placement.
                if (it == m_langs.end() || !it->second.window || it->second.shown)
                    continue;
                w = it->second.window;
            }
            if (m_deps.hide && m_deps.hide->languageWindowHidden(lang))
                continue;
            auto wish = languageWish(lang);
            showWindow(w);
            markLanguageWindowShown(lang);
            watched.push_back(toolkitVisibilityTarget(w, wish));
            reapplies.push_back(wish);
        }
        if (m_deps.host)
            m_deps.host->checkVisibility("sync_language_windows", watched);
        for (auto& r : reapplies)
            r->reapply();
    }

    if (m_deps.single)
        m_deps.single->Rebuild(wanted);
    syncSingleWindowVisibility();
}

void SubtitleWindows::resyncLanguageWindows()
{
    syncLanguageWindows();
    if (m_deps.live)
        m_deps.live->forgetRequestSignature();
}

// Turns the projection on. In single-window mode it rebuilds and shows that window and stops
// there; otherwise it needs the speaker window, and without one it returns with the projection
// still marked off.
void SubtitleWindows::showProjectionWindows(const std::string& reason)
{
    const std::vector<std::string> wanted = targets();
    if (singleWindowEnabled()) {
        m_deps.single->Rebuild(wanted);
        if (anySubtitleWindowWanted())
            m_deps.single->Show();
        // Set even when every subtitle is hidden by option, so that syncSingleWindowVisibility can
        // show the window once something is wanted again.
        m_projectionVisible.store(true);
        return;
    }
    if (!m_speakerWindow)
        return;
    for (const std::string& lang : wanted)
        ensureTranslationWindow(lang);
    if (m_deps.geometry)
        onMain([&] { m_deps.geometry->placeSubtitleWindowsDefault(); });

    const bool hidden = m_deps.hide && m_deps.hide->speakerWindowHidden();
    if (!hidden)
        showWindow(m_speakerWindow);
    // Has to be set before the wishes below are used, since both sourceWindowWanted and
    // languageWindowStillWanted answer no while the projection is off.
    m_projectionVisible.store(true);
    if (!hidden)
        restoreSourceWindowLater();

    diag("projection_show reason=%q source=%q selected=%v targets=%v", reason, speakerLanguage(),
        diagList(m_deps.live ? m_deps.live->selectedTargets() : std::vector<std::string> {}), diagList(wanted));

    std::vector<VisibilityTarget> watched;
    if (!hidden)
        watched.push_back(toolkitVisibilityTarget(m_speakerWindow, sourceWish()));
    for (const std::string& lang : wanted) {
        std::shared_ptr<toolkit::Window> w;
        bool shown = false;
        {
            std::lock_guard lock(m_mu);
            auto it = m_langs.find(lang);
            if (it != m_langs.end()) {
                w = it->second.window;
                shown = it->second.shown;
            }
        }
        if (!w) {
            diag("projection_show_window_missing lang=%q（窗口未创建成功）", lang);
            continue;
        }
        // Hiding clears this flag, so a language hidden earlier passes through here and is shown
        // again.
        if (shown) {
            diag("projection_show_skip lang=%q（已标记为显示，跳过 Show）", lang);
            continue;
        }
        if (m_deps.hide && m_deps.hide->languageWindowHidden(lang)) {
            diag("projection_show_skip lang=%q（隐藏选项：勾了隐藏译文窗口，或者是隐藏了的演讲者语言）", lang);
            continue;
        }
        showWindow(w);
        diag("projection_show_window lang=%q", lang);
        // Marked before the wish is handed over, because languageWindowStillWanted requires the
        // flag.
        markLanguageWindowShown(lang);
        reapplyLanguageWindowPlacement(lang);
        watched.push_back(toolkitVisibilityTarget(w, languageWish(lang)));
    }
    onMain([&] {
        if (m_deps.road)
            m_deps.road->updateSourceDisplay();
    });
    refreshProjectionButton();
    if (m_deps.host)
        m_deps.host->checkVisibility(reason, watched);
}

// Compares what is wanted with Shown(), so Show and Hide are called only on a change. While the
// projection is off it does nothing, leaving the hiding to the methods that turn it off.
void SubtitleWindows::syncSingleWindowVisibility()
{
    if (!singleWindowEnabled() || !projectionVisible())
        return;
    if (anySubtitleWindowWanted()) {
        if (!m_deps.single->Shown())
            m_deps.single->Show();
    } else if (m_deps.single->Shown()) {
        m_deps.single->Hide();
    }
}

void SubtitleWindows::restoreSourceWindowLater()
{
    std::shared_ptr<toolkit::Window> w = m_speakerWindow;
    if (!w)
        return;
    if (m_deps.geometry) {
        onMain([&] {
            // The copy of w keeps the window alive for the callback, and the geometry key is
            // worked out when the callback runs, so a speaker language changed by then is
            // respected.
            m_deps.geometry->keepWindowPosition(*w, [this, w] {
                m_deps.geometry->applyWindowGeometry(*w, speakerWindowKey());
            });
        });
    }
    if (m_deps.options) {
        m_deps.options->applyBorderlessLater(w.get());
        (void)m_deps.options->applyWindowOptions(w.get());
        m_deps.options->applyWindowOptionsLater(w.get());
        m_deps.options->pulseWindowToFrontLater(w.get());
    }
}

void SubtitleWindows::showTranslationWindowOnArrival(const std::string& language)
{
    // Requires the shown flag, so arriving text brings back a window that was already opened and
    // does not open one for the first time.
    if (!languageWindowStillWanted(language))
        return;
    std::shared_ptr<toolkit::Window> w = languageWindow(language);
    if (!w)
        return;
    if (m_deps.geometry)
        onMain([&] { m_deps.geometry->placeSubtitleWindowsDefault(); });
    showWindow(w);
    if (m_deps.host)
        m_deps.host->checkVisibility("translation_arrival", { toolkitVisibilityTarget(w, languageWish(language)) });
    reapplyLanguageWindowPlacement(language);
}

// Turns the projection off without touching the saved preference, unlike onSpeakerWindowClose. The
// log argument affects only the messages.
void SubtitleWindows::hideShownWindows(bool log)
{
    if (singleWindowEnabled()) {
        if (log)
            core::logLine("[projection_window] hide single window");
        m_deps.single->Hide();
        m_projectionVisible.store(false);
        return;
    }
    if (log)
        core::logLine("[projection_window] hide source and translation windows");
    hideWindow(m_speakerWindow);
    m_projectionVisible.store(false);
    for (const std::string& lang : displayLanguages()) {
        if (!hasLanguageWindow(lang))
            continue;
        if (log)
            core::logLine("[投屏窗口] 隐藏翻译窗口: lang= " + lang);
        hideLanguageWindow(lang);
    }
}

// Closing the speaker window ends the whole projection: the language windows and the single window
// go too, and the preference is stored as off. The caption is refreshed last because it is derived
// from the visible flag cleared above.
void SubtitleWindows::onSpeakerWindowClose()
{
    hideWindow(m_speakerWindow);
    m_projectionVisible.store(false);
    for (const std::string& lang : displayLanguages())
        if (hasLanguageWindow(lang))
            hideLanguageWindow(lang);
    if (singleWindowEnabled())
        m_deps.single->Hide();
    if (m_deps.prefs)
        m_deps.prefs->SetBool("ui.proj_window_visible", false);
    refreshProjectionButton();
}

// In single-window mode the speaker is a row, so the change means a rebuild and a fresh look at
// whether the window is needed at all. With separate windows, unhiding shows the speaker window
// only while the projection is on.
void SubtitleWindows::applySpeakerWindowHidden(bool /*wasHidden*/, bool hidden)
{
    if (singleWindowEnabled()) {
        m_deps.single->Rebuild(targets());
        syncSingleWindowVisibility();
        return;
    }
    if (hidden) {
        hideWindow(m_speakerWindow);
        return;
    }
    if (!m_speakerWindow || !sourceWindowWanted())
        return;
    showWindow(m_speakerWindow);
    restoreSourceWindowLater();
    if (m_deps.host)
        m_deps.host->checkVisibility("unhide_source_window", { toolkitVisibilityTarget(m_speakerWindow, sourceWish()) });
}

void SubtitleWindows::refreshProjectionButton()
{
    if (!m_deps.host)
        return;
    std::string caption = projectionVisible() ? "字幕投屏：显示" : "字幕投屏：隐藏";
    onMain([&] { m_deps.host->setProjectionCaption(caption); });
}

void SubtitleWindows::refreshWindowOptions(const std::string& language)
{
    if (!m_deps.options)
        return;
    if (std::shared_ptr<toolkit::Window> w = languageWindow(language))
        m_deps.options->refreshWindowOptions(w.get());
}

void SubtitleWindows::refreshAllSubtitleWindows()
{
    assertUI();
    // The style is applied before the refreshes so that they redraw with the new one.
    if (m_deps.styles)
        m_deps.styles->applySubtitleStyle();
    for (const std::string& lang : displayLanguages())
        if (std::shared_ptr<toolkit::Window> w = languageWindow(lang))
            if (w->content())
                w->content()->refresh();
    toolkit::Window* main = mainWindow();
    for (toolkit::Window* w : { main, backgroundToolkitWindow() })
        if (w && w->content())
            w->content()->refresh();
}

toolkit::Window* SubtitleWindows::backgroundToolkitWindow() const
{
    return m_deps.background ? m_deps.background->shownWindow() : nullptr;
}

void SubtitleWindows::setSourceWindowTitle()
{
    if (m_speakerWindow)
        onMain([&] { m_speakerWindow->setTitle("原文窗口"); });
}

// Prefers the outer size reported by the window control and falls back to the canvas size. Returns
// nothing if the position is unknown or neither source gives at least one pixel each way.
std::optional<WindowBounds> SubtitleWindows::backgroundImageWindowRect()
{
    toolkit::Window* w = backgroundToolkitWindow();
    if (!w || !m_deps.ctl)
        return std::nullopt;
    auto pos = m_deps.ctl->GetPosition(w);
    if (!pos)
        return std::nullopt;
    WindowBounds b { pos->x, pos->y, 0, 0, true };
    if (auto size = m_deps.ctl->GetOuterSize(w); size && size->width >= 1 && size->height >= 1) {
        b.width = size->width;
        b.height = size->height;
        return b;
    }
    toolkit::Size canvas;
    onMain([&] { canvas = w->canvas().size(); });
    // Rounds to the nearest whole number: 1279.6 becomes 1280, while 0.4 becomes 0 and is rejected
    // below.
    b.width = static_cast<int>(std::lround(canvas.width));
    b.height = static_cast<int>(std::lround(canvas.height));
    if (b.width <= 0 || b.height <= 0)
        return std::nullopt;
    return b;
}

void SubtitleWindows::restoreBackgroundImageWindowRect(std::optional<WindowBounds> rect)
{
    if (!rect || !m_deps.ctl || !m_deps.background)
        return;
    // Copies the rectangle but looks the window up on each run, so a later retry acts on whichever
    // background window is shown then, or does nothing if there is none.
    auto apply = [this, r = *rect] {
        if (toolkit::Window* w = backgroundToolkitWindow())
            (void)m_deps.ctl->SetOuterBounds(w, r.x, r.y, r.width, r.height);
    };
    apply();
    m_tasks.start("apply_borderless_later", [this, apply](std::stop_token stop) {
        core::Clock& clock = *m_deps.clock;
        // Each wait starts from the current time, so the delays add up: the retries come about 40,
        // 160, 400 and 820 ms after the task starts. They go through the UI queue because the task
        // body does not do window work itself.
        for (int ms : { 40, 120, 240, 420 }) {
            if (!clock.sleepUntil(clock.now() + std::chrono::milliseconds(ms), stop))
                return;
            m_deps.queue->enqueueUI("window_restore", apply);
        }
    });
}

// Raises the main window at once and again after about 40, 160 and 400 ms, since the waits add up.
// The window is looked up on each try, and a missing one is skipped.
void SubtitleWindows::raiseAfterSaveDialog()
{
    auto raise = [this] {
        if (toolkit::Window* w = mainWindow(); w && m_deps.ctl)
            (void)m_deps.ctl->BringToFront(w);
    };
    raise();
    m_tasks.start("save_dialog_result", [this, raise](std::stop_token stop) {
        core::Clock& clock = *m_deps.clock;
        for (int ms : { 40, 120, 240 }) {
            if (!clock.sleepUntil(clock.now() + std::chrono::milliseconds(ms), stop))
                return;
            m_deps.queue->enqueueUI("save_dialog_result", raise);
        }
    });
}

// ---- predicates ----

bool SubtitleWindows::sourceWindowWanted() const
{
    return projectionVisible() && !singleWindowEnabled() && !(m_deps.hide && m_deps.hide->speakerWindowHidden());
}

// True without a hide port, as nothing can be hidden then. That early return is also why the loop
// may use m_deps.hide untested. With the speaker hidden, one visible target is enough; an empty
// target list gives false.
bool SubtitleWindows::anySubtitleWindowWanted() const
{
    if (!(m_deps.hide && m_deps.hide->speakerWindowHidden()))
        return true;
    for (const std::string& lang : targets())
        if (!m_deps.hide->languageWindowHidden(lang))
            return true;
    return false;
}

// Needs the projection on, separate windows in use, the language marked shown and no hide option
// against it. It takes m_mu through languageWindowShown, so call it without holding that lock.
bool SubtitleWindows::languageWindowStillWanted(const std::string& language) const
{
    return projectionVisible() && !singleWindowEnabled() && languageWindowShown(language)
        && !(m_deps.hide && m_deps.hide->languageWindowHidden(language));
}

// Several spoken languages are joined, so "zh" and "en" give "原文：zh、en". Otherwise the speaker
// language is used, and with none known the bare "原文" remains.
std::string SubtitleWindows::sourceWindowHoverText() const
{
    std::vector<std::string> spoken = spokenLanguages();
    if (spoken.size() > 1) {
        std::string out = "原文：";
        for (std::size_t i = 0; i < spoken.size(); ++i)
            out += (i ? "、" : "") + spoken[i];
        return out;
    }
    std::string lang = speakerLanguage();
    return lang.empty() ? "原文" : "原文：" + lang;
}

// An empty key stands for the speaker's row here, in rowLabel and in rowHidden. That row takes the
// base style with line metrics chosen by the speaker language; other rows take their language's
// style where a styles port exists.
SourceStreamStyle SubtitleWindows::rowStyle(const std::string& key) const
{
    SourceStreamStyle base = m_deps.styles ? m_deps.styles->baseSubtitleStyle() : SourceStreamStyle {};
    if (key.empty()) {
        base.compactLineMetrics = languageUsesCompactLineMetrics(speakerLanguage());
        return base;
    }
    return m_deps.styles ? m_deps.styles->subtitleStyleForLanguage(key, base) : base;
}

std::string SubtitleWindows::rowLabel(const std::string& key) const
{
    return key.empty() ? "原文 - " + speakerLanguage() : key;
}

bool SubtitleWindows::rowHidden(const std::string& key) const
{
    if (!m_deps.hide)
        return false;
    return key.empty() ? m_deps.hide->speakerWindowHidden() : m_deps.hide->languageWindowHidden(key);
}

// The borrowed pointer has a deleter that does nothing, so holding it does not keep the window
// alive; the single window must outlast the check.
void SubtitleWindows::ensureVisible(SingleWindowSurface& window, const std::string& reason,
    std::shared_ptr<VisibilityWishPort> wish)
{
    toolkit::Window* w = window.toolkitWindow();
    if (!w || !m_deps.host)
        return;
    // The single window owns its window; the target borrows it.
    std::shared_ptr<toolkit::Window> borrowed(w, [](toolkit::Window*) { });
    m_deps.host->checkVisibility(reason, { toolkitVisibilityTarget(borrowed, std::move(wish)) });
}

// ---- maps ----

std::vector<std::string> SubtitleWindows::displayLanguages() const
{
    // Returns a copy, which lets callers loop over it while calling hideLanguageWindow, which
    // takes the same lock.
    std::lock_guard lock(m_mu);
    return m_order;
}

bool SubtitleWindows::hasDisplay(const std::string& language) const
{
    std::lock_guard lock(m_mu);
    // An entry is given its display under the same lock that inserts it, so finding the key means
    // there is a display, though perhaps no window.
    return m_langs.contains(language);
}

bool SubtitleWindows::hasLanguageWindow(const std::string& language) const
{
    return languageWindow(language) != nullptr;
}

bool SubtitleWindows::languageWindowShown(const std::string& language) const
{
    std::lock_guard lock(m_mu);
    auto it = m_langs.find(language);
    return it != m_langs.end() && it->second.shown;
}

// Uses find and not operator[], so marking an unknown language does not create an empty entry.
void SubtitleWindows::markLanguageWindowShown(const std::string& language)
{
    std::lock_guard lock(m_mu);
    auto it = m_langs.find(language);
    if (it != m_langs.end())
        it->second.shown = true;
}

// Null means either an unknown language or one that so far has only a display; callers treat both
// as nothing to act on.
std::shared_ptr<toolkit::Window> SubtitleWindows::languageWindow(const std::string& language) const
{
    std::lock_guard lock(m_mu);
    auto it = m_langs.find(language);
    return it == m_langs.end() ? nullptr : it->second.window;
}

std::shared_ptr<SourceStreamDisplay> SubtitleWindows::languageDisplay(const std::string& language) const
{
    std::lock_guard lock(m_mu);
    auto it = m_langs.find(language);
    return it == m_langs.end() ? nullptr : it->second.display;
}

std::shared_ptr<toolkit::Rectangle> SubtitleWindows::languageBackground(const std::string& language) const
{
    std::lock_guard lock(m_mu);
    auto it = m_langs.find(language);
    return it == m_langs.end() ? nullptr : it->second.background;
}

WindowId SubtitleWindows::backgroundImageWindow() const
{
    return backgroundToolkitWindow();
}

// Lists windows in creation order, hidden ones included, and skips languages without one. The ids
// are plain pointers, and ownership stays with m_langs.
std::vector<WindowId> SubtitleWindows::languageWindows() const
{
    std::lock_guard lock(m_mu);
    std::vector<WindowId> out;
    for (const std::string& lang : m_order)
        if (auto it = m_langs.find(lang); it != m_langs.end() && it->second.window)
            out.push_back(it->second.window.get());
    return out;
}

// ---- the road's widgets ----

bool SubtitleWindows::showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
    const std::string& live)
{
    assertUI();
    std::shared_ptr<SourceStreamDisplay> d = languageDisplay(language);
    // False tells the caller that the language has no display and the cues were dropped.
    if (!d)
        return false;
    d->SetStreamingLockedCues(cues, live);
    return true;
}

void SubtitleWindows::showSpeakerText(const std::string& committed, const std::string& live)
{
    assertUI();
    if (!m_speakerDisplay)
        return;
    // The placeholder is cleared when the first text arrives; later calls find it empty and skip
    // the extra refresh.
    if (!m_speakerDisplay->model().placeholder().empty()) {
        m_speakerDisplay->SetPlaceholder("");
        m_speakerDisplay->refresh();
    }
    m_speakerDisplay->SetStreaming(committed, live);
}

} // namespace ui
