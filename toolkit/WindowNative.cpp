// Native window control and the edge band of borderless windows.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "toolkit/Driver.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace toolkit {

namespace {
// A move or resize by the window manager has ended when no configure event
// came for this long.
constexpr auto kUserMoveQuiet = std::chrono::milliseconds(250);
}

// Asks GLFW each time and keeps no copy of the state; without a native window nothing is stored
// either, so the call has to be made again once one exists.
core::Result<> Window::setFloating(bool on)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    glfwSetWindowAttrib(m_native, GLFW_FLOATING, on ? GLFW_TRUE : GLFW_FALSE);
    return {};
}

core::Result<> Window::setFrameShown(bool on)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    glfwSetWindowAttrib(m_native, GLFW_DECORATED, on ? GLFW_TRUE : GLFW_FALSE);
    m_framed = on;
    forgetFramebufferSize();
    return {};
}

core::Result<> Window::setOpacity(float alpha)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    // The clamp turns out-of-range input into the nearest legal value: 1.7 becomes 1 and -0.2
    // becomes 0.
    glfwSetWindowOpacity(m_native, std::clamp(alpha, 0.0f, 1.0f));
    return {};
}

// Position and size count the window frame, while GLFW works on the client area, so the frame
// extents are taken off the size and added to the position. With a frame of 8 left, 8 right, 31
// top and 8 bottom, an 800x600 window at (100, 100) gets a 784x561 client area at (108, 131).
// Either part may be left out.
core::Result<> Window::setOuterGeometry(std::optional<std::pair<int, int>> pos,
    std::optional<std::pair<int, int>> size)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    FrameExtents f = m_driver.displayInfo().frameExtents(m_native);
    PixelRect cur = clientRect();
    if (size) {
        int w = std::max(1, size->first - f.left - f.right), h = std::max(1, size->second - f.top - f.bottom);
        // Recorded before the native call, because nativeResized() compares the reported size with
        // it to tell the program's own changes from the user's.
        m_asked.width = w;
        m_asked.height = h;
        if (w != cur.width || h != cur.height)
            applyPixelSize(w, h);
    }
    if (pos) {
        m_asked.x = pos->first + f.left;
        m_asked.y = pos->second + f.top;
        glfwSetWindowPos(m_native, m_asked.x, m_asked.y);
    }
    return {};
}

core::Result<bool> Window::nativeVisible() const
{
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    return glfwGetWindowAttrib(m_native, GLFW_VISIBLE) == GLFW_TRUE;
}

core::Result<bool> Window::iconified() const
{
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    return glfwGetWindowAttrib(m_native, GLFW_ICONIFIED) == GLFW_TRUE;
}

void Window::setKeyColour(std::optional<Color> key)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // An unchanged key costs no repaint.
    if (m_key == key)
        return;
    m_key = key;
    m_canvas.setDirty();
}

void Window::setEdgeResize(bool on, bool widthOnly)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_edgeResize = on;
    m_widthOnly = widthOnly;
    // Switching off in the middle of a drag drops it: endEdgeDrag() then finds no edge and does
    // not run the manual-change callback.
    if (!on)
        m_edge = Edge::None;
}

// Without a native window this returns a PixelRect as its default constructor leaves it.
PixelRect Window::clientRect() const
{
    PixelRect r;
    if (m_native) {
        glfwGetWindowPos(m_native, &r.x, &r.y);
        glfwGetWindowSize(m_native, &r.width, &r.height);
    }
    return r;
}

bool Window::beginEdgeDrag()
{
    if (!m_edgeResize || !m_native)
        return false;
    PixelRect r = clientRect();
    double cx = 0, cy = 0;
    glfwGetCursorPos(m_native, &cx, &cy);
    // GLFW gives the cursor relative to the client area; adding the window position makes it a
    // screen position, which still compares after the window itself has moved. floor() keeps a
    // cursor at -0.5 outside the window (-1), where a plain cast would give 0.
    int sx = r.x + int(std::floor(cx)), sy = r.y + int(std::floor(cy));
    Edge e = edgeAt(r, sx, sy, m_widthOnly);
    if (e == Edge::None)
        return false;
    m_edge = e;
    m_edgeStart = r;
    m_edgeCursorX = sx;
    m_edgeCursorY = sy;
    return true;
}

// Each step works from the rectangle and cursor saved by beginEdgeDrag(), not from the previous
// step, so rounding and skipped events do not add up over a drag.
void Window::continueEdgeDrag()
{
    if (m_edge == Edge::None || !m_native)
        return;
    PixelRect cur = clientRect();
    double cx = 0, cy = 0;
    glfwGetCursorPos(m_native, &cx, &cy);
    int sx = cur.x + int(std::floor(cx)), sy = cur.y + int(std::floor(cy));
    Size min = m_canvas.minSize();
    float s = m_canvas.scale();
    // Units become pixels rounded up, so the content never gets less than its minimum: 100.5 units
    // at scale 1.5 are 150.75, hence 151 pixels. The floor of 1 covers an empty minimum.
    int minW = std::max(1, int(std::ceil(min.width * s))), minH = std::max(1, int(std::ceil(min.height * s)));
    PixelRect r = resizedByEdge(m_edgeStart, m_edge, sx - m_edgeCursorX, sy - m_edgeCursorY, minW, minH);
    if (r == cur)
        return;
    // Set before the native calls so that reports arriving after the drag for this same rectangle
    // are not taken for a move by the user.
    m_asked = r;
    if (r.width != cur.width || r.height != cur.height)
        applyPixelSize(r.width, r.height);
    if (r.x != cur.x || r.y != cur.y)
        glfwSetWindowPos(m_native, r.x, r.y);
}

void Window::applyPixelSize(int w, int h)
{
    // Pixels as asked: a round trip through units could round a side up.
    Size min = m_canvas.minSize();
    float s = m_canvas.scale();
    w = std::max(w, std::max(1, int(std::ceil(min.width * s))));
    h = std::max(h, std::max(1, int(std::ceil(min.height * s))));
    // The requested size is kept in units: 300 pixels at scale 1.5 are stored as 200.
    m_requested = { float(w) / s, float(h) / s };
    forgetFramebufferSize();
    int cw = 0, ch = 0;
    glfwGetWindowSize(m_native, &cw, &ch);
    if (cw != w || ch != h)
        glfwSetWindowSize(m_native, w, h);
    // Called directly with the final size, so the new size is handled within this call and also
    // when the native window already had it.
    handleFramebufferSize(w, h);
}

void Window::endEdgeDrag()
{
    if (m_edge == Edge::None)
        return;
    // Cleared before the callback runs, so code called from there no longer sees a drag in
    // progress.
    m_edge = Edge::None;
    runManualChange();
}

void Window::runManualChange()
{
    // A copy: the callback may replace itself.
    if (auto fn = m_manualChange)
        fn();
}

// Ignores moves during an edge drag, echoes of the position last asked for, and everything while
// no callback is set. What is left counts as the user's doing and restarts the quiet period.
void Window::nativeMoved(int x, int y)
{
    if (m_edge != Edge::None || (x == m_asked.x && y == m_asked.y) || !m_manualChange)
        return;
    m_userMoving = true;
    m_lastUserMove = m_driver.clock().now();
}

void Window::nativeResized(int w, int h)
{
    if (m_edge != Edge::None || (w == m_asked.width && h == m_asked.height) || !m_manualChange)
        return;
    m_userMoving = true;
    m_lastUserMove = m_driver.clock().now();
}

// Depends on being called repeatedly with the current time. After moves at 0, 100 and 200 ms, a
// call at 449 ms still waits and one at 450 ms runs the callback, once for the whole series.
void Window::settleUserMove(core::TimePoint now)
{
    if (!m_userMoving || now - m_lastUserMove < kUserMoveQuiet)
        return;
    m_userMoving = false;
    runManualChange();
}

} // namespace toolkit
