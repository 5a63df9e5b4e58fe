/*
 * Carries out window operations on records in memory instead of a desktop. An operation on a
 * window locks m_mu, passes through enter, which logs the call and picks the window or an error,
 * and only then changes or reads the record; operations without a window go through enterGlobal in
 * the same way. The test's own setters and getters bypass both, so they leave no line in the log
 * and cannot be made to fail. Callbacks are copied under the lock and run after it is released.
 */
#include "internal/platform/FakeWindowControl.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {
std::string flag(bool on) { return on ? "1" : "0"; }
}

void FakeWindowControl::add(WindowId w, std::string name)
{
    std::lock_guard lk(m_mu);
    m_windows[w].name = std::move(name);
    // The back of m_stack is the top, so a new window starts above the others.
    m_stack.push_back(w);
}

void FakeWindowControl::adoptUnknownWindows(bool on)
{
    std::lock_guard lk(m_mu);
    m_adoptUnknown = on;
}

// The gone handler runs only on the change from ready to not ready; repeating setReady(w, false)
// does not call it again.
void FakeWindowControl::setReady(WindowId w, bool ready)
{
    std::function<void(WindowId)> gone;
    {
        std::lock_guard lk(m_mu);
        auto& win = m_windows[w];
        if (win.ready && !ready)
            gone = m_gone;
        win.ready = ready;
        // A width of 0 means no geometry was set yet, so the window gets 640x120 at (100, 100).
        // Facts given earlier through setFacts with another width are kept.
        if (ready && win.facts.outer.width == 0)
            win.facts = { true, false, { 100, 100, 640, 120 } };
    }
    // Called after the lock is released: m_mu is not recursive, so a handler that calls back into
    // this object would otherwise deadlock.
    if (gone)
        gone(w);
}

void FakeWindowControl::setFacts(WindowId w, NativeWindowFacts f)
{
    std::lock_guard lk(m_mu);
    m_windows[w].facts = f;
}

// The key is the exact operation name passed to enter or enterGlobal, such as "setFloating". The
// failure holds for every window and every later call until an ok error removes it.
void FakeWindowControl::failOp(const std::string& op, core::Error err)
{
    std::lock_guard lk(m_mu);
    if (err.ok())
        m_failures.erase(op);
    else
        m_failures[op] = std::move(err);
}

void FakeWindowControl::setCursor(NativePoint p)
{
    std::lock_guard lk(m_mu);
    m_cursor = p;
}

void FakeWindowControl::setWorkAreas(NativeRect primary, NativeRect forWindows)
{
    std::lock_guard lk(m_mu);
    m_primary = primary;
    m_workArea = forWindows;
}

void FakeWindowControl::setOpenFileAnswer(core::Result<std::optional<std::string>> answer)
{
    std::lock_guard lk(m_mu);
    m_openAnswer = std::move(answer);
}

FakeWindowControl::Window FakeWindowControl::window(WindowId w) const
{
    std::lock_guard lk(m_mu);
    auto it = m_windows.find(w);
    return it == m_windows.end() ? Window {} : it->second;
}

std::vector<std::string> FakeWindowControl::stacking() const
{
    std::lock_guard lk(m_mu);
    std::vector<std::string> out;
    for (auto w : m_stack)
        out.push_back(m_windows.at(w).name);
    return out;
}

std::vector<std::string> FakeWindowControl::calls() const
{
    std::lock_guard lk(m_mu);
    return m_calls;
}

void FakeWindowControl::clearCalls()
{
    std::lock_guard lk(m_mu);
    m_calls.clear();
}

void FakeWindowControl::endUserMove(WindowId w)
{
    std::function<void()> fn;
    {
        std::lock_guard lk(m_mu);
        auto it = m_windows.find(w);
        // The callback fires only while the window is borderless; for an unknown or bordered
        // window nothing happens.
        if (it != m_windows.end() && it->second.borderless)
            fn = it->second.manualChange;
    }
    if (fn)
        fn();
}

// The caller must hold m_mu, and may use the returned pointer only while it does. The checks run
// in a fixed order: unknown window, then not ready, then a failure set by failOp. A window that is
// not ready therefore reports ErrNativeWindowMissing even when the operation is set to fail.
core::Result<FakeWindowControl::Window*> FakeWindowControl::enter(const std::string& op, WindowId w,
    const std::string& args)
{
    auto it = m_windows.find(w);
    // A null id is never adopted and ends as an unknown window below.
    if (it == m_windows.end() && w && m_adoptUnknown) {
        Window adopted;
        adopted.name = "window";
        adopted.ready = true;
        adopted.facts = { true, false, { 100, 100, 640, 120 } };
        it = m_windows.emplace(w, std::move(adopted)).first;
        m_stack.push_back(w);
    }
    std::string name = it == m_windows.end() ? "?" : it->second.name;
    // Logged before any check, so failed calls show up as well. An unknown window appears as "?",
    // for example "lower ?".
    m_calls.push_back(op + " " + name + (args.empty() ? "" : " " + args));
    if (it == m_windows.end())
        return core::fail("unsupported window type: unknown");
    if (!it->second.ready)
        return std::unexpected(ErrNativeWindowMissing);
    if (auto f = m_failures.find(op); f != m_failures.end())
        return std::unexpected(f->second);
    return &it->second;
}

core::Result<> FakeWindowControl::enterGlobal(const std::string& op, const std::string& args)
{
    m_calls.push_back(op + (args.empty() ? "" : " " + args));
    if (auto f = m_failures.find(op); f != m_failures.end())
        return std::unexpected(f->second);
    return {};
}

core::Result<> FakeWindowControl::setBorderless(WindowId w, bool on)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("setBorderless", w, flag(on)));
    win->borderless = on;
    // Going back to a border drops the callback, so turning borderless on again needs a new
    // setManualChangeCallback.
    if (!on)
        win->manualChange = nullptr;
    return {};
}

core::Result<> FakeWindowControl::setResizeWidthOnly(WindowId w, bool on)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("setResizeWidthOnly", w, flag(on)));
    win->widthOnly = on;
    return {};
}

core::Result<> FakeWindowControl::setManualChangeCallback(WindowId w, std::function<void()> fn)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("setManualChangeCallback", w, fn ? "set" : "none"));
    win->manualChange = std::move(fn);
    return {};
}

core::Result<> FakeWindowControl::setFloating(WindowId w, bool on)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("setFloating", w, flag(on)));
    win->floating = on;
    return {};
}

core::Result<> FakeWindowControl::lower(WindowId w)
{
    std::lock_guard lk(m_mu);
    TRY(enter("lower", w, ""));
    // Removed first so that the window is in the stack once: with a, b, c from bottom to top,
    // lowering c gives c, a, b. A window just adopted by enter is already in the stack and is
    // moved the same way.
    std::erase(m_stack, w);
    m_stack.insert(m_stack.begin(), w);
    return {};
}

core::Result<> FakeWindowControl::raiseAndFocus(WindowId w)
{
    std::lock_guard lk(m_mu);
    TRY(enter("raiseAndFocus", w, ""));
    std::erase(m_stack, w);
    m_stack.push_back(w);
    return {};
}

core::Result<> FakeWindowControl::setBlend(WindowId w, std::optional<KeyColour> key, float opacity)
{
    std::lock_guard lk(m_mu);
    char args[64];
    // The log line has the opacity rounded to two decimals, as in "key=255,0,255 opacity=0.50",
    // while the record keeps the exact value.
    if (key)
        std::snprintf(args, sizeof args, "key=%d,%d,%d opacity=%.2f", key->red, key->green, key->blue, opacity);
    else
        std::snprintf(args, sizeof args, "key=none opacity=%.2f", opacity);
    auto win = TRY(enter("setBlend", w, args));
    // No key clears an earlier one; key and opacity are always replaced together.
    win->key = key;
    win->opacity = opacity;
    return {};
}

core::Result<> FakeWindowControl::setNoActivate(WindowId w, bool on)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("setNoActivate", w, flag(on)));
    win->noActivate = on;
    return {};
}

core::Result<NativeRect> FakeWindowControl::outerRect(WindowId w)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("outerRect", w, ""));
    return win->facts.outer;
}

// A part that is not given keeps its value and is left out of the log line. Position (10, 20) with
// size 300x40 logs "pos=10,20 size=300x40"; the size alone logs "size=300x40" without a leading
// space.
core::Result<> FakeWindowControl::setOuterRect(WindowId w, std::optional<NativePoint> pos,
    std::optional<NativeSize> size)
{
    std::lock_guard lk(m_mu);
    std::string args;
    if (pos)
        args += "pos=" + std::to_string(pos->x) + "," + std::to_string(pos->y);
    if (size)
        args += std::string(args.empty() ? "" : " ") + "size=" + std::to_string(size->width) + "x"
            + std::to_string(size->height);
    auto win = TRY(enter("setOuterRect", w, args));
    if (pos) {
        win->facts.outer.x = pos->x;
        win->facts.outer.y = pos->y;
    }
    if (size) {
        win->facts.outer.width = size->width;
        win->facts.outer.height = size->height;
    }
    return {};
}

core::Result<NativeWindowFacts> FakeWindowControl::facts(WindowId w)
{
    std::lock_guard lk(m_mu);
    auto win = TRY(enter("facts", w, ""));
    return win->facts;
}

core::Result<NativeRect> FakeWindowControl::primaryWorkArea()
{
    std::lock_guard lk(m_mu);
    TRY(enterGlobal("primaryWorkArea", ""));
    return m_primary;
}

core::Result<NativeRect> FakeWindowControl::workAreaFor(WindowId w)
{
    std::lock_guard lk(m_mu);
    TRY(enter("workAreaFor", w, ""));
    // One area serves all windows, but the window must still be known and ready.
    return m_workArea;
}

core::Result<NativePoint> FakeWindowControl::cursorPosition()
{
    std::lock_guard lk(m_mu);
    TRY(enterGlobal("cursorPosition", ""));
    return m_cursor;
}

core::Result<std::optional<std::string>> FakeWindowControl::openFile(const OpenFileRequest& req)
{
    std::lock_guard lk(m_mu);
    TRY(enterGlobal("openFile", req.title));
    // The answer is returned as a copy and stays for later calls. It may itself hold an error, but
    // a failure set by failOp comes first.
    return m_openAnswer;
}

core::Result<> FakeWindowControl::revealFile(const std::string& path)
{
    std::lock_guard lk(m_mu);
    return enterGlobal("revealFile", path);
}

void FakeWindowControl::setNativeGoneHandler(std::function<void(WindowId)> fn)
{
    std::lock_guard lk(m_mu);
    m_gone = std::move(fn);
}

} // namespace platform
