#pragma once

#include <atomic>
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

// What the display side offers the window options: its diagnostics, the
// windows' labels, the UI queue, the control window's scale and the subtitle
// windows' heights. Any thread.
class WindowOptionsPort : public WindowDiagPort {
public:
    // Posts a UI task under a source name.
    virtual void enqueueUI(std::string_view source, std::function<void()> fn) = 0;
    // The control window's scale (`uncappedWindowScale`); 1 without one.
    virtual float controlScale() const = 0;
    // The height a subtitle window's content needs; false: the window is no
    // subtitle window (yet).
    virtual std::pair<float, bool> subtitleWindowHeight(WindowId w) const = 0;
};

struct WindowOptionsParts {
    WindowCtl* ctl = nullptr;
    core::Clock* clock = nullptr;
    WindowSet* windows = nullptr;
    WindowOptionsPort* port = nullptr; // required
};

// What toggleWindowTopMost changes besides the windows (UI thread).
class TopMostPort {
public:
    virtual ~TopMostPort() = default;
    virtual void setStatus(const std::string& text) = 0;
    // "ui.overlay_top_most"
    virtual void savePreference(bool on) = 0;
    virtual void refreshButton() = 0;
    virtual void applySingleWindow() = 0;
    virtual void raiseControlWindow() = 0;
};

// The options of every audience window at once, as the look and the
// projection switches change them.
class AllWindowOptionsPort {
public:
    virtual ~AllWindowOptionsPort() = default;
    // Speaker, language windows, background window; the first error ends it.
    virtual core::Result<> applyAllWindowOptions() = 0;
    // The overlay's opacity as the look stores it (UI thread).
    virtual void setOverlayOpacity(double opacity) = 0;
};

// One window's setup as a window outside the subtitle set (the background
// image window) asks for it: its options now or as soon as its native
// window exists, the borderless frame, the save-on-move callback, and a
// step retried until the native window is ready.
class WindowSetupPort {
public:
    virtual ~WindowSetupPort() = default;
    virtual core::Result<> applyWindowOptions(WindowId w) = 0;
    virtual void applyWindowOptionsLater(WindowId w) = 0;
    virtual void applyBorderlessLater(WindowId w) = 0;
    virtual void setManualChangeCallbackLater(WindowId w, std::function<void()> fn) = 0;
    // Blocks (in a background task) until `apply` ran with the native window
    // ready, the wait is over, or the task's stop is requested.
    virtual void retryUntilWindowReady(WindowId w, std::function<void()> apply, core::Duration wait, std::stop_token stop)
        = 0;
};

class WindowOptions final : public AllWindowOptionsPort, public WindowSetupPort {
public:
    // topMost and opacity are the preferences' start values.
    WindowOptions(WindowOptionsParts parts, bool topMost, float opacity);
    ~WindowOptions() override;

    bool topMost() const { return m_topMost.load(); }
    float opacity() const { return m_opacity.load(); }
    // UI thread (the transparency control).
    void setOpacity(float opacity);
    bool overlayTransparent() const { return opacity() < 0.999f; }

    // Option sets; not-ready counts as success, other errors are joined one
    // per line.
    core::Result<> applySubtitleWindowOptions(WindowId w);
    core::Result<> applyBackgroundImageWindowOptions(WindowId w);
    core::Result<> applyWindowOptions(WindowId w) override;
    core::Result<> applyAllWindowOptions() override;
    void setOverlayOpacity(double opacity) override { setOpacity(static_cast<float>(opacity)); }

    // Blocking waits for the native window (calling thread).
    // A stop request ends the waits at once (a closing program must not sit
    // out the setup wait of a window that never became ready).
    void applyWhenWindowReady(
        WindowId w, const std::function<void()>& apply, core::Duration wait, std::stop_token stop = {});
    void retryWindowSetup(WindowId w, const std::string& stepName, const std::function<core::Result<>()>& step,
        std::stop_token stop = {});
    // Each try runs `apply` in a UI task and waits up to 2 s for its answer;
    // a stop request ends the tries.
    void retryUntilWindowReady(
        WindowId w, std::function<void()> apply, core::Duration wait, std::stop_token stop = {}) override;
    void retrySingleWindowLayout(WindowId w, const std::function<bool()>& layout);

    // Background tasks.
    void applyWindowOptionsLater(WindowId w) override;
    void applyBorderlessLater(WindowId w) override;
    void applyColorKeyLater(WindowId w, windowctl::Colour c, bool on);
    void setManualChangeCallbackLater(WindowId w, std::function<void()> fn) override;
    void pulseWindowToFrontLater(WindowId w);
    // At most one refresh per window every 15 s.
    void refreshWindowOptions(WindowId w);

    // UI thread: the top-most button.
    void toggleWindowTopMost(TopMostPort& port);

    // Pixels at the control window's scale.
    int scaledPixels(float size) const;
    std::pair<float, bool> subtitleWindowHeightLookup(WindowId w) const;

    // Tests: waits for every task started so far.
    void waitForTasks() { m_tasks.waitAll(); }
    // Asks the option tasks to stop and waits for them. An owner calls it
    // while the windows those tasks reach still exist: waiting runs queued
    // main-thread calls, and one may still reach a window.
    void stopTasks() { m_tasks.stopAll(); }

private:
    bool ready(WindowId w) { return nativeWindowPosition(*m_parts.ctl, w); }
    void diag(const std::string& line) const { m_parts.port->diag(line); }
    std::string label(WindowId w) const { return m_parts.port->label(w); }
    void later(WindowId w, std::string task, std::string step, std::function<core::Result<>()> fn,
        std::function<void()> after = {});

    WindowOptionsParts m_parts;
    std::atomic<bool> m_topMost;
    std::atomic<float> m_opacity;
    std::mutex m_refreshMu;
    std::map<WindowId, bool> m_pending;
    std::map<WindowId, core::TimePoint> m_lastRefresh;
    core::ThreadChecker m_uiThread;
    WindowTasks m_tasks;
};

} // namespace ui
