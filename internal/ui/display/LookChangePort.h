#pragma once

#include "internal/ui/subtitles/DisplayMode.h"

namespace ui {

// What a change of the subtitle look reaches beyond the windows: the
// application's font theme after a display font change, and the roads
// after a display-mode change. UI thread.
class LookChangePort {
public:
    virtual ~LookChangePort() = default;
    // Installs the font theme again so every window re-lays out.
    virtual void reinstallFontTheme() = 0;
    // The steps after a display-mode change: the trigger, the cue store.
    virtual void applyDisplayModeProfile(DisplayMode mode) = 0;
};

} // namespace ui
