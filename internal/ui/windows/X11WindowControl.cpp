/*
 * Carries window requests from the calling thread to the main thread, runs them against the
 * toolkit's GLFW windows and turns X errors into error values. A request about one window goes
 * through withWindow, which hops over with onMain, resolves the id with find and runs the body
 * inside xTrapped; requests about no particular window use onMain alone. The watch state is shared
 * with the close callbacks that find installs, and they reach it through a weak pointer because a
 * window can outlive this object. openFile differs: it puts the dialog up on the main thread but
 * waits for the answer on the calling thread, through a shared result.
 */
#include "internal/ui/windows/X11WindowControl.h"

#include <GLFW/glfw3.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>

#include <filesystem>
#include <optional>

#include "internal/core/Log.h"
#include "toolkit/Driver.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"
#include "toolkit/dialogs/FileDialog.h"

// Last: Xlib's macros (None, Bool, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// GLFW's X11 access; its header also wants the XRandR headers, which the
// build does not need otherwise.
extern "C" {
// Declared by hand with C linkage, so neither compiler nor linker would notice a signature that
// differs from GLFW's own. The leading :: below picks Xlib's Window id, not toolkit::Window.
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace ui {

namespace {

// Xlib reports errors to one process-wide handler; the trap installs its
// own around calls on the main thread and counts what it caught. Traps
// nest: the outermost installs the handler, each reports the errors made
// while it ran.
thread_local int t_depth = 0;
// Zeroed only by the outermost trap. Each trap compares the count before and after its own calls,
// so a nested one must not reset it.
thread_local unsigned t_errors = 0;
thread_local int t_lastCode = 0;

// Returns so that the program goes on; Xlib's default handler would end the process. Of several
// errors only the last code is kept: after two, the count is up by 2 and the message describes the
// second.
int trapHandler(Display*, XErrorEvent* e)
{
    ++t_errors;
    t_lastCode = e->error_code;
    return 0;
}

// Runs fn and reports whether the X server refused anything it asked for. Without a display fn is
// not run. An error caught by a nested trap raises the shared count, so the enclosing trap fails
// as well: with 0 before and 1 after the inner call, both see a change.
template<class Fn>
core::Result<> xTrapped(Display* d, const char* what, Fn&& fn)
{
    if (!d)
        return core::fail(std::string(what) + " failed: no X display");
    bool outer = t_depth++ == 0;
    XErrorHandler old = nullptr;
    if (outer) {
        // Requests sent earlier may still have errors under way. Waiting for them here delivers
        // them to the previous handler instead of counting them against fn.
        XSync(d, False);
        t_errors = 0;
        old = XSetErrorHandler(trapHandler);
    }
    unsigned before = t_errors;
    fn();
    // X requests are only queued, and their errors come back later. This round trip must come
    // before the old handler is restored, or fn's errors would go to that one and the call would
    // look successful.
    XSync(d, False);
    bool failed = t_errors != before;
    int code = t_lastCode;
    if (outer)
        XSetErrorHandler(old);
    --t_depth;
    if (failed) {
        char text[256] = {};
        XGetErrorText(d, code, text, sizeof text);
        return core::fail(std::string(what) + " failed: " + text);
    }
    return {};
}

platform::NativeRect toNative(const toolkit::PixelRect& r) { return { r.x, r.y, r.width, r.height }; }

// Translates only the missing-native-window error into the platform's value; other errors and
// success pass through unchanged.
core::Result<> mapToolkit(core::Result<> r)
{
    if (!r && r.error().is(toolkit::ErrNoNativeWindow))
        return std::unexpected(platform::ErrNativeWindowMissing);
    return r;
}

} // namespace

X11WindowControl::X11WindowControl(toolkit::Driver& driver, platform::ProcessLauncher& launcher,
    std::optional<core::Environment> environment)
    : m_driver(driver)
    , m_revealer(launcher, std::move(environment))
{
}

// A close handler may hold the watch locked through its weak pointer while this object goes, which
// keeps the watch alive a little longer. Clearing the callback under the mutex lets such a handler
// find nothing to call.
X11WindowControl::~X11WindowControl()
{
    std::lock_guard lk(m_watch->mu);
    m_watch->gone = nullptr;
}

// The mutex is needed because a window may be closing on the main thread while another thread sets
// the callback.
void X11WindowControl::setNativeGoneHandler(std::function<void(platform::WindowId)> fn)
{
    std::lock_guard lk(m_watch->mu);
    m_watch->gone = std::move(fn);
}

// Blocks until fn has run on the main thread and hands its result back. The lambda borrows fn and
// out from this stack frame, which holds only because the call waits. If out is still empty
// afterwards, fn was not run, and that is reported as the toolkit being gone.
template<class T, class Fn>
core::Result<T> X11WindowControl::onMain(Fn&& fn)
{
    std::optional<core::Result<T>> out;
    toolkit::runOnMainAndWait([&] { out = fn(); });
    if (!out)
        return std::unexpected(core::Error("the main loop no longer runs", platform::ErrToolkitGone));
    return std::move(*out);
}

// The id is compared with the addresses of the live windows and not followed, so the id of a
// closed window ends in the error at the bottom instead of touching freed memory.
core::Result<toolkit::Window*> X11WindowControl::find(platform::WindowId id)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    for (auto& w : m_driver.windows()) {
        if (w.get() != id)
            continue;
        // A live window that has no native window gets an error of its own, so a caller can tell
        // it from an unknown id.
        if (!w->nativeReady())
            return std::unexpected(platform::ErrNativeWindowMissing);
        // The insert succeeds only on the first lookup, so the close handler is set once per
        // window. Closing erases the id again: a later window at the same address then gets its
        // own handler.
        if (m_watch->watched.insert(id).second) {
            // Closing takes the native window: state kept for it goes too.
            w->setOnClosed([weak = std::weak_ptr(m_watch), id] {
                auto watch = weak.lock();
                if (!watch)
                    return;
                watch->watched.erase(id);
                std::function<void(platform::WindowId)> gone;
                {
                    // The callback is copied under the lock and called after it is released, so it
                    // may itself call setNativeGoneHandler without a deadlock.
                    std::lock_guard lk(watch->mu);
                    gone = watch->gone;
                }
                if (gone)
                    gone(id);
            });
        }
        return w.get();
    }
    // Not a live window of this toolkit (never one, or closed).
    return core::fail("unsupported window type: not a live toolkit window");
}

// Common path of the requests about one window: main thread, lookup, trap, then fn with the live
// window. A failed lookup returns before fn or any trap.
template<class T, class Fn>
core::Result<T> X11WindowControl::withWindow(platform::WindowId id, Fn&& fn)
{
    return onMain<T>([&]() -> core::Result<T> {
        auto w = TRY(find(id));
        // GLFW's own X requests run under the trap as well.
        std::optional<core::Result<T>> out;
        auto trap = xTrapped(glfwGetX11Display(), "X request", [&] { out.emplace(fn(*w)); });
        // An error from fn itself wins, since it says more than the general "X request"; the
        // trap's error is used only when fn reported success. In lower, for instance, both traps
        // see the same X error and the caller gets the one that names XLowerWindow.
        if (!*out || trap)
            return std::move(*out);
        return std::unexpected(trap.error());
    });
}

core::Result<> X11WindowControl::setBorderless(platform::WindowId id, bool on)
{
    return withWindow<void>(id, [&](toolkit::Window& w) -> core::Result<> {
        // The frame is changed first: if that fails, edge resizing and the callback stay as they
        // were.
        TRY(mapToolkit(w.setFrameShown(!on)));
        w.setEdgeResize(on, w.widthOnly());
        // Bringing the frame back also drops the manual-change callback, so it has to be set again
        // after the next switch to borderless.
        if (!on)
            w.setManualChangeCallback({});
        return {};
    });
}

core::Result<> X11WindowControl::setResizeWidthOnly(platform::WindowId id, bool on)
{
    return withWindow<void>(id, [&](toolkit::Window& w) -> core::Result<> {
        // setEdgeResize takes both flags at once, so the current edge-resize state is read back
        // and passed along; setBorderless does the same with the width-only flag.
        w.setEdgeResize(w.edgeResize(), on);
        return {};
    });
}

core::Result<> X11WindowControl::setManualChangeCallback(platform::WindowId id, std::function<void()> fn)
{
    return withWindow<void>(id, [&](toolkit::Window& w) -> core::Result<> {
        // Moving out of the captured fn is fine because the body runs at most once per call.
        w.setManualChangeCallback(std::move(fn));
        return {};
    });
}

core::Result<> X11WindowControl::setFloating(platform::WindowId id, bool on)
{
    return withWindow<void>(id, [&](toolkit::Window& w) { return mapToolkit(w.setFloating(on)); });
}

core::Result<> X11WindowControl::lower(platform::WindowId id)
{
    return withWindow<void>(id, [&](toolkit::Window& w) {
        GLFWwindow* n = w.nativeHandle();
        // Nested in withWindow's trap only to get an error that names the call.
        return xTrapped(glfwGetX11Display(), "XLowerWindow", [&] { XLowerWindow(glfwGetX11Display(), glfwGetX11Window(n)); });
    });
}

core::Result<> X11WindowControl::raiseAndFocus(platform::WindowId id)
{
    return withWindow<void>(id, [&](toolkit::Window& w) -> core::Result<> {
        GLFWwindow* n = w.nativeHandle();
        // The focus is asked for only after the raise succeeded, and the trap's closing sync means
        // the server has handled that request by then.
        TRY(xTrapped(glfwGetX11Display(), "XRaiseWindow", [&] { XRaiseWindow(glfwGetX11Display(), glfwGetX11Window(n)); }));
        w.requestFocus();
        return {};
    });
}

core::Result<> X11WindowControl::setBlend(platform::WindowId id, std::optional<platform::KeyColour> key, float opacity)
{
    return withWindow<void>(id, [&](toolkit::Window& w) -> core::Result<> {
        // When the opacity cannot be set, the key colour is left alone. An absent key clears an
        // earlier one; a given key gets the full alpha of 255, as it brings only three channels.
        TRY(mapToolkit(w.setOpacity(opacity)));
        if (key)
            w.setKeyColour(toolkit::Color { key->red, key->green, key->blue, 255 });
        else
            w.setKeyColour(std::nullopt);
        return {};
    });
}

core::Result<> X11WindowControl::setNoActivate(platform::WindowId id, bool on)
{
    return withWindow<void>(id, [&](toolkit::Window& w) -> core::Result<> {
        GLFWwindow* n = w.nativeHandle();
        Display* d = glfwGetX11Display();
        // A window that asks for no input is never given the focus by a
        // click; GLFW must not focus it when it is shown either.
        TRY(xTrapped(d, "XSetWMHints", [&] {
            ::Window xw = glfwGetX11Window(n);
            // XSetWMHints replaces the whole property, so the present hints are read first and
            // only the input field is changed. Null means the window has none yet, and the zeroed
            // local struct serves instead; only memory that came from Xlib goes to XFree.
            XWMHints* hints = XGetWMHints(d, xw);
            XWMHints fresh {};
            XWMHints* h = hints ? hints : &fresh;
            // The flag marks the input field as valid; without it the value set next would be
            // ignored.
            h->flags |= InputHint;
            h->input = on ? False : True;
            XSetWMHints(d, xw, h);
            if (hints)
                XFree(hints);
        }));
        glfwSetWindowAttrib(n, GLFW_FOCUS_ON_SHOW, on ? GLFW_FALSE : GLFW_TRUE);
        return {};
    });
}

core::Result<platform::NativeRect> X11WindowControl::outerRect(platform::WindowId id)
{
    return withWindow<platform::NativeRect>(id, [&](toolkit::Window& w) -> core::Result<platform::NativeRect> {
        auto r = w.outerRect();
        // The same translation as mapToolkit, which takes only results without a value.
        if (!r)
            return std::unexpected(r.error().is(toolkit::ErrNoNativeWindow) ? platform::ErrNativeWindowMissing : r.error());
        return toNative(*r);
    });
}

core::Result<> X11WindowControl::setOuterRect(platform::WindowId id, std::optional<platform::NativePoint> pos,
    std::optional<platform::NativeSize> size)
{
    return withWindow<void>(id, [&](toolkit::Window& w) {
        // Position and size are independent: a part the caller left out is passed on as nullopt,
        // not as zero.
        std::optional<std::pair<int, int>> p, s;
        if (pos)
            p = std::pair { pos->x, pos->y };
        if (size)
            s = std::pair { size->width, size->height };
        return mapToolkit(w.setOuterGeometry(p, s));
    });
}

core::Result<platform::NativeWindowFacts> X11WindowControl::facts(platform::WindowId id)
{
    return withWindow<platform::NativeWindowFacts>(id,
        [&](toolkit::Window& w) -> core::Result<platform::NativeWindowFacts> {
            platform::NativeWindowFacts f;
            auto mapped = w.nativeVisible();
            auto iconic = w.iconified();
            auto r = w.outerRect();
            // Failure of any of the three queries is reported as a missing native window, whatever
            // its own error was.
            if (!mapped || !iconic || !r)
                return std::unexpected(platform::ErrNativeWindowMissing);
            // An iconified window is still shown, as the program sees it.
            f.minimized = *iconic;
            // Iconified gives mapped false and iconic true, hence visible and minimized; a hidden
            // window has both false and is neither.
            f.visible = *mapped || *iconic;
            f.outer = toNative(*r);
            return f;
        });
}

core::Result<platform::NativeRect> X11WindowControl::primaryWorkArea()
{
    return onMain<platform::NativeRect>([&]() -> core::Result<platform::NativeRect> {
        // The first monitor in the list is taken as the primary one.
        auto mons = m_driver.displayInfo().monitors();
        if (mons.empty())
            return core::fail("no monitor");
        return toNative(mons.front().workArea);
    });
}

core::Result<platform::NativeRect> X11WindowControl::workAreaFor(platform::WindowId id)
{
    return withWindow<platform::NativeRect>(id, [&](toolkit::Window& w) -> core::Result<platform::NativeRect> {
        auto m = w.monitor();
        if (!m)
            return core::fail("no monitor for the window");
        return toNative(m->workArea);
    });
}

core::Result<platform::NativePoint> X11WindowControl::cursorPosition()
{
    return onMain<platform::NativePoint>([&]() -> core::Result<platform::NativePoint> {
        Display* d = glfwGetX11Display();
        platform::NativePoint p;
        Bool onScreen = False;
        TRY(xTrapped(d, "XQueryPointer", [&] {
            ::Window root = DefaultRootWindow(d), rootRet = 0, child = 0;
            int wx = 0, wy = 0;
            unsigned mask = 0;
            // False here is not an X error and the trap does not see it: it means the pointer is
            // on another screen, hence the separate check below. The position is relative to the
            // root window.
            onScreen = XQueryPointer(d, root, &rootRet, &child, &p.x, &p.y, &wx, &wy, &mask);
        }));
        if (!onScreen)
            return core::fail("XQueryPointer failed: the pointer is on another screen");
        return p;
    });
}

// Shows the toolkit's dialog and blocks until it is answered, its parent closes or a stop is
// requested. An empty optional stands for both a cancel and a stop; an error means the dialog
// could not be shown or reported a failure.
core::Result<std::optional<std::string>> X11WindowControl::openFile(const platform::OpenFileRequest& req)
{
    // The answer is delivered by the main loop, so waiting on that thread would never end.
    if (toolkit::isMainThread())
        return core::fail("the open-file dialog waits for the user: not from the main thread");
    // Shared, not on the stack: after a stop this function returns while the dialog may still be
    // open, and its callback then writes here. The outer optional tells whether an answer has
    // come, the inner one whether it holds a path.
    auto result = std::make_shared<std::optional<core::Result<std::optional<std::string>>>>();
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable_any>>();
    auto shown = onMain<void>([&]() -> core::Result<> {
        toolkit::Window* parent = nullptr;
        if (req.owner) {
            // An owner that cannot be found is no error; the first visible window takes its place.
            if (auto w = find(req.owner))
                parent = *w;
        }
        if (!parent) {
            for (auto& w : m_driver.windows())
                if (w->visible()) {
                    parent = w.get();
                    break;
                }
        }
        if (!parent)
            return core::fail("no window to show the open-file dialog in");
        // The watch on the window's close goes with the answer: a window
        // that opens many dialogs keeps nothing of them.
        auto watch = std::make_shared<core::Subscription>();
        auto dlg = toolkit::FileDialog::newFileOpen(
            [result, done, watch](core::Result<std::optional<std::filesystem::path>> r) {
                // Ends the close watch before the answer is stored. The close handler holds result
                // and done but not watch, so the two callbacks do not keep each other alive.
                watch->reset();
                std::lock_guard lk(done->first);
                if (!r)
                    *result = std::unexpected(r.error());
                else if (!*r)
                    *result = std::optional<std::string> {};
                else
                    *result = std::optional<std::string> { (*r)->string() };
                done->second.notify_all();
            },
            *parent);
        // The dialog goes with its window without an answer: the wait ends
        // as for a cancel. A quit ends it through the request's stop.
        *watch = parent->whenClosed([result, done] {
            std::lock_guard lk(done->first);
            // An answer that came first is kept; closing the window only fills a result that is
            // still empty.
            if (!result->has_value())
                *result = std::optional<std::string> {};
            done->second.notify_all();
        });
        std::vector<std::string> exts;
        // Keeps the part from the last dot on: "*.json" gives ".json" and "*.tar.gz" gives ".gz".
        // "*.*" and a pattern without a dot add nothing, so the list may end up empty.
        for (auto& p : req.patterns) {
            auto dot = p.rfind('.');
            if (dot != std::string::npos && p.substr(dot) != ".*")
                exts.push_back(p.substr(dot));
        }
        dlg->setFilter(exts);
        if (!req.initialDir.empty())
            dlg->setLocation(req.initialDir);
        dlg->resize({ OpenFileDialogWidth, OpenFileDialogHeight });
        dlg->show();
        return {};
    });
    if (!shown)
        return std::unexpected(shown.error());
    // An answer may arrive before this lock is taken; the wait tests the result first, so that
    // notification is not missed.
    std::unique_lock lk(done->first);
    // A quit does not wait for the user: the dialog's answer, if one still
    // comes, lands in the shared result and goes with it.
    if (!done->second.wait(lk, req.stop, [&] { return result->has_value(); }))
        return std::optional<std::string> {};
    return std::move(**result);
}

// Handled on the calling thread, without onMain or the trap.
core::Result<> X11WindowControl::revealFile(const std::string& path) { return m_revealer.reveal(path); }

} // namespace ui
