/*
 * Keeps the subtitle look in memory, writes changes through to the preferences and pushes the
 * resulting styles to the subtitle displays. A setter runs on the UI thread, changes m_state under
 * m_stateMu, saves the value, then applies the style at once or through a queued task and tells
 * the listeners. Applying builds one style for the speaker, derives the style of each display
 * language from it and ends by asking for a height refit, which runs on the window-operation
 * queue. Fonts have their own lock, m_fontMu, over the scanned options, the per-language picks and
 * the theme slots; picks are kept as file names and resolved against the options whenever a style
 * is built. Both mutexes are non-recursive, so they are released before any call that may lock
 * them again.
 */
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/runtime/FileWords.h"
#include "internal/ui/runtime/StatusSources.h"

#include <cmath>
#include <filesystem>

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"
#include "internal/ui/display/NumberPrefs.h"
#include "internal/ui/look/ColorPrefs.h"
#include "internal/ui/look/ColorSwatch.h"
#include "internal/ui/overlay/OverlayText.h"

namespace ui {

namespace {

constexpr std::string_view DefaultFontLabel = "默认";
constexpr std::string_view NotFoundSuffix = " (未找到)";
constexpr auto HeightRefitSpacing = std::chrono::milliseconds(100);

// Halves go up: 36.5 gives 37, 36.4 gives 36 and -1.5 gives -1.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// These keys must stay the same as the ones loadSubtitleStyleState reads, or a saved colour is not
// found at the next start.
const char* colorPrefKey(ColorRow row)
{
    switch (row) {
    case ColorRow::Committed:
        return "ui.proj_text_color";
    case ColorRow::Live:
        return "ui.proj_live_color";
    case ColorRow::Background:
        break;
    }
    return "ui.proj_bg_color";
}

// Preferences and the language font file keep only this last part, so "fonts/a.ttf" is stored as
// "a.ttf" and the choice does not depend on the folder. An empty path stays empty, which stands
// for the default font.
std::string fileNameOf(std::string_view path)
{
    if (path.empty())
        return {};
    return std::filesystem::path(std::string(path)).filename().string();
}

} // namespace

SubtitleStyleState loadSubtitleStyleState(StringPreferenceStore& prefs)
{
    SubtitleStyleState s;
    // The defaults handed to the loaders are the struct's own initial values, so a default colour
    // is changed in SubtitleStyleState alone.
    s.committed = loadColorPrefWithFallback(prefs, "ui.proj_text_color", "ui.text_color", s.committed);
    s.live = loadColorPref(prefs, "ui.proj_live_color", s.live);
    s.background = loadColorPrefWithFallback(prefs, "ui.proj_bg_color", "ui.background_color", s.background);
    s.shadow = loadColorPref(prefs, "ui.shadow_color", s.shadow);
    s.shadowOn = prefs.BoolWithFallback("ui.shadow_enabled", true);
    s.textSize = prefFloat(prefs, "ui.proj_text_size", 36);
    // A stored 0 or negative count becomes 1, the same lower bound setVisibleLines keeps.
    s.visibleLines = std::max(1, prefInt(prefs, "ui.proj_visible_lines", 3));
    s.opacity = prefDouble(prefs, "ui.overlay_opacity", 1);
    return s;
}

SourceStreamStyle subtitleStyleTemplate()
{
    SourceStreamStyle s;
    s.backgroundColor = {};
    s.borderColor = {};
    s.committedColor = {};
    s.liveColor = {};
    s.placeholderColor = { 140, 148, 163, 180 };
    s.textSize = 0;
    s.padding = 12;
    s.visibleLines = 0;
    s.textStyle = {};
    s.fontPath.clear();
    s.shadowEnabled = false;
    s.shadowColor = {};
    s.shadowOffsetX = 0;
    s.shadowOffsetY = 0;
    s.fitSingleLine = false;
    s.compactLineMetrics = false;
    return s;
}

std::vector<RGBA> swatchColors() { return colorPalette(255); }

SubtitleStyles::SubtitleStyles(SubtitleStyleParts ctx)
    : m_ctx(std::move(ctx))
{
    // Without preferences the look starts from the struct's defaults and the Projection mode.
    if (m_ctx.prefs) {
        m_state = loadSubtitleStyleState(*m_ctx.prefs);
        m_displayMode = LoadDisplayMode(m_ctx.prefs);
    }
    // Gives the font drop-down an entry before the first scan has run.
    m_fontLabels = { std::string(DefaultFontLabel) };
}

SubtitleStyles::~SubtitleStyles()
{
    // A refit sleeping out its 100 ms wakes at once and finds the look gone.
    m_alive->stop.request_stop();
    // Taken only after the stop request, because a refit holds this lock while it sleeps. Waiting
    // here lets a running refit finish with the members it uses; a task that starts later finds
    // alive false and returns.
    std::lock_guard lock(m_alive->mu);
    m_alive->alive.store(false);
}

// With a task queue the check is made against the queue, otherwise against the object's own thread
// checker.
void SubtitleStyles::assertUI() const
{
    if (m_ctx.ui)
        ST_ASSERT_UI_THREAD(*m_ctx.ui);
    else
        ST_ASSERT_ON_THREAD(m_uiThread, "a UI-thread entry point");
}

// Returns a copy, so a caller works on values from one moment. It locks m_stateMu and must not be
// called with that lock held.
SubtitleStyleState SubtitleStyles::state() const
{
    std::lock_guard lock(m_stateMu);
    return m_state;
}

void SubtitleStyles::setStatus(const std::string& text) const
{
    if (m_ctx.status)
        m_ctx.status->setStatusText(text);
}

core::Subscription SubtitleStyles::addListener(std::function<void(StyleChange)> fn)
{
    assertUI();
    return m_listeners.add(std::move(fn));
}

void SubtitleStyles::notify(StyleChange change)
{
    m_listeners(change);
}

// ---- building and applying ----

SourceStreamStyle SubtitleStyles::baseSubtitleStyle() const
{
    // A single snapshot: colours, size and line count belong together even if a setter runs on the
    // UI thread while another thread builds a style.
    SubtitleStyleState s = state();
    SourceStreamStyle style = subtitleStyleTemplate();
    style.backgroundColor = s.background;
    style.committedColor = s.committed;
    style.liveColor = s.live;
    style.textSize = s.textSize;
    style.visibleLines = s.visibleLines;
    style.shadowEnabled = s.shadowOn;
    style.shadowColor = s.shadow;
    style.shadowOffsetX = 2;
    style.shadowOffsetY = 2;
    return style;
}

// What is not overwritten here comes from base: the background, which may already be the colour
// key, the shadow and the padding. Text colours are read afresh from the state, and the font and
// line metrics always follow the language.
SourceStreamStyle SubtitleStyles::subtitleStyleForLanguage(std::string_view language,
    const SourceStreamStyle& base) const
{
    SubtitleStyleState s = state();
    SourceStreamStyle style = base;
    style.committedColor = s.committed;
    style.liveColor = s.live;
    LangStyleOverride o;
    if (m_ctx.overrides)
        o = m_ctx.overrides->Load(language);
    // Settles size and line count from the language's override and the global values. Without an
    // override store, o stays default-constructed.
    EffectiveLangStyle e = effectiveLangStyle(o, s.textSize, s.visibleLines);
    style.textSize = e.textSize;
    style.visibleLines = e.visibleLines;
    style.fontPath = resolveLanguageDisplayFont(language);
    style.fitSingleLine = false;
    style.compactLineMetrics = languageUsesCompactLineMetrics(language);
    return style;
}

// Restyles the speaker first, then the languages, then requests the heights and refreshes the
// single window. Without a port only the height request is made, and the refit then returns
// without fitting a window.
void SubtitleStyles::applySubtitleStyle()
{
    assertUI();
    SourceStreamStyle style = baseSubtitleStyle();
    std::string speaker = m_ctx.port ? m_ctx.port->speakerLanguage() : std::string();
    style.fontPath = resolveLanguageDisplayFont(speaker);
    style.compactLineMetrics = languageUsesCompactLineMetrics(speaker);
    // Only the pushed style gets the key; m_state.background keeps the operator's colour, so it
    // returns when transparency goes off. This has to happen before the loop, since the language
    // styles copy their background from this one.
    if (state().transparencyOn())
        style.backgroundColor = SubtitleColourKey;
    if (m_ctx.port) {
        m_ctx.port->styleSpeaker(style);
        for (const auto& lang : m_ctx.port->displayLanguages())
            m_ctx.port->styleLanguage(lang, subtitleStyleForLanguage(lang, style));
    }
    // Asked for after the styles are in place, so that the refit measures the new text size and
    // line count.
    applySubtitleWindowHeights();
    if (m_ctx.port)
        m_ctx.port->refreshSingleWindowStyles();
}

// Folds a burst of changes into one apply. While a task is pending further requests return at
// once, and the task reads the state when it runs: ten quick size steps can give one restyle with
// the last size.
void SubtitleStyles::applySubtitleStyleLater()
{
    if (m_stylePending.exchange(true))
        return;
    if (!m_ctx.ui) {
        // Nothing was queued, so the flag is taken back; left set, it would turn away later
        // requests.
        m_stylePending = false;
        return;
    }
    // Runs on the UI thread, where the look is destroyed too: the flag is
    // read without the lock, which a refit holds while it waits for this
    // very thread.
    m_ctx.ui->enqueueUI("subtitle_style_apply", [this, alive = m_alive] {
        if (!alive->alive.load() || alive->stop.stop_requested())
            return;
        // Cleared before applying: a change that arrives during the restyle then queues a new task
        // instead of being lost.
        m_stylePending = false;
        applySubtitleStyle();
    });
}

// Coalesces in the same way as applySubtitleStyleLater, but the work runs on the window-operation
// queue.
void SubtitleStyles::applySubtitleWindowHeights()
{
    if (m_heightPending.exchange(true))
        return;
    if (!m_ctx.windowOps) {
        m_heightPending = false;
        return;
    }
    // The captured shared pointer keeps the mutex and the flags alive even if the look is
    // destroyed before the task runs.
    m_ctx.windowOps->Enqueue("subtitle_window_heights", [this, alive = m_alive] {
        // Held through the spacing sleep and the whole fit, which makes the destructor wait and
        // keeps this object valid until the refit is done.
        std::lock_guard lock(alive->mu);
        if (alive->alive.load() && !alive->stop.stop_requested())
            runHeightRefit(alive->stop.get_token());
    });
}

// A stop request cannot be withdrawn, so after this call the object does no more refits or queued
// applies.
void SubtitleStyles::stopRefits() { m_alive->stop.request_stop(); }

// Keeps refits at least 100 ms apart: after one at 1000 ms, a refit that comes up at 1030 ms
// sleeps until 1100 ms. The pending flag stays set during the sleep, so requests made meanwhile
// are served by this run.
void SubtitleStyles::runHeightRefit(std::stop_token stop)
{
    if (m_ctx.clock && m_lastRefit) {
        core::TimePoint due = *m_lastRefit + HeightRefitSpacing;
        if (m_ctx.clock->now() < due && !m_ctx.clock->sleepUntil(due, stop))
            return;
    }
    // Cleared before the windows are measured, so a style change during the fit leads to another
    // refit.
    m_heightPending = false;
    // The spacing counts from the start of a fit, not from its end.
    if (m_ctx.clock)
        m_lastRefit = m_ctx.clock->now();
    if (!m_ctx.port)
        return;
    m_ctx.port->fitSpeakerWindowHeight();
    for (const auto& lang : m_ctx.port->displayLanguages()) {
        if (m_ctx.port->languageWindow(lang))
            m_ctx.port->fitLanguageWindowHeight(lang);
    }
}

std::optional<float> SubtitleStyles::subtitleWindowHeightFor(WindowId window) const
{
    // An empty window id is turned away first, because a language without a window also yields an
    // empty one and could be taken for a match.
    if (!m_ctx.port || !window)
        return std::nullopt;
    if (window == m_ctx.port->speakerWindow())
        return m_ctx.port->speakerDisplayHeight();
    for (const auto& lang : m_ctx.port->displayLanguages()) {
        if (m_ctx.port->languageWindow(lang) == window)
            return m_ctx.port->languageDisplayHeight(lang);
    }
    return std::nullopt;
}

void SubtitleStyles::clearSubtitleDisplays()
{
    assertUI();
    if (!m_ctx.port)
        return;
    m_ctx.port->clearSpeakerDisplay();
    m_ctx.port->clearSingleWindowSource();
    for (const auto& lang : m_ctx.port->displayLanguages())
        m_ctx.port->clearLanguageDisplay(lang);
}

void SubtitleStyles::refreshTranslationDisplays()
{
    assertUI();
    if (!m_ctx.port)
        return;
    m_ctx.port->updateSourceDisplay();
    for (const auto& lang : m_ctx.port->displayLanguages())
        m_ctx.port->redrawLanguageDisplay(lang);
}

// ---- setters ----

RGBA SubtitleStyles::color(ColorRow row) const
{
    SubtitleStyleState s = state();
    switch (row) {
    case ColorRow::Committed:
        return s.committed;
    case ColorRow::Live:
        return s.live;
    case ColorRow::Background:
        break;
    }
    return s.background;
}

void SubtitleStyles::setColor(ColorRow row, RGBA c)
{
    assertUI();
    {
        // The lock covers only the assignment. applySubtitleStyle reads the state through state(),
        // which takes the same mutex, so holding it any longer would deadlock.
        std::lock_guard lock(m_stateMu);
        (row == ColorRow::Committed ? m_state.committed
                : row == ColorRow::Live ? m_state.live
                                        : m_state.background)
            = c;
    }
    if (m_ctx.prefs)
        saveColorPref(*m_ctx.prefs, colorPrefKey(row), c);
    applySubtitleStyle();
    notify(StyleChange::Color);
}

void SubtitleStyles::chooseColor(ColorRow row, RGBA c)
{
    setColor(row, c);
    switch (row) {
    case ColorRow::Committed:
        setStatus("状态：定稿文字颜色已更新");
        break;
    case ColorRow::Live:
        setStatus("状态：进行中文字颜色已更新");
        break;
    case ColorRow::Background:
        setStatus("状态：背景颜色已更新");
        break;
    }
}

// Both applies request a height refit, but the second request folds into the first while that one
// is still waiting.
void SubtitleStyles::applyShadowChange()
{
    applySubtitleStyle();
    if (m_ctx.port)
        m_ctx.port->updateSourceDisplay();
    applySubtitleStyle();
}

void SubtitleStyles::setShadowColor(RGBA c)
{
    assertUI();
    {
        std::lock_guard lock(m_stateMu);
        m_state.shadow = c;
    }
    if (m_ctx.prefs)
        saveColorPref(*m_ctx.prefs, "ui.shadow_color", c);
    applyShadowChange();
    notify(StyleChange::Shadow);
    setStatus("状态：字幕阴影颜色已更新");
}

void SubtitleStyles::toggleSubtitleShadow()
{
    assertUI();
    bool on;
    {
        std::lock_guard lock(m_stateMu);
        // The new value is copied out under the lock, so the stored preference and the status text
        // speak of the same toggle.
        on = m_state.shadowOn = !m_state.shadowOn;
    }
    if (m_ctx.prefs)
        m_ctx.prefs->SetBool("ui.shadow_enabled", on);
    applyShadowChange();
    notify(StyleChange::Shadow);
    setStatus(on ? "状态：字幕阴影已开启" : "状态：字幕阴影已关闭");
}

// Switches the opacity, then applies the window options; if that fails, the earlier opacity is put
// back and the status line shows the error.
void SubtitleStyles::toggleWindowTransparency()
{
    assertUI();
    // Shared by the switch and its way back, so memory, preference, window options, background
    // image and styles are updated in the same order both times.
    auto setOpacity = [this](double opacity) {
        {
            std::lock_guard lock(m_stateMu);
            m_state.opacity = opacity;
        }
        if (m_ctx.prefs)
            setPrefFloat(*m_ctx.prefs, "ui.overlay_opacity", opacity);
        if (m_ctx.windowOptions)
            m_ctx.windowOptions->setOverlayOpacity(opacity);
        if (m_ctx.background)
            m_ctx.background->refreshWindow();
        applySubtitleStyle();
    };
    double previous = state().opacity;
    // Uses the same 0.999 limit as transparencyOn: 1.0 goes to 0.2, while any see-through value
    // such as 0.2 or 0.6 goes to 1.0.
    setOpacity(previous >= 0.999 ? TransparentOpacity : 1.0);
    core::Result<> applied;
    if (m_ctx.windowOptions)
        applied = m_ctx.windowOptions->applyAllWindowOptions();
    if (!applied) {
        // Restores the exact earlier value, for example 0.6, rather than one of the two toggle
        // values.
        setOpacity(previous);
        notify(StyleChange::Transparency);
        setStatus("状态：窗口透明切换失败 - " + applied.error().message());
        return;
    }
    notify(StyleChange::Transparency);
    setStatus(std::string("状态：窗口透明已") + (state().transparencyOn() ? "开启" : "关闭"));
}

void SubtitleStyles::setTextSize(double value)
{
    assertUI();
    float size = static_cast<float>(value);
    {
        std::lock_guard lock(m_stateMu);
        m_state.textSize = size;
    }
    if (m_ctx.prefs)
        setPrefFloat(*m_ctx.prefs, "ui.proj_text_size", size);
    applySubtitleStyleLater();
    notify(StyleChange::TextSize);
    setStatus(core::sprintf("状态：字号已调整到 %d", roundHalfUp(size)));
}

void SubtitleStyles::setVisibleLines(double value)
{
    assertUI();
    // Rounded first, then bounded: 2.5 gives 3, and 0.4 gives 0 and so 1. The preference receives
    // the bounded count.
    int lines = roundHalfUp(value);
    if (lines <= 0)
        lines = 1;
    {
        std::lock_guard lock(m_stateMu);
        m_state.visibleLines = lines;
    }
    if (m_ctx.prefs)
        setPrefInt(*m_ctx.prefs, "ui.proj_visible_lines", lines);
    applySubtitleStyleLater();
    notify(StyleChange::VisibleLines);
    setStatus(core::sprintf("状态：显示行数已调整到 %d", lines));
}

void SubtitleStyles::onDisplayModeSelected(std::string_view label)
{
    assertUI();
    DisplayMode mode = displayModeFromLabel(core::trimSpace(label));
    SaveDisplayMode(m_ctx.prefs, mode);
    // Set before the profile is applied, so code that asks selectedDisplayMode meanwhile gets the
    // new mode.
    m_displayMode = mode;
    if (m_ctx.changes)
        m_ctx.changes->applyDisplayModeProfile(mode);
    core::logf("[display_mode] switched to %s", displayModeText(mode));
    notify(StyleChange::DisplayMode);
}

// Looks the label up, then changes the preference, the theme and the windows without holding the
// font lock. A label that is neither the default nor a scanned option changes nothing.
void SubtitleStyles::onDisplayFontSelected(std::string_view label)
{
    assertUI();
    std::optional<DisplayFontOption> option;
    {
        std::lock_guard lock(m_fontMu);
        if (label == DefaultFontLabel) {
            // The default is an option with an empty path, which stores an empty preference and
            // hands the theme an empty path.
            option = DisplayFontOption {};
        } else {
            for (const auto& o : m_fontOptions) {
                if (o.Name == label) {
                    // Copied, because a rescan replaces the list once the lock is released.
                    option = o;
                    break;
                }
            }
        }
    }
    if (!option)
        return;
    {
        std::lock_guard lock(m_fontMu);
        // Stored before the listeners are told, so one that reads displayFontLabel gets the new
        // choice.
        m_displayFontLabel = std::string(label);
    }
    notify(StyleChange::DisplayFont);
    WindowBounds rect;
    // Read before the font theme is reinstalled, since this is the rectangle put back at the end.
    if (m_ctx.background)
        rect = m_ctx.background->windowRect();
    if (m_ctx.prefs)
        m_ctx.prefs->SetString("ui.display_font", fileNameOf(option->Path));
    if (m_ctx.theme) {
        m_ctx.theme->SetDisplayFont(option->Path);
        if (m_ctx.changes)
            m_ctx.changes->reinstallFontTheme();
    }
    if (m_ctx.port)
        m_ctx.port->refreshAllSubtitleWindows();
    if (m_ctx.background)
        m_ctx.background->restoreWindowRect(rect);
    setStatus(option->Path.empty() ? std::string("状态：翻译框显示字体已恢复默认")
                                   : "状态：翻译框显示字体已切换为 " + option->Name);
}

// ---- fonts ----

void SubtitleStyles::refreshDisplayFontList()
{
    assertUI();
    // The folders are scanned before the lock is taken, so a slow scan does not hold up threads
    // that resolve fonts.
    auto options = listDisplayFonts(m_ctx.fontRoots);
    {
        // Labels and options are replaced under one lock to keep them in step: label 0 is the
        // default and label i + 1 belongs to option i.
        std::lock_guard lock(m_fontMu);
        m_fontLabels = { std::string(DefaultFontLabel) };
        for (const auto& o : options)
            m_fontLabels.push_back(o.Name);
        m_fontOptions = std::move(options);
    }
    // Sent after the lock is released, because a listener may well call fontLabels, which takes
    // it.
    notify(StyleChange::FontLabels);
}

std::vector<std::string> SubtitleStyles::fontLabels() const
{
    std::lock_guard lock(m_fontMu);
    return m_fontLabels;
}

std::vector<DisplayFontOption> SubtitleStyles::fontOptions() const
{
    std::lock_guard lock(m_fontMu);
    return m_fontOptions;
}

std::string SubtitleStyles::initialDisplayFontLabel() const
{
    std::string stored = m_ctx.prefs ? m_ctx.prefs->StringWithFallback("ui.display_font", "") : std::string();
    std::lock_guard lock(m_fontMu);
    auto found = resolveDisplayFont(m_fontOptions, stored);
    return found.found ? found.name : std::string(DefaultFontLabel);
}

// The lock ends with the inner block, as initialDisplayFontLabel takes it again.
std::string SubtitleStyles::displayFontLabel() const
{
    {
        std::lock_guard lock(m_fontMu);
        if (m_displayFontLabel)
            return *m_displayFontLabel;
    }
    return initialDisplayFontLabel();
}

// Hands out a lasting slot number per normalised language key: the first language gets 1000, the
// next 1001, and asking again returns the same number. A language whose key is empty gets 0, which
// callers treat as no slot.
int SubtitleStyles::languageTabWidthID(std::string_view language)
{
    std::string key = translate::normalizedLangKey(language);
    if (key.empty())
        return 0;
    std::lock_guard lock(m_fontMu);
    // Leaves an existing entry alone, so the counter moves on only when a language is new.
    auto [it, added] = m_slots.try_emplace(key, m_nextSlot);
    if (added)
        ++m_nextSlot;
    return it->second;
}

void SubtitleStyles::applyLanguageDisplayFont(std::string_view language)
{
    if (!m_ctx.theme)
        return;
    int slot = languageTabWidthID(language);
    if (slot <= 0)
        return;
    // Both the slot lookup and the font lookup take m_fontMu themselves, so callers must have
    // released it.
    m_ctx.theme->SetDisplayFontForTabWidth(slot, resolveLanguageDisplayFont(language));
}

// Matches the language's stored file name against the scanned options and returns a path, or an
// empty string when there is no match.
std::string SubtitleStyles::resolveLanguageDisplayFont(std::string_view language) const
{
    std::lock_guard lock(m_fontMu);
    auto found = resolveDisplayFont(m_fontOptions, m_langFonts.get(language));
    return found.found ? found.path : std::string();
}

// Has three outcomes: a match gives the option's name, a stored "a.ttf" without a match gives
// "a.ttf (未找到)", and no stored pick gives the default label.
std::string SubtitleStyles::languageDisplayFontLabel(std::string_view language) const
{
    std::lock_guard lock(m_fontMu);
    std::string configured = m_langFonts.get(language);
    auto found = resolveDisplayFont(m_fontOptions, configured);
    if (found.found)
        return found.name;
    if (!configured.empty())
        return configured + std::string(NotFoundSuffix);
    return std::string(DefaultFontLabel);
}

void SubtitleStyles::saveLanguageDisplayFont(std::string_view language, std::string_view label)
{
    assertUI();
    std::string_view name = label;
    // The label may be one languageDisplayFontLabel made, so its suffix is cut off before the
    // lookup: "a.ttf (未找到)" is looked up as "a.ttf". If no option has that name, the method
    // returns without changing the pick.
    if (name.ends_with(NotFoundSuffix))
        name.remove_suffix(NotFoundSuffix.size());
    name = core::trimSpace(name);
    std::optional<std::string> path;
    LanguageFontConfig held;
    {
        std::lock_guard lock(m_fontMu);
        if (name == DefaultFontLabel) {
            path = std::string();
        } else {
            for (const auto& o : m_fontOptions) {
                if (o.Name == name) {
                    path = o.Path;
                    break;
                }
            }
        }
        if (!path)
            return;
        // Set in memory before the file is written, so the pick holds for this run even if saving
        // fails. The copy lets the file work go on without the lock.
        m_langFonts.set(language, fileNameOf(*path));
        held = m_langFonts;
    }
    // Saved over what the file holds now: a file mended or edited by hand
    // while the program runs keeps its other languages.
    const std::string file = fileNameOf(*path);
    std::optional<core::UnreadFile> aside;
    auto saved = updateLanguageFontConfig(m_ctx.environment, m_ctx.languageFontConfigPath, held,
        [&](LanguageFontConfig& c) { c.set(language, file); }, &aside);
    if (aside)
        tellFontsFile(*aside);
    if (saved) {
        {
            std::lock_guard lock(m_fontMu);
            // Takes over the configuration the save returned, so memory matches the file for the
            // other languages too.
            m_langFonts = *saved;
        }
        if (m_ctx.status)
            m_ctx.status->recover(fontFileSource());
    } else {
        core::logf("[lang-font-config] save failed: %v", saved.error());
        // The pick shows for this run; the operator must know it is not
        // kept, at every pick that fails.
        if (m_ctx.status)
            m_ctx.status->fail(fontFileSource(), "状态：语言字体未保存 - " + fileFailureWords(saved.error()));
    }
    // Reached after a failed save as well. The theme slot gets its font before the displays are
    // restyled.
    applyLanguageDisplayFont(language);
    applySubtitleStyle();
}

void SubtitleStyles::tellFontsFile(const core::UnreadFile& file)
{
    // A file of the operator's that did not read is never only in the log.
    if (m_ctx.status)
        m_ctx.status->holdStatusText("状态：语言字体配置 " + unreadLine(file));
}

// Replaces only the picks in memory; theme slots and displays keep their fonts until a later
// apply.
void SubtitleStyles::reloadLanguageFontConfig()
{
    std::optional<core::UnreadFile> unread;
    auto loaded = loadLanguageFontConfig(m_ctx.environment, m_ctx.languageFontConfigPath, &unread);
    if (unread) {
        // Moved aside or left as it is; this run's picks stay, and the
        // operator hears of the file until it reads or a save replaces it.
        core::logf("[lang-font-config] reload: %s not read: %s", unread->original.string(), unread->cause);
        if (m_ctx.status)
            m_ctx.status->fail(fontFileSource(), languageFontFileUnreadText(*unread));
        // Leaves before m_langFonts is touched, and what the loader returned is dropped.
        return;
    }
    if (m_ctx.status)
        m_ctx.status->recover(fontFileSource());
    std::lock_guard lock(m_fontMu);
    m_langFonts = std::move(loaded);
}

// Failures and recoveries have to name the same source, so that a later success ends the failure
// reported earlier.
StatusSource SubtitleStyles::fontFileSource() const
{
    return statusSource::store(userLanguageFontConfigPath(m_ctx.environment, m_ctx.languageFontConfigPath));
}

std::string languageFontFileUnreadText(const core::UnreadFile& unread)
{
    const auto words = unreadWords(unread);
    std::string text = "状态：语言字体配置文件 " + unread.original.string() + " 读不了（" + words.why + "），";
    // The renaming is mentioned only if the file was moved aside, and the advice at the end only
    // if there is some.
    if (unread.setAside())
        text += "已改名为 " + unread.path.filename().string() + "，";
    text += "这次选的字体照常使用";
    if (!words.todo.empty())
        text += "；" + words.todo;
    return text;
}

LanguageFontConfig SubtitleStyles::languageFontConfig() const
{
    std::lock_guard lock(m_fontMu);
    return m_langFonts;
}

// The options must be scanned first: fonts are resolved against them, so in the reverse order the
// picks would be looked up in an empty list. Must run on the UI thread, which
// refreshDisplayFontList checks.
void SubtitleStyles::startFonts()
{
    refreshDisplayFontList();
    auto cfg = initLanguageFontConfig(m_ctx.environment, m_ctx.prefs, m_ctx.languageFontConfigPath);
    {
        std::lock_guard lock(m_fontMu);
        m_langFonts = std::move(cfg);
    }
    // Without a theme no slots are handed out here; languageTabWidthID still gives them on demand.
    if (!m_ctx.theme)
        return;
    for (const auto& lang : translate::supportedTargetLanguages())
        applyLanguageDisplayFont(lang);
}

// ---- captions ----

SubtitleStyles::Caption SubtitleStyles::shadowCaption() const
{
    bool on = state().shadowOn;
    return { on ? "阴影：开" : "阴影：关", on };
}

SubtitleStyles::Caption SubtitleStyles::transparencyCaption() const
{
    bool on = state().transparencyOn();
    return { on ? "窗口透明：开启" : "窗口透明：关闭", on };
}

SubtitleStyles::Caption SubtitleStyles::topMostCaption() const
{
    // Read from the preferences at each call, as this setting is not part of m_state; without
    // preferences it counts as off.
    bool on = m_ctx.prefs && m_ctx.prefs->BoolWithFallback("ui.overlay_top_most", false);
    return { on ? "窗口置顶：开启" : "窗口置顶：关闭", on };
}

std::string SubtitleStyles::colorRowLabel(ColorRow row) const
{
    RGBA c = color(row);
    std::string hex = colorToHex(c.r, c.g, c.b, c.a);
    switch (row) {
    case ColorRow::Committed:
        return "定稿文字色：" + hex;
    case ColorRow::Live:
        return "进行中文字色：" + hex;
    case ColorRow::Background:
        break;
    }
    return "背景色：" + hex;
}

std::string SubtitleStyles::textSizeLabel() const
{
    // Rounds like the status text in setTextSize, so the label and the status line show the same
    // number.
    return core::sprintf("字号：%d", roundHalfUp(state().textSize));
}

std::string SubtitleStyles::visibleLinesLabel() const
{
    return core::sprintf("显示行数：%d", state().visibleLines);
}

} // namespace ui
