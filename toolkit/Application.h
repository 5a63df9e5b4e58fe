#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "toolkit/Driver.h"
#include "toolkit/Preferences.h"
#include "toolkit/Resource.h"
#include "toolkit/Theme.h"
#include "toolkit/UiContext.h"
#include "toolkit/Window.h"
#include "toolkit/text/FontSystem.h"

namespace toolkit {

// The application: its id, icon, preference store, the driver that runs its
// windows and the toolkit context (theme, fonts, main-call queue, clipboard)
// it enters on the thread that creates it. Create it on the main thread,
// before any window, and destroy it there; GLFW allows one per process.
class Application {
public:
    // Fails when there is no display (or no OpenGL 2.1).
    // `env`: the variables the program was started with (the user's
    // folders, the theme's fonts, the scale; the desktop's opener gets them).
    // `displayLost` and `faultLine`: as Driver::setDisplayLostHandler, from
    // the moment the connection to the display opens (a start whose display
    // goes while the window system starts ends the handler's way too, or,
    // in a fault as GLX starts, with the fault line).
    static core::Result<std::unique_ptr<Application>> create(std::string id, core::Clock& clock,
        core::Environment env, std::function<void(const std::string& display)> displayLost = {},
        std::function<std::string(const std::string& display)> faultLine = {});
    ~Application();

    const std::string& id() const { return m_id; }
    ResourcePtr icon() const { return m_icon; }
    // Also the icon of windows that have none of their own.
    void setIcon(ResourcePtr icon);

    std::shared_ptr<const Theme> theme() const { return m_context->theme(); }
    // Installs a theme: the font cache is cleared and every window is laid
    // out and painted again.
    void setTheme(std::shared_ptr<const Theme> theme);

    Preferences& preferences() { return *m_prefs; }
    // Puts `prefs` in the store's place and returns the one before, written
    // (a test gives each test a store of its own). Nothing may hold the
    // store meanwhile. Main thread.
    std::unique_ptr<Preferences> replacePreferences(std::unique_ptr<Preferences> prefs);
    // Parsed fonts, glyphs, face lists and shaped texts of every window, and
    // of the subtitle overlay built on them.
    FontSystem& fonts() { return m_context->fonts(); }
    UiContext& context() { return *m_context; }
    Driver& driver() { return *m_driver; }

    std::shared_ptr<Window> newWindow(std::string title);
    std::shared_ptr<Window> CreateUndecoratedWindow(std::string title);

    // Runs the event loop on the main thread until quit().
    void run();
    // Ends the loop; the preference store is written.
    void quit();

    // What the program does when its connection to the display is lost: see
    // Driver::setDisplayLostHandler (it must not return). Set while the
    // program has threads that would outlive an ordinary exit; the
    // application puts Xlib's own handling back at its end. Main thread.
    void setDisplayLostHandler(std::function<void(const std::string& display)> fn)
    {
        m_driver->setDisplayLostHandler(std::move(fn));
    }

    // Opens a URL with the desktop's handler (xdg-open), without a shell.
    core::Result<> openURL(std::string_view url);

    std::string clipboardText() const { return m_driver->clipboardText(); }
    void setClipboardText(const std::string& text) { m_driver->setClipboardText(text); }

private:
    explicit Application(core::Environment env);
    // First in, last out: the driver stops the context's main-call queue.
    std::shared_ptr<UiContext> m_context;
    UiContext::Scope m_scope;
    std::string m_id;
    ResourcePtr m_icon;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<Driver> m_driver;
};

// Validates a URL for openURL: a scheme followed by ':' and no leading '-'
// (which the opener would read as an option) or control characters.
core::Result<> checkOpenableURL(std::string_view url);

} // namespace toolkit
