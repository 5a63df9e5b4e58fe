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

// The subtitle windows as the geometry reads and asks them: which windows
// there are, which languages they show, the single window's rows, and the
// two buttons' neighbours. Every call may come from the window-operation
// worker or a UI task; the ones that touch toolkit objects hand over to the
// main thread themselves. A call not overridden answers as if nothing were
// there.
class GeometryWindowsPort {
public:
    struct LanguageWindow {
        std::string label;
        WindowId win = nullptr; // none in single-window mode or before it is made
    };

    virtual ~GeometryWindowsPort() = default;

    virtual WindowId speakerWindow() const { return nullptr; }
    // The speaker window's key ("__speaker__" with several spoken languages).
    virtual std::string speakerWindowLang() const { return {}; }
    // The labels that have a display, in the order their displays were made.
    virtual std::vector<LanguageWindow> languageList() const { return {}; }
    // The per-language shown flag of a label.
    virtual bool languageShown(std::string_view) const { return false; }
    // The hidden-language rules.
    virtual bool languageWindowHidden(std::string_view) const { return false; }
    // The current targets of the speaker's language, in target order.
    virtual std::vector<std::string> currentTargets() const { return {}; }
    // The single window's row order for these targets (source key "" first
    // unless the stored order says otherwise).
    virtual std::vector<std::string> rowOrder(const std::vector<std::string>& targets) const;
    // Whether a window shows the speaker's own words (script mode).
    virtual bool showsSpeakerWords(WindowId) const { return false; }

    // Runs a named background task; false: the geometry runs it as its own
    // task, stopped (and waited for) when it goes.
    virtual bool startTask(const std::string&, std::function<void()>&) { return false; }

    // The two buttons; a window operation not overridden runs at once.
    virtual core::Result<> windowOp(std::string label, std::function<void()> fn);
    virtual void setStatus(const std::string&) { }
    virtual void saveSingleWindowLayout() { }
    virtual void applySubtitleStyle() { }
    virtual bool singleWindowMode() const { return false; }
    virtual void ensureTranslationWindow(const std::string&) { }
    virtual void resyncLanguageWindows() { }

    // Diagnostics (nothing when off) and a window's diagnostics label.
    virtual void diag(const std::string&) const { }
    virtual std::string diagLabel(WindowId) const { return "unknown"; }
};

// The native windows as the geometry sizes and places them. A call not
// overridden answers as if nothing were known.
class NativeWindowsPort {
public:
    virtual ~NativeWindowsPort() = default;
    // The content height of a window's display in toolkit units, when known.
    virtual std::pair<float, bool> displayHeight(WindowId) const { return { 0.f, false }; }
    // The window canvas's scale (1 when unknown).
    virtual float canvasScale(WindowId) const { return 1.f; }
    // Resizes the window's content, in toolkit units.
    virtual void resizeContent(WindowId, float, float) { }
    // Places the window (before its first show when the toolkit can).
    virtual core::Result<> setPositionSmooth(WindowId, int, int) { return core::fail("no window"); }
    // The control window's scaled pixels of a size in toolkit units.
    virtual int scaledPixels(float v) const { return int(std::ceil(v)); }
    // Blocking waits for the native window, then the step; a stop request
    // ends them. Not overridden: the step runs at once.
    virtual void applyWhenWindowReady(WindowId, std::function<void()> step, core::Duration, std::stop_token) { step(); }
    virtual void retryUntilWindowReady(WindowId, std::function<void()> step, core::Duration, std::stop_token) { step(); }
};

class WindowOptions;
// The native windows over toolkit windows (a WindowId is its toolkit window,
// which lives until shutdown): the content resize, the canvas scale and the
// early position, each handed to the main thread; with window options, their
// scaled pixels, display heights and waits for the native window.
class ToolkitNativeWindows : public NativeWindowsPort {
public:
    explicit ToolkitNativeWindows(WindowOptions* options = nullptr)
        : m_options(options)
    {
    }
    std::pair<float, bool> displayHeight(WindowId w) const override;
    float canvasScale(WindowId w) const override;
    void resizeContent(WindowId w, float width, float height) override;
    core::Result<> setPositionSmooth(WindowId w, int x, int y) override;
    int scaledPixels(float v) const override;
    void applyWhenWindowReady(WindowId w, std::function<void()> fn, core::Duration wait, std::stop_token stop) override;
    void retryUntilWindowReady(WindowId w, std::function<void()> fn, core::Duration wait, std::stop_token stop) override;

private:
    WindowOptions* m_options;
};

class SubtitleGeometry {
public:
    // Both ports must outlive the geometry's tasks (stopTasks).
    SubtitleGeometry(WindowCtl& ctl, StringPreferenceStore& prefs, GeometryWindowsPort& windows, NativeWindowsPort& native);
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
    int scaled(float v) const { return m_native.scaledPixels(v); }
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
    std::vector<GeometryWindowsPort::LanguageWindow> languages() const;
    std::string labelOf(WindowId w) const;
    void startTask(std::string name, std::function<void(std::stop_token)> fn);
    void resetOperation();
    // Runs on the window-operation queue and waits for it.
    void asWindowOp(std::string label, const std::function<void()>& fn);
    WindowId speaker() const;
    void saveOperation();

    WindowCtl& m_ctl;
    WindowGeometryPrefs m_stored;
    GeometryWindowsPort& m_windows;
    NativeWindowsPort& m_native;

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
