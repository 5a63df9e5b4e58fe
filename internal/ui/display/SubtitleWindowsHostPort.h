#pragma once

#include <string>
#include <vector>

#include "internal/ui/windows/VisibilityWatchdog.h"

namespace toolkit {
class Window;
}

namespace ui {

// What the display side around the subtitle windows offers them: script
// mode's spoken languages, the watchdog's visibility check, the projection
// button and the control window. What a host leaves alone has none.
class SubtitleWindowsHostPort {
public:
    virtual ~SubtitleWindowsHostPort() = default;
    // The languages script mode speaks (more than one: the "__speaker__" key).
    virtual std::vector<std::string> spokenLanguages() const { return {}; }
    // The visibility check of the watchdog (blocks; never the UI thread).
    virtual void checkVisibility(const std::string& /*reason*/, const std::vector<VisibilityTarget>& /*targets*/) { }
    // The projection button's caption, set by the switches (UI thread).
    virtual void setProjectionCaption(const std::string& /*caption*/) { }
    // The control window (null: none).
    virtual toolkit::Window* mainWindow() const { return nullptr; }
};

} // namespace ui
