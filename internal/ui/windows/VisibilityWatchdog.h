#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/ui/windows/VisibilityWishPort.h"
#include "internal/ui/windows/WindowFrame.h"

namespace toolkit {
class Window;
}

// A moment after the audience windows are shown, each is checked and, when
// it ended up hidden, minimised, off-screen or empty, hidden and shown again
// (at most three times) unless the program has decided otherwise about it
// meanwhile. Every check writes one diagnostics line.
namespace ui {

struct CanvasFacts {
    float width = 0, height = 0, scale = 1;
};

// How the check hides, shows and measures one window (see
// toolkitVisibilityTarget). Called off the main thread.
class WatchedWindow {
public:
    virtual ~WatchedWindow() = default;
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual CanvasFacts canvas() = 0;
};

struct VisibilityTarget {
    WindowId win = nullptr;
    // Null: wanted while its visibility generation holds; nothing reapplied.
    std::shared_ptr<VisibilityWishPort> wish;
    // Null: the window is neither hidden nor shown and has no canvas.
    std::shared_ptr<WatchedWindow> window;
};

// A target for a toolkit window: hide, show and the canvas run on the main
// thread. A null window gives a target without a window (ignored).
VisibilityTarget toolkitVisibilityTarget(const std::shared_ptr<toolkit::Window>& w,
    std::shared_ptr<VisibilityWishPort> wish);

struct WatchdogParts {
    WindowCtl* ctl = nullptr;
    core::Clock* clock = nullptr;
    const WindowVisibilityTracker* tracker = nullptr;
    // Absent: no lines written.
    WindowDiagPort* diag = nullptr;
    // Shutdown: the waits end early and the check gives up.
    std::stop_token stop;
};

// Blocks until every target was found fine, repaired, given up or abandoned.
// Not on the main thread (it waits for hides and shows made there).
void checkWindowVisibility(const WatchdogParts& parts, const std::string& reason,
    const std::vector<VisibilityTarget>& targets);

} // namespace ui
