#pragma once

#include <atomic>
#include <stop_token>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/core/ThreadChecker.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/WindowTasks.h"

// The options of the audience windows (top-most, opacity, the see-through
// colour key, no activation, z-order, the borderless frame) and the retries
// that apply them as soon as a window's native window exists.
namespace ui {

// The windows the options reach. The subtitle windows fill it as they are
// made; any thread reads it.
class WindowSet {
public:
    virtual ~WindowSet() = default;
    virtual WindowId speakerWindow() const = 0;
    virtual WindowId backgroundImageWindow() const = 0;
    // The language windows in the order of the language list; labels
    // without a window are left out.
    virtual std::vector<WindowId> languageWindows() const = 0;
};

// The colour subtitle windows paint their background in while the overlay
// is transparent.
inline constexpr windowctl::Colour kColourKey { 1, 2, 3, 255 };

struct WindowOptionsContext {
    WindowCtl* ctl = nullptr;
    core::Clock* clock = nullptr;
    WindowSet* windows = nullptr;
    // Writes one diagnostics line; empty when the log is off.
    std::function<void(const std::string&)> diag;
    // The diagnostics label of a window.
    std::function<std::string(WindowId)> label;
    // Posts a UI task under a source name.
    std::function<void(std::string_view source, std::function<void()>)> enqueueUI;
};

// What toggleWindowTopMost changes besides the windows (UI thread).
struct TopMostHooks {
    std::function<void(const std::string&)> setStatus;
    std::function<void(bool)> savePreference; // "ui.overlay_top_most"
    std::function<void()> refreshButton;
    std::function<void()> applySingleWindow;
    std::function<void()> raiseControlWindow;
};

class WindowOptions {
public:
    // topMost and opacity are the preferences' start values.
    WindowOptions(WindowOptionsContext ctx, bool topMost, float opacity);
    ~WindowOptions();

    bool topMost() const { return m_topMost.load(); }
    float opacity() const { return m_opacity.load(); }
    // UI thread (the transparency control).
    void setOpacity(float opacity);
    bool overlayTransparent() const { return opacity() < 0.999f; }

    // Option sets; not-ready counts as success, other errors are joined one
    // per line.
    core::Result<> applySubtitleWindowOptions(WindowId w);
    core::Result<> applyBackgroundImageWindowOptions(WindowId w);
    core::Result<> applyWindowOptions(WindowId w);
    // Speaker, language windows, background window; the first error ends it.
    core::Result<> applyAllWindowOptions();

    // Blocking waits for the native window (calling thread).
    // A stop request ends the waits at once (a closing program must not sit
    // out the setup wait of a window that never became ready).
    void applyWhenWindowReady(
        WindowId w, const std::function<void()>& apply, core::Duration wait, std::stop_token stop = {});
    void retryWindowSetup(WindowId w, const std::string& stepName, const std::function<core::Result<>()>& step,
        std::stop_token stop = {});
    // Each try runs `apply` in a UI task and waits up to 2 s for its answer;
    // a stop request ends the tries at once (the UI queue may be gone).
    void retryUntilWindowReady(
        WindowId w, std::function<void()> apply, core::Duration wait, std::stop_token stop = {});
    void retrySingleWindowLayout(WindowId w, const std::function<bool()>& layout);

    // Background tasks.
    void applyWindowOptionsLater(WindowId w);
    void applyBorderlessLater(WindowId w);
    void applyColorKeyLater(WindowId w, windowctl::Colour c, bool on);
    void setManualChangeCallbackLater(WindowId w, std::function<void()> fn);
    void pulseWindowToFrontLater(WindowId w);
    // At most one refresh per window every 15 s.
    void refreshWindowOptions(WindowId w);

    // UI thread: the top-most button.
    void toggleWindowTopMost(const TopMostHooks& hooks);

    // The control window's scale (`uncappedWindowScale`), set by the shell.
    void setControlScale(std::function<float()> scale) { m_controlScale = std::move(scale); }
    int scaledPixels(float size) const;
    // Filled once the subtitle windows exist.
    void setHeightFunction(std::function<std::pair<float, bool>(WindowId)> fn);
    std::pair<float, bool> subtitleWindowHeightLookup(WindowId w) const;

    // Tests: waits for every task started so far.
    void waitForTasks() { m_tasks.waitAll(); }

private:
    bool ready(WindowId w) { return nativeWindowPosition(*m_ctx.ctl, w); }
    void diag(const std::string& line) const
    {
        if (m_ctx.diag)
            m_ctx.diag(line);
    }
    std::string label(WindowId w) const { return m_ctx.label ? m_ctx.label(w) : "unknown"; }
    void later(WindowId w, std::string task, std::string step, std::function<core::Result<>()> fn,
        std::function<void()> after = {});

    WindowOptionsContext m_ctx;
    std::atomic<bool> m_topMost;
    std::atomic<float> m_opacity;
    std::function<float()> m_controlScale;
    mutable std::mutex m_heightMu;
    std::function<std::pair<float, bool>(WindowId)> m_height;
    std::mutex m_refreshMu;
    std::map<WindowId, bool> m_pending;
    std::map<WindowId, core::TimePoint> m_lastRefresh;
    core::ThreadChecker m_uiThread;
    WindowTasks m_tasks;
};

} // namespace ui
