#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/windowctl/WindowCtl.h"
#include "toolkit/Geometry.h"
#include "toolkit/Preferences.h"

// The main window's size and place between runs, and the key families of
// the interface settings.
namespace ui {

// "ui." + name: every interface setting.
std::string prefKey(std::string_view name);
// "main.window." + field: the main window's geometry.
std::string mainWindowPrefKey(std::string_view field);

// What start-up applies: the content size at once, the position once the
// native window exists.
struct MainWindowRestore {
    toolkit::Size size;
    bool posSaved = false;
    int x = 80;
    int y = 80;
};

// Reads and clamps the saved geometry; a saved position out of range is
// marked unsaved in the store.
MainWindowRestore readMainWindowRestore(toolkit::Preferences& prefs);

// One attempt: the saved position (when there is one), then the work-area
// rule without shrinking. A window that is not ready yet counts as success.
core::Result<> applyMainWindowPosition(windowctl::WindowCtl& ctl, windowctl::WindowId w, const MainWindowRestore& r);

// The body of "apply_window_options_later": attempts until the native window
// exists and an attempt succeeds, for at most 30 s, writing the set-up
// diagnostics lines (`diag` may be empty).
void restoreMainWindowPosition(windowctl::WindowCtl& ctl, core::Clock& clock, windowctl::WindowId w,
    const MainWindowRestore& r, const std::function<void(const std::string&)>& diag, std::stop_token stop = {});

// What quit reads of the main window: its content size and, when readable,
// the native outer top-left.
struct MainWindowSnapshot {
    toolkit::Size content;
    std::optional<windowctl::Point> position;
};

// Stores the size (rounded half up) and a valid position; an unreadable or
// out-of-range position leaves the stored one as it was.
void saveMainWindowGeometry(toolkit::Preferences& prefs, const std::optional<MainWindowSnapshot>& window);

} // namespace ui
