#pragma once

#include <atomic>
#include <memory>

#include "internal/ui/display/BackgroundImageSlot.h"
#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/display/StyleSettingsWindows.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/StringPrefs.h"

namespace toolkit {
class Application;
class Window;
}

// The look's settings windows and the background image window behind the
// console's buttons. Built once the display and both roads exist; the
// console keeps its own widgets (their captions and icons), which drive
// these windows and follow them. UI thread.
namespace ui {

class AppContext;
class ControlWindow;
class DisplayJoin;

struct DisplayConsoleParts {
    toolkit::Application* app = nullptr;
    std::shared_ptr<toolkit::Window> main;
    AppContext* context = nullptr;
    DisplayJoin* display = nullptr;
    StringPreferenceStore* prefs = nullptr;
    WindowCtl* ctl = nullptr;
    StatusLine* status = nullptr;
    IconLoader* icons = nullptr; // the shell's
};

class DisplayConsole {
public:
    // Makes the background image window (set up, not shown) and the
    // settings windows' manager.
    explicit DisplayConsole(DisplayConsoleParts parts);
    ~DisplayConsole();
    DisplayConsole(const DisplayConsole&) = delete;
    DisplayConsole& operator=(const DisplayConsole&) = delete;

    // The display page's controls into the console's cells, and the
    // console's buttons, select and label to these windows.
    void place(ControlWindow& console);
    // Quit: the picture's window saved and closed.
    void closeBackgroundImageWindow();
    // Quit: the look's settings windows closed while the look is here.
    void closeSettingsWindows();

    StyleSettingsWindows& styleWindows() { return *m_styleWindows; }
    BackgroundImageWindow& background() { return *m_background; }

private:
    // The display page's own controls into the console's cells (before it
    // is assembled), with their behaviour.
    void placeDisplayControls(ControlWindow& console);

    DisplayConsoleParts m_parts;
    std::unique_ptr<BackgroundImageWindow> m_background;
    std::unique_ptr<StyleSettingsWindows> m_styleWindows;
    core::Subscription m_transparencyListener;
};

} // namespace ui
