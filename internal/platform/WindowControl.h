#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/Result.h"

// The native side of window control: what the GUI toolkit does not offer by
// itself (frames that resize from the content's edges, stacking, blending,
// focus rules, outer geometry, work areas, the pointer, the open-file dialog
// and the file manager). The X11 implementation sits with the window code,
// which may see the toolkit; tests use the recording fake.
namespace platform {

// The identity of a toolkit window as this interface sees it. The
// implementation knows what it stands for; null is no window.
using WindowId = const void*;

// The native window of a live toolkit window does not exist yet (it is made
// at the first show) or no longer exists (the window was closed).
inline const core::Error ErrNativeWindowMissing { "native window not created" };
// The toolkit has shut down; the message of the error that wraps it says how
// it was noticed.
inline const core::Error ErrToolkitGone { "toolkit has shut down" };

struct NativePoint {
    int x = 0, y = 0;
    friend bool operator==(const NativePoint&, const NativePoint&) = default;
};

struct NativeSize {
    int width = 0, height = 0;
    friend bool operator==(const NativeSize&, const NativeSize&) = default;
};

struct NativeRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const NativeRect&, const NativeRect&) = default;
};

struct KeyColour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const KeyColour&, const KeyColour&) = default;
};

// What the native window looks like right now, read from the window system.
struct NativeWindowFacts {
    bool visible = false;
    bool minimized = false;
    NativeRect outer;
};

struct OpenFileRequest {
    WindowId owner = nullptr; // may be null
    std::string title;
    std::string filterName;
    std::vector<std::string> patterns; // "*.docx", ...
    std::string initialDir; // empty: the dialog's choice
    // Requested: the wait ends as a cancel would end it (the program quits);
    // the dialog goes with its window.
    std::stop_token stop;
};

class WindowControl {
public:
    virtual ~WindowControl() = default;

    // Frame: without decorations the window resizes itself from a 10 px band
    // along its edges (only the left and right ones when width-only); with
    // them the window manager's frame comes back.
    virtual core::Result<> setBorderless(WindowId w, bool on) = 0;
    virtual core::Result<> setResizeWidthOnly(WindowId w, bool on) = 0;
    // Runs once when the user ends a move or a resize of the window. An empty
    // function removes it.
    virtual core::Result<> setManualChangeCallback(WindowId w, std::function<void()> fn) = 0;

    virtual core::Result<> setFloating(WindowId w, bool on) = 0;
    virtual core::Result<> lower(WindowId w) = 0;
    virtual core::Result<> raiseAndFocus(WindowId w) = 0;
    // How the window is blended: a colour whose pixels become see-through
    // (none: no key) and a whole-window opacity 0..1.
    virtual core::Result<> setBlend(WindowId w, std::optional<KeyColour> key, float opacity) = 0;
    virtual core::Result<> setNoActivate(WindowId w, bool on) = 0;

    virtual core::Result<NativeRect> outerRect(WindowId w) = 0;
    virtual core::Result<> setOuterRect(WindowId w, std::optional<NativePoint> pos, std::optional<NativeSize> size) = 0;
    virtual core::Result<NativeWindowFacts> facts(WindowId w) = 0;

    virtual core::Result<NativeRect> primaryWorkArea() = 0;
    virtual core::Result<NativeRect> workAreaFor(WindowId w) = 0;
    virtual core::Result<NativePoint> cursorPosition() = 0;

    // Blocks until the user picked a file (the path) or cancelled (none). Not
    // from the UI thread.
    virtual core::Result<std::optional<std::string>> openFile(const OpenFileRequest& req) = 0;
    // Shows the file in the file manager; does not wait for it.
    virtual core::Result<> revealFile(const std::string& path) = 0;

    // Called with the window whose native window went away, so that state
    // kept per window can go with it. One handler; set before use.
    virtual void setNativeGoneHandler(std::function<void(WindowId)> fn) = 0;
};

} // namespace platform
