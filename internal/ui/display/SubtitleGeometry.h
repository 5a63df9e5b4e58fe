#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/ui/display/DisplayPorts.h"
#include "internal/ui/display/WindowPlacement.h"
#include "internal/ui/windows/WindowTasks.h"
#include "internal/windowctl/WindowCtl.h"

// Where the subtitle windows go: their stored rectangles (written only by
// "保存位置" and cleared by "重置翻译框"), the restore at the first show, the
// default rows for windows without a place, the free spot of the speaker
// window, and the slots one language's window hands to another when the
// speaker changes language. All rectangles are outer rectangles in screen
// pixels; content sizes are toolkit units.
namespace ui {

using platform::WindowId;
using windowctl::WindowCtl;

// One row of the default layout.
struct SubtitleRowSlot {
    WindowId win = nullptr;
    std::string prefKey;
    int x = 0, y = 0, w = 0, h = 0;
    float fixedH = 0; // content height in toolkit units
};

// A remembered place of a language's window.
struct LangWindowPos {
    int x = 0, y = 0, w = 0;
    friend bool operator==(const LangWindowPos&, const LangWindowPos&) = default;
};

// What the geometry needs from the subtitle windows and the rest of the
// window side. Every function may be called from the window-operation
// worker or a UI task; the ones that touch toolkit objects hand over to the
// main thread themselves.
struct SubtitleGeometryPorts {
    struct LanguageWindow {
        std::string label;
        WindowId win = nullptr; // none in single-window mode or before it is made
    };

    std::function<WindowId()> speakerWindow;
    // The speaker window's key ("__speaker__" with several spoken languages).
    std::function<std::string()> speakerWindowLang;
    // The labels that have a display, in the order their displays were made.
    std::function<std::vector<LanguageWindow>()> languageList;
    // The per-language shown flag of a label.
    std::function<bool(std::string_view label)> languageShown;
    // The hidden-language rules.
    std::function<bool(std::string_view label)> languageWindowHidden;
    // The current targets of the speaker's language, in target order.
    std::function<std::vector<std::string>()> currentTargets;
    // The single window's row order for these targets (source key "" first
    // unless the stored order says otherwise).
    std::function<std::vector<std::string>(const std::vector<std::string>&)> rowOrder;
    // Whether a window shows the speaker's own words (script mode).
    std::function<bool(WindowId)> showsSpeakerWords;

    // The content height of a window's display in toolkit units, when known.
    std::function<std::pair<float, bool>(WindowId)> displayHeight;
    // The window canvas's scale (1 when unknown).
    std::function<float(WindowId)> canvasScale;
    // Resizes the window's content, in toolkit units.
    std::function<void(WindowId, float width, float height)> resizeContent;
    // Places the window (before its first show when the toolkit can).
    std::function<core::Result<>(WindowId, int x, int y)> setPositionSmooth;
    // The control window's scaled pixels of a size in toolkit units.
    std::function<int(float)> scaledPixels;

    // A named background task; empty: the geometry's own tasks, stopped
    // (and waited for) when it goes.
    std::function<void(std::string name, std::function<void()>)> startTask;
    // Blocking waits for the native window (WindowOptions); a stop request
    // ends them.
    std::function<void(WindowId, std::function<void()>, core::Duration, std::stop_token)> applyWhenWindowReady;
    std::function<void(WindowId, std::function<void()>, core::Duration, std::stop_token)> retryUntilWindowReady;

    // The two buttons.
    std::function<core::Result<>(std::string label, std::function<void()>)> windowOp;
    std::function<void(const std::string&)> setStatus;
    std::function<void()> saveSingleWindowLayout;
    std::function<void()> applySubtitleStyle;
    std::function<bool()> singleWindowMode;
    std::function<void(const std::string& label)> ensureTranslationWindow;
    std::function<void()> resyncLanguageWindows;

    // Diagnostics (empty when off) and a window's diagnostics label.
    std::function<void(const std::string&)> diag;
    std::function<std::string(WindowId)> diagLabel;
};

class WindowOptions;
// The ports the window options serve: scaled pixels, the display height,
// the waits for the native window.
void useWindowOptions(SubtitleGeometryPorts& ports, WindowOptions& opts);

// The ports over toolkit windows (a WindowId is its toolkit window, which
// lives until shutdown): the content resize, the canvas scale and the early
// position, each handed to the main thread.
void useToolkitWindows(SubtitleGeometryPorts& ports);

class SingleWindowManager;
// The single window's row order, its layout save and its mode switch.
void useSingleWindow(SubtitleGeometryPorts& ports, SingleWindowManager& single);

class SubtitleGeometry {
public:
    SubtitleGeometry(WindowCtl& ctl, StringPreferenceStore& prefs, SubtitleGeometryPorts ports);
    ~SubtitleGeometry();
    SubtitleGeometry(const SubtitleGeometry&) = delete;
    SubtitleGeometry& operator=(const SubtitleGeometry&) = delete;

    // Ends the waits of the late placement tasks and waits for them (main
    // thread: main-thread calls are served meanwhile). Before the windows
    // and the looks the tasks read go; later tasks start stopped.
    void stopTasks();

    WindowGeometryPrefs& stored() { return m_stored; }

    void saveWindowState(WindowId w, std::string_view key);
    bool moveWindowToSavedPosition(WindowId w, std::string_view key);
    void restoreWindowSize(WindowId w, std::string_view key);
    void restoreWindowBounds(WindowId w, std::string_view key);
    void fitWindowHeight(WindowId w);
    void applyWindowGeometry(WindowId w, std::string_view key);
    void restoreTranslationWindowBoundsLater(WindowId w, std::string_view key);

    bool wasWindowShown(WindowId w) const;
    // Each time a subtitle window is shown.
    void keepWindowPosition(WindowId w, const std::function<void()>& firstShow);

    std::vector<SubtitleRowSlot> subtitleRowSlots();
    void placeSubtitleWindowsDefault();
    PlacementResult findFreeWindowSpot(WindowId w, const std::vector<PixelRect>& extra);
    void moveSpeakerWindowToFreeSpot(std::string_view reason, const std::vector<PixelRect>& extra);

    WindowId languageWindowFor(std::string_view language) const;
    bool isLanguageWindowShown(std::string_view language) const;
    bool storeSpeakerSlotForLanguage(std::string_view language);
    std::pair<LangWindowPos, bool> takeSpeakerSlotForLanguage(std::string_view language);
    bool takeLanguageWindowPosition(WindowId w);
    bool moveSpeakerWindowToLanguageSlot(std::string_view language);
    bool handOverHiddenSourceSlot(std::string_view from, std::string_view to);

    // The buttons "保存位置" and "重置翻译框" (each waits for its window
    // operation).
    void saveAllWindowPositions();
    void resetOverlayWindows();

    static constexpr std::string_view kSpeakerFallbackKey = "__speaker__";
    static constexpr std::string_view kLanguageKeyPrefix = "proj_trans_";

private:
    struct Area {
        int left = 0, top = 0; // the work area's origin (0, 0 when unreadable)
        std::optional<int> bottom, right;
    };
    Area workArea();
    int margin() const { return scaled(64); }
    int gap() const { return scaled(8); }
    int scaled(float v) const { return m_ports.scaledPixels ? m_ports.scaledPixels(v) : int(std::ceil(v)); }
    float scaleOf(WindowId w) const;
    int canvasPixels(WindowId w, float size) const;
    std::pair<float, bool> heightOf(WindowId w) const;
    void resize(WindowId w, float width, float height);
    void diag(const std::string& line) const;
    std::string speakerKey() const;
    // The speaker key, or "__speaker__" when that key has nothing stored.
    std::string speakerKeyWithFallback() const;
    std::optional<PixelRect> nativeRect(WindowId w);
    bool placed(WindowId w) const { return wasWindowShown(w); }
    std::vector<SubtitleGeometryPorts::LanguageWindow> languages() const;
    std::string labelOf(WindowId w) const;
    void startTask(std::string name, std::function<void(std::stop_token)> fn);
    void resetOperation();
    // Runs on the window-operation queue and waits for it.
    void asWindowOp(std::string label, const std::function<void()>& fn);
    WindowId speaker() const;
    void saveOperation();

    WindowCtl& m_ctl;
    WindowGeometryPrefs m_stored;
    SubtitleGeometryPorts m_ports;

    mutable std::mutex m_placedMu;
    std::map<WindowId, bool> m_placed;
    mutable std::mutex m_slotsMu;
    std::map<std::string, LangWindowPos> m_slots; // by normalizedLangKey
    // Last: stopped first when the geometry goes.
    std::stop_source m_stop;
    WindowTasks m_tasks;
};

// The geometry as the subtitle windows see it.
class SubtitleGeometryPortAdapter final : public WindowGeometryPort {
public:
    explicit SubtitleGeometryPortAdapter(SubtitleGeometry& geo)
        : m_geo(geo)
    {
    }
    Saved savedWindowGeometry(const std::string& key) const override;
    void restoreWindowSize(toolkit::Window& w, const std::string& key) override;
    bool moveWindowToSavedPosition(toolkit::Window& w, const std::string& key) override;
    void applyWindowGeometry(toolkit::Window& w, const std::string& key) override;
    void restoreTranslationWindowBoundsLater(toolkit::Window& w, const std::string& key) override;
    void keepWindowPosition(toolkit::Window& w, std::function<void()> firstShowAction) override;
    void placeSubtitleWindowsDefault() override;

private:
    SubtitleGeometry& m_geo;
};

} // namespace ui
