#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/core/Task.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Geometry.h"

namespace toolkit {
class Application;
class Window;
}

// Helpers every borderless audience window and the control window share:
// creation and placement, work-area fitting, centring a settings window,
// the retry that waits for a native window, visibility generations and the
// keys and geometry the window-geometry code stores.
namespace ui {

using windowctl::WindowCtl;
using WindowId = platform::WindowId;

inline WindowId windowId(const toolkit::Window* w) { return w; }

// ---- creation and placement (UI thread unless stated) ----
std::shared_ptr<toolkit::Window> newUndecoratedWindow(toolkit::Application& app, const std::string& title);
// The position is applied when the window is first shown (any thread).
core::Result<> setWindowPositionSmooth(toolkit::Window& w, int x, int y);
void setDecoratedScaleReference(toolkit::Application& app, toolkit::Window* w);
// The scale without the decorated cap when known, else the canvas scale,
// else 1.
float uncappedWindowScale(float uncapped, float canvasScale);
float uncappedWindowScale(const toolkit::Window& w);

// What the helpers read from a toolkit window besides its native window,
// read on the main thread (any thread may ask).
struct WindowView {
    WindowId id = nullptr;
    toolkit::Size canvasSize;
    float canvasScale = 1;
    toolkit::Size minSize;
};
WindowView viewOf(toolkit::Window& w);

// Moves (and with `shrink` shrinks) the window into its monitor's work area.
core::Result<> keepWindowInWorkArea(WindowCtl& ctl, WindowId w, bool shrink);
// The native outer size, else the content's minimum size, else the canvas
// size (rounded), while both sides are positive.
std::optional<windowctl::Size> childWindowOuterSize(WindowCtl& ctl, const WindowView& child);
bool centerChildOverParent(WindowCtl& ctl, WindowId parent, const WindowView& child);

// Centres a settings window over the main window; when that fails at once a
// task tries again after 30, 60, 120, 240 and 480 ms and then centres the
// child on the screen. The returned task (empty when none was needed) must
// outlive the tries.
core::Task positionChildWindowNearParent(WindowCtl& ctl, core::Clock& clock, toolkit::Window* parent,
    std::shared_ptr<toolkit::Window> child);

// ---- waiting for the native window ----
// Absent stays absent, ErrWindowNotReady (through any wrapping) becomes
// absent, anything else is returned unchanged.
core::Result<> ignoreWindowNotReady(core::Result<> r);

struct RetryOutcome {
    bool ready = false;
    core::Error err; // empty: none
    bool ok() const { return ready && err.ok(); }
};
// Tries ready() then apply() (apply on every try, ready or not) until ready
// holds and apply succeeds, or until `timeout` has passed; pauses 20, 40, 80,
// 160, 320, then 500 ms between tries. A stop request ends it early.
RetryOutcome retryApplyUntilSucceeded(const std::function<bool()>& ready,
    const std::function<core::Result<>()>& apply, core::Duration timeout, core::Clock& clock,
    std::stop_token stop = {});
void retryApplyUntilReady(const std::function<bool()>& ready, const std::function<void()>& apply,
    core::Duration timeout, core::Clock& clock, std::stop_token stop = {});

// Where a window part writes its diagnostics lines and how it names a
// window in them. Any thread.
class WindowDiagPort {
public:
    virtual ~WindowDiagPort() = default;
    // One line; dropped while the log is off.
    virtual void diag(const std::string& line) = 0;
    virtual std::string label(WindowId w) const = 0;
};

// ---- visibility generations ----
// One counter per window, raised by every show or hide decision the program
// makes for it. Any thread.
class WindowVisibilityTracker {
public:
    void Bump(const void* window);
    std::uint64_t Current(const void* window) const;

private:
    mutable std::mutex m_mu;
    std::map<const void*, std::uint64_t> m_gen;
};

// ---- keys and geometry ----
std::string translationWindowPrefKey(std::string_view key, std::string_view field);
std::string normalizeWindowKey(std::string_view key);
std::string backgroundImageWindowPrefKey(std::string_view field);
bool isValidWindowPosition(int x, int y);
// Whether the native window exists (its position can be read).
bool nativeWindowPosition(WindowCtl& ctl, WindowId w);
int canvasScaledPixels(float canvasScale, float size);

struct WindowBounds {
    int x = 0, y = 0, width = 0, height = 0;
    bool ok = false;
    friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};
WindowBounds currentWindowBounds(WindowCtl& ctl, const WindowView& w);

} // namespace ui
