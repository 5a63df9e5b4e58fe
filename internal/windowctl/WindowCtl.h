#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "internal/platform/WindowControl.h"

// Native control of the subtitle windows, the background image window, the
// single window and the main window, over the platform's window control.
// Every operation reports failure as an error value; a window whose native
// window does not exist yet gives ErrWindowNotReady. Safe from any thread.
namespace windowctl {

using platform::WindowId;

inline const core::Error ErrWindowNotReady { "字幕窗口尚未准备好，请先显示字幕端" };

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// Blend flags of the layered record.
inline constexpr std::uint32_t kLayeredColourKey = 1;
inline constexpr std::uint32_t kLayeredAlpha = 2;

struct WindowVisibility {
    bool visible = false;
    bool minimized = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool layered = false;
    bool hasLayeredAttributes = false;
    std::uint32_t colorKey = 0; // red | green << 8 | blue << 16
    std::uint8_t alpha = 0;
    std::uint32_t layeredFlags = 0;
};

struct Point {
    int x = 0, y = 0;
};
struct Size {
    int width = 0, height = 0;
};
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

class WindowCtl {
public:
    explicit WindowCtl(platform::WindowControl& native);
    ~WindowCtl();
    WindowCtl(const WindowCtl&) = delete;
    WindowCtl& operator=(const WindowCtl&) = delete;

    core::Result<> SetBorderless(WindowId w, bool on);
    core::Result<> SetManualChangeCallback(WindowId w, std::function<void()> fn);
    core::Result<> SetResizeWidthOnly(WindowId w, bool on);
    // On: kept above other windows. Off: also sent to the bottom.
    core::Result<> SetAlwaysOnTop(WindowId w, bool on);
    // alpha is clamped to 0..1.
    core::Result<> SetOpacity(WindowId w, float alpha);
    // The colour's alpha is ignored.
    core::Result<> SetColorKey(WindowId w, Colour c, bool on);
    core::Result<> SetNoActivate(WindowId w, bool on);
    // A null window is no error and does nothing.
    core::Result<> SendToBack(WindowId w);
    core::Result<> BringToFront(WindowId w);

    core::Result<Point> GetPosition(WindowId w);
    core::Result<> SetPosition(WindowId w, int x, int y);
    core::Result<Size> GetOuterSize(WindowId w);
    core::Result<> SetOuterSize(WindowId w, int width, int height);
    core::Result<> SetOuterBounds(WindowId w, int x, int y, int width, int height);
    core::Result<Rect> PrimaryWorkArea();
    core::Result<Rect> WorkAreaFor(WindowId w);
    core::Result<Point> GetCursorPosition();
    core::Result<WindowVisibility> VisibilityState(WindowId w);

    // Blocks until the user chose (the path) or cancelled (none), or `stop`
    // is requested (none): call it from a background task. A null or not yet
    // shown owner means no owner.
    core::Result<std::optional<std::string>> OpenFile(WindowId owner, const std::string& title,
        const std::string& filterName, const std::vector<std::string>& patterns, const std::string& initialDir,
        std::stop_token stop = {});
    // Shows the file in the file manager without waiting for it.
    core::Result<> RevealInExplorer(const std::string& path);

private:
    // The layered record of one window: which call set or cleared what, so
    // that the blend follows the last of opacity and colour key.
    struct Layered {
        bool colorKeyFlag = false;
        bool noActivateFlag = false;
        bool layered = false;
        bool hasAttributes = false;
        std::uint32_t key = 0;
        std::uint8_t alpha = 0;
        std::uint32_t flags = 0;
        float opacity = 1;
    };
    // Under m_mu: the style follows the colour-key flag; a style that goes
    // away or comes back starts without attributes.
    static void applyLayeredStyle(Layered& l);
    core::Result<> applyBlend(WindowId w, const Layered& l);

    platform::WindowControl& m_native;
    std::mutex m_mu;
    std::map<WindowId, Layered> m_layered;
};

} // namespace windowctl
