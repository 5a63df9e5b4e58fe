#include "toolkit/Window.h"

#include <GLFW/glfw3.h>

#include <cmath>

#include "toolkit/Driver.h"
#include "toolkit/gl/GlxDraw.h"
#include "toolkit/gl/GL.h"
#include "toolkit/MainThread.h"
#include "toolkit/Theme.h"
#include "toolkit/image/Decode.h"

namespace toolkit {

void installNativeCallbacks(GLFWwindow* native);

Window::Window(Driver& driver, std::string title, bool decorated)
    : m_driver(driver)
    , m_canvas(this)
    , m_title(std::move(title))
    , m_decorated(decorated)
{
    m_canvas.setScale(ordinaryScale());
}

Window::~Window() { destroyNative(); }

void Window::setTitle(std::string title)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_title = std::move(title);
    if (m_native)
        glfwSetWindowTitle(m_native, m_title.c_str());
}

void Window::setIcon(ResourcePtr icon)
{
    m_icon = std::move(icon);
    if (!m_native || !m_icon)
        return;
    auto img = decodeImage(m_icon->data(), 64, 64);
    if (!img)
        return;
    GLFWimage gi { img->width, img->height, img->pixels.data() };
    glfwSetWindowIcon(m_native, 1, &gi);
}

float Window::ordinaryScale() const
{
    float monitorScale = 1;
    if (m_native) {
        float sx = 1, sy = 1;
        glfwGetWindowContentScale(m_native, &sx, &sy);
        monitorScale = sx > 0 ? sx : 1;
    } else if (auto mons = m_driver.displayInfo().monitors(); !mons.empty()) {
        monitorScale = mons.front().contentScale;
    }
    return m_driver.userScale() * monitorScale;
}

void Window::reloadScale()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    float s = ordinaryScale();
    m_uncapped.store(m_native ? s : 0);
    float capped = m_decorated ? m_driver.fitScaleLimit(*this, s) : s;
    if (capped == m_canvas.scale())
        return;
    // Keep the size in units: the native window grows or shrinks with the scale.
    Size units = m_canvas.size();
    m_canvas.setScale(capped);
    if (m_native && units.width > 0 && units.height > 0) {
        m_requested = units;
        applyNativeSize();
    }
    m_canvas.setNeedsLayout();
}

float Window::UncappedScale() const { return m_uncapped.load(); }

void Window::resize(Size size)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_requested = size;
    if (m_native)
        applyNativeSize();
    else
        m_canvas.resize(size.max(m_canvas.minSize()));
}

void Window::applyNativeSize()
{
    Size target = m_requested.max(m_canvas.minSize());
    float s = m_canvas.scale();
    int w = std::max(1, int(std::ceil(target.width * s))), h = std::max(1, int(std::ceil(target.height * s)));
    if (m_fixedSize)
        glfwSetWindowSizeLimits(m_native, w, h, w, h);
    else {
        Size min = m_canvas.minSize();
        glfwSetWindowSizeLimits(m_native, std::max(1, int(std::ceil(min.width * s))),
            std::max(1, int(std::ceil(min.height * s))), GLFW_DONT_CARE, GLFW_DONT_CARE);
    }
    forgetFramebufferSize();
    int cw = 0, ch = 0;
    glfwGetWindowSize(m_native, &cw, &ch);
    if (cw != w || ch != h)
        glfwSetWindowSize(m_native, w, h);
    // Xvfb without a window manager applies sizes at once; elsewhere the
    // framebuffer callback follows. Either way the canvas follows the size.
    handleFramebufferSize(w, h);
}

void Window::setFixedSize(bool fixed)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_fixedSize = fixed;
    if (m_native) {
        glfwSetWindowAttrib(m_native, GLFW_RESIZABLE, fixed ? GLFW_FALSE : GLFW_TRUE);
        applyNativeSize();
    }
    m_canvas.setNeedsLayout();
}

void Window::centerOnScreen()
{
    m_centre = true;
    if (!m_native)
        return;
    auto mon = monitor();
    if (!mon)
        return;
    int w = 0, h = 0;
    glfwGetWindowSize(m_native, &w, &h);
    glfwSetWindowPos(m_native, mon->workArea.x + (mon->workArea.width - w) / 2,
        mon->workArea.y + (mon->workArea.height - h) / 2);
}

void Window::handleFramebufferSize(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    // A resized drawable's buffers start blank, even should it come back to
    // the size last painted; and the renderer may take the passing size
    // meanwhile (see paintAndDefer), so the next paint is one at a new size.
    if (w != m_shown.fbWidth || h != m_shown.fbHeight) {
        repaintWhole();
        m_backUnfit = true;
    }
    float s = m_canvas.scale();
    m_canvas.resize({ float(w) / s, float(h) / s });
}

void Window::framebufferSizeReported(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    m_fbWidth = w;
    m_fbHeight = h;
    m_fbKnown = true;
}

void Window::createNative()
{
    forgetFramebufferSize();
    m_framed = m_decorated;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, m_decorated ? GLFW_TRUE : GLFW_FALSE);
    // Undecorated windows get an alpha channel for their see-through colour.
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, m_decorated ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, m_fixedSize ? GLFW_FALSE : GLFW_TRUE);
    Size target = m_requested.max(m_canvas.minSize());
    float s = m_canvas.scale();
    int w = std::max(1, int(std::ceil(target.width * s))), h = std::max(1, int(std::ceil(target.height * s)));
    // The first decorated window becomes the hidden root window (already made,
    // with the see-through configuration, under whose opaque background every
    // pixel keeps alpha 1): a second window and context would cost a start-up
    // tens of milliseconds. Its size follows below.
    if (m_decorated)
        m_native = m_driver.lendRootWindow();
    m_onRoot = m_native != nullptr;
    // The warm-up draws on the root at its first size and never swaps it.
    m_drawnSinceSwap = m_onRoot;
    if (m_onRoot) {
        glfwSetWindowAttrib(m_native, GLFW_RESIZABLE, m_fixedSize ? GLFW_FALSE : GLFW_TRUE);
        glfwSetWindowTitle(m_native, m_title.c_str());
    } else {
        // Its context shares the root's, which may still be on the warm-up.
        m_driver.awaitGlWarmUp();
        m_native = glfwCreateWindow(w, h, m_title.c_str(), nullptr, m_driver.shareContext());
    }
    if (!m_native)
        return;
    glfwSetWindowUserPointer(m_native, this);
    installNativeCallbacks(m_native);
    // Many windows repaint in one frame; waiting for vertical sync in each
    // would serialise them. The root's context, which may still be on the
    // warm-up, was made so with the root.
    if (!m_onRoot) {
        glfwMakeContextCurrent(m_native);
        glfwSwapInterval(0);
    }
    // GLFW reports the alpha channel only while a compositing manager runs;
    // the framebuffer has it either way, and the keyed pass needs it.
    if (!m_decorated) {
        GLint alphaBits = 0;
        glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
        m_transparentFb = alphaBits > 0;
    }
    // Borderless windows draw with the root context when the window system
    // gave both the same configuration; otherwise (it may not) with their own.
    m_drawsWithRoot = !m_decorated && detail::sameFramebufferConfig(m_native, m_driver.shareContext());
    m_nativeReady.store(true, std::memory_order_release);
    if (m_icon)
        setIcon(m_icon);
    reloadScale();
    m_requested = target;
    applyNativeSize();
    // The window system may have granted another size than asked: the canvas
    // takes the size it really got. The root window was just resized, which a
    // window manager may not have done yet: its framebuffer callback follows.
    if (m_onRoot)
        return;
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(m_native, &fw, &fh);
    if (fw > 0 && fh > 0)
        handleFramebufferSize(fw, fh);
}

void Window::destroyNative()
{
    if (!m_native)
        return;
    m_nativeReady.store(false, std::memory_order_release);
    m_uncapped.store(0);
    glfwSetWindowUserPointer(m_native, nullptr);
    if (glfwGetCurrentContext() == m_native)
        glfwMakeContextCurrent(nullptr);
    detail::releaseContextOn(m_native);
    if (m_onRoot)
        m_driver.takeBackRootWindow(m_native);
    else
        glfwDestroyWindow(m_native);
    m_onRoot = false;
    m_native = nullptr;
    m_drawnSinceSwap = false;
    m_transparentFb = false;
    m_drawsWithRoot = false;
    forgetFramebufferSize();
    m_backValid = m_frontValid = false;
    m_backUnfit = false;
    m_present = {};
    m_shown = {};
    m_recording = {};
    m_edge = Edge::None;
    m_userMoving = false;
}

void Window::show()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_closed)
        return;
    if (m_native) {
        m_visible = true;
        glfwShowWindow(m_native);
        // An unmapped window keeps nothing on the screen.
        repaintWhole();
        return;
    }
    createNative();
    if (!m_native)
        return;
    m_visible = true;
    glfwSetWindowTitle(m_native, m_title.c_str());
    if (m_centre)
        centerOnScreen();
    {
        std::lock_guard lk(m_posMu);
        if (m_hasPendingPos)
            glfwSetWindowPos(m_native, m_pendingPosX, m_pendingPosY);
    }
    glfwShowWindow(m_native);
    glfwGetWindowPos(m_native, &m_shownX, &m_shownY);
    m_canvas.setNeedsLayout();
}

void Window::hide()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    m_visible = false;
    if (m_native)
        glfwHideWindow(m_native);
}

void Window::requestClose()
{
    if (m_closeIntercept) {
        // A copy: the intercept may remove itself (and its captures) while
        // it runs.
        auto fn = m_closeIntercept;
        fn();
        return;
    }
    close();
}

void Window::setOnClosed(std::function<void()> fn)
{
    if (fn)
        m_ownOnClosed.push_back(whenClosed(std::move(fn)));
}

core::Subscription Window::whenClosed(std::function<void()> fn)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!fn)
        return {};
    return m_onClosed.add(std::move(fn));
}

void Window::close()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_closed)
        return;
    m_closed = true;
    m_visible = false;
    auto self = shared_from_this();
    // What is shown over the content goes with the window, each as when it
    // is hidden (a dialog that keeps itself alive while shown lets go).
    for (auto overlays = m_canvas.overlays(); auto& o : overlays)
        o->hide();
    destroyNative();
    m_onClosed();
    m_driver.forget(this);
}

void Window::requestFocus()
{
    if (m_native)
        glfwFocusWindow(m_native);
}

void Window::SetPositionBeforeShow(int x, int y)
{
    {
        std::lock_guard lk(m_posMu);
        m_pendingPosX = x;
        m_pendingPosY = y;
        m_hasPendingPos = true;
    }
    if (!nativeReady())
        return;
    runOnMainAndWait([self = weak_from_this(), x, y] {
        if (auto w = self.lock(); w && w->m_native)
            glfwSetWindowPos(w->m_native, x, y);
    });
}

core::Result<PixelRect> Window::outerRect() const
{
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    PixelRect r;
    glfwGetWindowPos(m_native, &r.x, &r.y);
    glfwGetWindowSize(m_native, &r.width, &r.height);
    FrameExtents f = m_driver.displayInfo().frameExtents(m_native);
    return PixelRect { r.x - f.left, r.y - f.top, r.width + f.left + f.right, r.height + f.top + f.bottom };
}

core::Result<> Window::setPosition(int x, int y)
{
    if (!m_native)
        return std::unexpected(ErrNoNativeWindow);
    FrameExtents f = m_driver.displayInfo().frameExtents(m_native);
    m_asked.x = x + f.left;
    m_asked.y = y + f.top;
    glfwSetWindowPos(m_native, m_asked.x, m_asked.y);
    return {};
}

std::optional<MonitorInfo> Window::monitor() const
{
    auto mons = m_driver.displayInfo().monitors();
    if (mons.empty())
        return std::nullopt;
    if (!m_native)
        return mons.front();
    PixelRect r;
    glfwGetWindowPos(m_native, &r.x, &r.y);
    glfwGetWindowSize(m_native, &r.width, &r.height);
    return monitorFor(mons, r);
}

void Window::fitToContent()
{
    Size min = m_canvas.minSize();
    if (m_driver.scaleReference().checkScaleReference(this, min))
        m_driver.reloadDecoratedScales();
    if (!m_native)
        return;
    Size cur = m_canvas.size();
    if (m_fixedSize) {
        // A fixed window is exactly as large as its content needs (or as was
        // asked, when that is larger), growing and shrinking with it.
        Size want = m_requested.max(min);
        if (std::fabs(want.width - cur.width) > 0.5f || std::fabs(want.height - cur.height) > 0.5f)
            applyNativeSize();
        return;
    }
    if (cur.width + 0.01f < min.width || cur.height + 0.01f < min.height) {
        m_requested = cur.max(min);
        applyNativeSize();
    }
}

void Window::layoutAndFit()
{
    if (!m_canvas.needsLayout())
        return;
    fitToContent();
    Size before = m_canvas.minSize();
    m_canvas.layout();
    // Wrapped text settles its height during layout: fit once more when the
    // content's needs changed.
    if (m_canvas.minSize() != before) {
        fitToContent();
        m_canvas.layout();
    }
}

bool Window::needsPaint() const { return m_canvas.dirty(); }

void Window::repaintWhole()
{
    m_backValid = false;
    m_frontValid = false;
    m_canvas.setDirty();
}

void Window::paint(bool swap)
{
    if (paintAndDefer(swap))
        presentDeferred();
}

bool Window::paintAndDefer(bool swap)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (!m_native)
        return false;
    // The first paint comes while the warm-up may still be drawing: the
    // glyphs it will record are rasterised meanwhile, not after.
    if (m_driver.glWarmUpPending()) {
        auto& p = m_driver.painter();
        if (auto& c = m_canvas.content())
            p.prefetchGlyphs(*c, m_canvas.scale());
        for (auto& o : m_canvas.overlays())
            p.prefetchGlyphs(*o, m_canvas.scale());
    }
    m_driver.awaitGlWarmUp();
    int fw = m_fbWidth, fh = m_fbHeight;
    if (!m_fbKnown || m_framed) {
        // A window manager resizes framed windows at will: ask each time.
        glfwGetFramebufferSize(m_native, &fw, &fh);
        framebufferSizeReported(fw, fh);
    }
    if (m_drawsWithRoot)
        detail::drawWithContextOf(m_native, m_driver.shareContext());
    else
        glfwMakeContextCurrent(m_native);
    // The renderer takes a drawable's size from the X server at its first
    // drawing, or binding of a context to it, after a swap, and keeps it
    // until the next swap, not at a partial present: a paint at a new size
    // is swapped whole, so the back buffer the next partial present copies
    // from has the size painted. So is a paint after the window system told
    // of another size (it may have come back since: the renderer may have
    // taken the passing one), and after a frame whose part was not
    // presented because the size changed while it was drawn.
    const bool resized = fw != m_shown.fbWidth || fh != m_shown.fbHeight || m_backUnfit;
    m_backUnfit = false;
    if (resized && (m_drawnSinceSwap || m_shown.fbWidth > 0)) {
        // The renderer may hold a size it took since the last swap, and would
        // draw this paint into buffers of that size: drawn on since (the root
        // window's first paint, after the warm-up's at 2 × 2; a partial
        // present), or bound to a context since (the root window, when the
        // frame's texture work takes the root context back from the
        // borderless windows it drew on). Drawn so, a window's first paint
        // after the window manager resized it would reach the screen only
        // where the old size covered it, and nothing would paint again. A
        // swap first makes it take the drawable's size anew, within this
        // paint; it presents what the back buffer held, the last paint unless
        // the renderer took another size meanwhile.
        glfwSwapBuffers(m_native);
        m_drawnSinceSwap = false;
    }
    auto& p = m_driver.painter();
    const Color background = currentTheme()->color(colors::Background);
    const std::optional<Color> key = m_transparentFb ? m_key : std::nullopt;
    // Should the glyph atlas start over while recording, the steps recorded
    // before point at void slots: record once more into the fresh atlas.
    for (int attempt = 0; attempt < 2; ++attempt) {
        p.begin(m_recording, fw, fh, m_canvas.scale(), background, key);
        if (auto& c = m_canvas.content())
            p.draw(*c);
        for (auto& o : m_canvas.overlays())
            p.draw(*o);
        if (p.end())
            break;
    }
    m_canvas.clearDirty();
    ++m_paints;
    const detail::SubBufferCopy* copy = m_driver.subBufferCopy();
    if (!copy)
        m_backValid = false;
    const PixelRect changed = m_frontValid || m_backValid ? changedRegion(m_shown, m_recording) : m_recording.whole();
    if (swap && m_frontValid && isEmpty(changed)) {
        m_lastRedrawn = {};
        return false;
    }
    const PixelRect redraw = m_backValid ? changed : m_recording.whole();
    if (!isEmpty(redraw)) {
        p.replay(m_recording, redraw);
        // Over an opaque background every step leaves alpha at 1: without a
        // key there is nothing to pass over.
        if (m_transparentFb && (m_key || background.a != 255))
            m_driver.keyedPass().run(fw, fh, m_key, redraw);
    }
    m_lastRedrawn = redraw;
    std::swap(m_shown, m_recording);
    m_drawnSinceSwap = true;
    if (!swap) {
        // Whoever reads the back buffer swaps it afterwards: what either
        // buffer then holds is not known.
        m_backValid = false;
        m_frontValid = false;
        return false;
    }
    if (copy && !resized) {
        m_present = detail::FramePart(fw, fh, m_frontValid ? redraw : m_shown.whole());
        m_backValid = true;
        m_frontValid = true;
        return true;
    }
    glfwSwapBuffers(m_native);
    m_drawnSinceSwap = false;
    m_backValid = false;
    m_frontValid = true;
    noteSwap();
    return false;
}

void Window::presentDeferred()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    const detail::SubBufferCopy* copy = m_driver.subBufferCopy();
    if (!m_native || m_present.empty() || !copy)
        return;
    // The copy waits for the drawing of the context that is current: the
    // one this window drew with. The root context may stay on another
    // window's drawable, which spares a switch.
    if (m_drawsWithRoot) {
        if (!detail::rootContextCurrent(m_driver.shareContext()))
            detail::drawWithContextOf(m_native, m_driver.shareContext());
    } else {
        glfwMakeContextCurrent(m_native);
    }
    const bool presented = copy->copy(m_native, m_present);
    m_present = {};
    if (presented) {
        noteSwap();
        return;
    }
    // The window's size changed while the frame was drawn (a window manager
    // applied one): the frame is not shown, and the next paint swaps and
    // draws anew, at the size the window has then.
    m_backUnfit = true;
    repaintWhole();
}

void Window::noteSwap()
{
    ++m_presents;
    m_lastSwap = m_driver.clock().now();
    if (m_firstSwap == core::TimePoint {})
        m_firstSwap = m_lastSwap;
}

} // namespace toolkit
