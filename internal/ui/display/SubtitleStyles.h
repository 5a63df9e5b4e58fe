#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/CallbackList.h"
#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/core/Subscription.h"
#include "internal/ui/display/BackgroundImageSlot.h"
#include "internal/ui/display/LangStyleOverrides.h"
#include "internal/ui/display/LookChangePort.h"
#include "internal/ui/display/SubtitleDisplaysPort.h"
#include "internal/ui/look/Colors.h"
#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/LanguageFontConfig.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/StringPrefs.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "internal/ui/runtime/WindowOpQueue.h"
#include "internal/ui/stream/SourceStreamStyle.h"
#include "internal/ui/subtitles/DisplayMode.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/WindowOptions.h"

namespace ui {

// The status line's words for a language font file that does not read:
// which file, why, where it went and that this run's picks stay.
std::string languageFontFileUnreadText(const core::UnreadFile& unread);


// The colour every subtitle background is painted in while the windows are
// see-through: the window options make exactly this colour transparent.
inline constexpr RGBA SubtitleColourKey { 1, 2, 3, 255 };
inline constexpr double TransparentOpacity = 0.2;

// The operator's subtitle look, as stored.
struct SubtitleStyleState {
    RGBA committed { 255, 255, 255, 255 };
    RGBA live { 255, 230, 140, 255 };
    RGBA background { 12, 12, 12, 255 };
    RGBA shadow { 0, 0, 0, 180 };
    bool shadowOn = true;
    float textSize = 36;
    int visibleLines = 3;
    double opacity = 1;
    bool transparencyOn() const { return opacity < 0.999; }
};
SubtitleStyleState loadSubtitleStyleState(StringPreferenceStore& prefs);

// The record every display starts from: all zero but the placeholder colour
// and a padding of 12.
SourceStreamStyle subtitleStyleTemplate();

// The three colour rows of the settings windows.
enum class ColorRow { Committed, Live, Background };

// What the look's controls are told after a change (UI thread).
enum class StyleChange { Color, Shadow, Transparency, TextSize, VisibleLines, FontLabels, DisplayFont, DisplayMode };

struct SubtitleStyleParts {
    StringPreferenceStore* prefs = nullptr;
    UITaskQueue* ui = nullptr;
    WindowOpQueue* windowOps = nullptr;
    core::Clock* clock = nullptr;
    StatusLine* status = nullptr;
    SubtitleDisplaysPort* port = nullptr;
    LangStyleOverrides* overrides = nullptr;
    // Absent until the shell has built the theme.
    AppFontTheme* theme = nullptr;
    FontFolderRoots fontRoots;
    // configs/language_fonts.json unless set.
    std::string languageFontConfigPath;
    core::Environment environment; // may name the folder that path is under
    // The window options' opacity follows the stored one; a transparency
    // change applies every window's options. Absent: nothing to apply.
    AllWindowOptionsPort* windowOptions = nullptr;
    // Its rectangle is kept across a font change; its content follows the
    // transparency. Absent: no background image window.
    BackgroundImagePort* background = nullptr;
    // The font theme and the roads after a change (absent: nothing beyond
    // the windows).
    LookChangePort* changes = nullptr;
};

// The subtitle look: the style state, the two style builders, applying the
// style to every display (at once or coalesced), the window heights, the
// colour, shadow, transparency, size and line setters, the display font and
// the per-language fonts. Created by the shell after the preferences,
// before the subtitle windows; it must outlive the UI task queue's and the
// window-operation queue's last run. Setters run on the UI thread; the two
// coalesced requests may come from any thread; the builders may be called
// from any thread (the state is guarded).
class SubtitleStyles {
public:
    explicit SubtitleStyles(SubtitleStyleParts ctx);
    ~SubtitleStyles();
    SubtitleStyles(const SubtitleStyles&) = delete;
    SubtitleStyles& operator=(const SubtitleStyles&) = delete;

    SubtitleStyleState state() const;

    // ---- building and applying ----
    SourceStreamStyle baseSubtitleStyle() const;
    SourceStreamStyle subtitleStyleForLanguage(std::string_view language, const SourceStreamStyle& base) const;
    // The stored background colour (without the colour key) and whether the
    // windows are see-through.
    RGBA projectionBackgroundColor() const { return state().background; }
    bool windowTransparencyOn() const { return state().transparencyOn(); }
    void applySubtitleStyle();
    void applySubtitleStyleLater();
    void applySubtitleWindowHeights();
    // Shutdown: a refit sleeping out its spacing wakes and does nothing; later
    // refits and queued style applies do nothing. Any thread, never waits (a
    // refit running may itself wait for the main thread).
    void stopRefits();
    // The content height a subtitle window needs; none for a window that is
    // neither the speaker's nor a language's with a display.
    std::optional<float> subtitleWindowHeightFor(WindowId window) const;
    void clearSubtitleDisplays();
    void refreshTranslationDisplays();

    // ---- setters (UI thread) ----
    void setColor(ColorRow row, RGBA c);
    RGBA color(ColorRow row) const;
    // A swatch or picker choice: the setter, then the row's status text.
    void chooseColor(ColorRow row, RGBA c);
    void setShadowColor(RGBA c);
    void toggleSubtitleShadow();
    void toggleWindowTransparency();
    void setTextSize(double value);
    void setVisibleLines(double value);
    void onDisplayModeSelected(std::string_view label);
    void onDisplayFontSelected(std::string_view label);

    // ---- fonts ----
    void refreshDisplayFontList();
    std::vector<std::string> fontLabels() const;
    std::vector<DisplayFontOption> fontOptions() const;
    // The label the display font drop-down starts on ("默认" when the stored
    // font is not found).
    std::string initialDisplayFontLabel() const;
    // The label last chosen in a display font drop-down (the start label
    // until then) and the display mode last chosen.
    std::string displayFontLabel() const;
    DisplayMode selectedDisplayMode() const { return m_displayMode.load(); }
    int languageTabWidthID(std::string_view language);
    void applyLanguageDisplayFont(std::string_view language);
    std::string resolveLanguageDisplayFont(std::string_view language) const;
    std::string languageDisplayFontLabel(std::string_view language) const;
    void saveLanguageDisplayFont(std::string_view language, std::string_view label);
    void reloadLanguageFontConfig();
    LanguageFontConfig languageFontConfig() const;
    // Font list, configuration (created or migrated once) and every target
    // language's slot and font, in that order.
    void startFonts();

    // ---- captions ----
    struct Caption {
        std::string text;
        bool high = false; // high importance, else medium
    };
    Caption shadowCaption() const;
    Caption transparencyCaption() const;
    Caption topMostCaption() const;
    std::string colorRowLabel(ColorRow row) const;
    std::string textSizeLabel() const;
    std::string visibleLinesLabel() const;

    // The controls follow changes through listeners (UI thread); a listener
    // is removed when its subscription goes.
    core::Subscription addListener(std::function<void(StyleChange)> fn);

    const SubtitleStyleParts& context() const { return m_ctx; }
    void setStatus(const std::string& text) const;

private:
    // The operator's language font file, the source of its failures.
    StatusSource fontFileSource() const;
    void notify(StyleChange change);
    void tellFontsFile(const core::UnreadFile& file);
    void assertUI() const;
    void applyShadowChange();
    void runHeightRefit(std::stop_token stop);

    SubtitleStyleParts m_ctx;
    mutable std::mutex m_stateMu;
    SubtitleStyleState m_state;

    // Font options, labels, the per-language configuration and the slots;
    // guarded because window creation may ask from the worker.
    mutable std::mutex m_fontMu;
    std::vector<DisplayFontOption> m_fontOptions;
    std::vector<std::string> m_fontLabels;
    LanguageFontConfig m_langFonts;
    // The failed save of the language fonts held on the status line; UI
    // thread.
    std::map<std::string, int> m_slots;
    std::optional<std::string> m_displayFontLabel;
    std::atomic<DisplayMode> m_displayMode { DisplayMode::Projection };
    int m_nextSlot = 1000;

    std::atomic<bool> m_stylePending { false };
    std::atomic<bool> m_heightPending { false };
    std::optional<core::TimePoint> m_lastRefit;
    // Shared with queued refits and style tasks, which may run after the
    // look is gone and then do nothing. A refit checks it under the lock and
    // holds the lock while it runs; a style task runs on the UI thread, the
    // destroying one, and never takes the lock.
    struct Alive {
        std::mutex mu;
        std::atomic<bool> alive { true };
        std::stop_source stop;
    };
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();

    // The subscriptions may outlive the look.
    core::CallbackList<StyleChange> m_listeners;
    core::ThreadChecker m_uiThread;
};

// The swatch colours of a row: the palette with alpha 255.
std::vector<RGBA> swatchColors();

} // namespace ui
