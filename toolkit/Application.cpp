/*
 * Sets up and tears down the toolkit for a process and passes its work on to the driver, the
 * shared context and the preference store. create() builds the context, then the preferences, then
 * the driver, whose clipboard it lends to the context; the destructor undoes this in reverse. The
 * event loop runs inside the driver, and preferences are flushed when it returns, on quit, on
 * replacement and at the end. URLs are checked before a separate xdg-open process gets them.
 */
#include "toolkit/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <utility>

#include "internal/core/Environment.h"
#include "internal/core/Log.h"
#include "internal/core/Task.h"
#include "toolkit/MainThread.h"

namespace toolkit {

Application::Application(core::Environment env)
    : m_context(std::make_shared<UiContext>(std::move(env)))
    , m_scope(m_context)
{
}

core::Result<std::unique_ptr<Application>> Application::create(std::string id, core::Clock& clock,
    core::Environment env, std::function<void(const std::string& display)> displayLost,
    std::function<std::string(const std::string& display)> faultLine)
{
    // The window system has one state per process: a second application
    // would share, and on its end tear down, the first one's.
    if (detail::mainQueueOpen())
        return core::fail("an application already exists");
    // The constructor is private, so make_unique cannot reach it. An early return below destroys a
    // partly built object.
    std::unique_ptr<Application> app(new Application(std::move(env)));
    app->m_id = std::move(id);
    auto path = Preferences::defaultPath(app->m_context->environment(), app->m_id);
    if (!path)
        return std::unexpected(path.error());
    app->m_prefs = std::make_unique<Preferences>(*path, clock);
    // A start that finds no cache folder compiles its programs, as the first one does.
    std::filesystem::path cacheDir;
    if (auto cache = core::userCacheDir(app->m_context->environment()))
        cacheDir = *cache / app->m_id;
    app->m_driver = TRY(Driver::create(clock, app->m_context->environment(), std::move(cacheDir), std::move(displayLost),
        std::move(faultLine)));
    // The desktop's selection, through the hidden root window.
    app->m_context->attachClipboard({
        .get = [d = app->m_driver.get()] { return d->clipboardText(); },
        .set = [d = app->m_driver.get()](const std::string& text) { d->setClipboardText(text); },
    });
    return app;
}

Application::~Application()
{
    // Null when create() failed before it made the store.
    if (m_prefs)
        (void)m_prefs->flush();
    // The clipboard callbacks hold a plain pointer to the driver, and the shared context may
    // outlive it, so they go first.
    m_context->detachClipboard();
    // reset() clears the pointer before deleting the driver, so a handler that calls quit() from
    // there skips the driver, while the preferences still exist for its flush.
    m_driver.reset();
}

// Stores the icon only; the two window functions below hand it to the windows they create
// afterwards.
void Application::setIcon(ResourcePtr icon) { m_icon = std::move(icon); }

std::unique_ptr<Preferences> Application::replacePreferences(std::unique_ptr<Preferences> prefs)
{
    // `prefs` must not be null: preferences() and run() use the store unchecked.
    if (m_prefs)
        (void)m_prefs->flush();
    return std::exchange(m_prefs, std::move(prefs));
}

void Application::setTheme(std::shared_ptr<const Theme> theme)
{
    m_context->setTheme(std::move(theme));
    m_context->fonts().clearStyles();
    // The windows are only marked here, after the new theme is in place, and are laid out later.
    for (auto& w : m_driver->windows())
        w->canvas().setNeedsLayout();
}

std::shared_ptr<Window> Application::newWindow(std::string title)
{
    auto w = m_driver->newWindow(std::move(title));
    if (m_icon)
        w->setIcon(m_icon);
    return w;
}

std::shared_ptr<Window> Application::CreateUndecoratedWindow(std::string title)
{
    auto w = m_driver->CreateUndecoratedWindow(std::move(title));
    if (m_icon)
        w->setIcon(m_icon);
    return w;
}

void Application::run()
{
    m_driver->run();
    (void)m_prefs->flush();
}

void Application::quit()
{
    (void)m_prefs->flush();
    // Windows still open when the application goes are closed by the
    // driver's destructor, and a main window's on-closed handler quits.
    if (m_driver)
        m_driver->quit();
}

core::Result<> checkOpenableURL(std::string_view url)
{
    if (url.empty() || url.front() == '-')
        return core::fail("not a URL: " + std::string(url));
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return core::fail("not a URL: " + std::string(url));
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        // The cast matters: isalnum is undefined for negative values other than EOF, which a
        // signed char above 0x7f would give.
        if (!(std::isalnum(uint8_t(c)) || c == '+' || c == '-' || c == '.'))
            return core::fail("not a URL: " + std::string(url));
    }
    for (char c : url)
        if (uint8_t(c) < 0x20 || c == 0x7f)
            return core::fail("not a URL: " + std::string(url));
    return {};
}

core::Result<> Application::openURL(std::string_view url)
{
    TRY(checkOpenableURL(url));
    // argv needs writable, null-terminated strings, which a string_view does not promise.
    std::string u(url);
    std::string prog = "xdg-open";
    char* argv[] = { prog.data(), u.data(), nullptr };
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // In a session of its own the opener does not get the signals of the program's terminal, such
    // as Ctrl+C.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // The opener gets the program's environment (display, session bus).
    auto entries = m_context->environment().entries();
    // These pointers lead into the strings of `entries`, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno. Zero means the opener
    // started, not that it opened the URL.
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return core::fail(std::string("open URL: ") + std::strerror(rc));
    // Reap the opener so it leaves no zombie behind.
    core::goNamed("open_url_wait", [pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

} // namespace toolkit
