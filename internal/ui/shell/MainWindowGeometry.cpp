/*
 * Carries the main window's size and position from one run to the next through the preferences.
 * Start-up reads and checks the stored values, then retries the position until the native window
 * takes it; quit writes back a snapshot. Reading and saving use the same coordinate limits, so a
 * position that was saved is accepted again.
 */
#include "internal/ui/shell/MainWindowGeometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "internal/core/Format.h"
#include "internal/ui/windows/WindowFrame.h"

namespace ui {

namespace {

constexpr core::Duration kSetupWait = std::chrono::seconds(30);

} // namespace

// For example, "overlay_top_most" becomes "ui.overlay_top_most", the key the top-most button saves
// under.
std::string prefKey(std::string_view name) { return "ui." + std::string(name); }

std::string mainWindowPrefKey(std::string_view field) { return "main.window." + std::string(field); }

MainWindowRestore readMainWindowRestore(toolkit::Preferences& prefs)
{
    MainWindowRestore r;
    const auto w = prefs.integer(mainWindowPrefKey("width"), 900);
    const auto h = prefs.integer(mainWindowPrefKey("height"), 820);
    // Clamped while still 64-bit, so the cast cannot overflow: a stored 5000 x 700 becomes 2200 x
    // 820.
    r.size = { static_cast<float>(std::clamp<int64_t>(w, 640, 2200)), static_cast<float>(std::clamp<int64_t>(h, 820, 1400)) };
    r.posSaved = prefs.boolean(mainWindowPrefKey("pos_saved"), false);
    const auto x = prefs.integer(mainWindowPrefKey("pos_x"), 80);
    const auto y = prefs.integer(mainWindowPrefKey("pos_y"), 80);
    // Stored integers may exceed int; the range check is done on the wide values.
    const bool valid = x >= -31999 && x <= 31999 && y >= -31999 && y <= 31999;
    if (r.posSaved && !valid) {
        prefs.setBool(mainWindowPrefKey("pos_saved"), false);
        r.posSaved = false;
    }
    // Both coordinates are taken or neither: a stored x of 40000 with y 100 leaves the default 80,
    // 80.
    if (valid) {
        r.x = static_cast<int>(x);
        r.y = static_cast<int>(y);
    }
    return r;
}

core::Result<> applyMainWindowPosition(windowctl::WindowCtl& ctl, windowctl::WindowId w, const MainWindowRestore& r)
{
    if (r.posSaved) {
        // A real failure ends the attempt here, before the work-area rule is tried.
        if (auto moved = ignoreWindowNotReady(ctl.SetPosition(w, r.x, r.y)); !moved)
            return moved;
    }
    return ignoreWindowNotReady(keepWindowInWorkArea(ctl, w, false));
}

void restoreMainWindowPosition(windowctl::WindowCtl& ctl, core::Clock& clock, windowctl::WindowId w,
    const MainWindowRestore& r, const std::function<void(const std::string&)>& diag, std::stop_token stop)
{
    const auto start = clock.now();
    int attempts = 0;
    // An attempt on a window that is not ready counts as success, so the waiting has to come from
    // this position probe.
    auto out = retryApplyUntilSucceeded([&] { return nativeWindowPosition(ctl, w); },
        [&] {
            ++attempts;
            return applyMainWindowPosition(ctl, w, r);
        },
        kSetupWait, clock, stop);
    if (!diag)
        return;
    if (!out.ok()) {
        // The error can be empty here, as when the window never became ready; it is then written
        // as "<nil>".
        diag(core::sprintf("window_setup_failed step=%q window=%q ready=%t err=%v", std::string("main_window_position"),
            std::string("main"), out.ready, out.err.ok() ? std::string("<nil>") : out.err.message()));
        return;
    }
    // Success at the first attempt writes nothing; from the second on, the line gives the time
    // since the start, waiting included.
    if (attempts >= 2) {
        auto elapsed = std::chrono::round<std::chrono::milliseconds>(clock.now() - start);
        diag(core::sprintf("window_setup_recovered step=%q window=%q attempts=%d elapsed=%s",
            std::string("main_window_position"), std::string("main"), attempts, core::Duration(elapsed)));
    }
}

void saveMainWindowGeometry(toolkit::Preferences& prefs, const std::optional<MainWindowSnapshot>& window)
{
    if (!window)
        return;
    // Half or more rounds up, also for the (unusual) negative size.
    auto round = [](float v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) + 0.5)); };
    // A width of 900.5 is stored as 901. Nothing is clamped here; the next read does that.
    prefs.setInt(mainWindowPrefKey("width"), round(window->content.width));
    prefs.setInt(mainWindowPrefKey("height"), round(window->content.height));
    if (!window->position)
        return;
    const auto p = *window->position;
    // The size written above stays even when the position is refused.
    if (p.x < -31999 || p.x > 31999 || p.y < -31999 || p.y > 31999)
        return;
    prefs.setInt(mainWindowPrefKey("pos_x"), p.x);
    prefs.setInt(mainWindowPrefKey("pos_y"), p.y);
    // Set after both coordinates, so the flag is not raised before the pair it vouches for is
    // stored.
    prefs.setBool(mainWindowPrefKey("pos_saved"), true);
}

} // namespace ui
