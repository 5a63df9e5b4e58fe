#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/core/CallbackList.h"
#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/core/Subscription.h"
#include "toolkit/Canvas.h"
#include "toolkit/Display.h"
#include "toolkit/EdgeBand.h"
#include "toolkit/Resource.h"
#include "toolkit/gl/DisplayList.h"
#include "toolkit/gl/GlxDraw.h"

struct GLFWwindow;

namespace toolkit {

class Driver;

// Native calls on a window whose native window does not exist yet (it is made
// at the first show) fail with this error.
inline const core::Error ErrNoNativeWindow { "native window not created" };

// A top-level window. Its native window (GLFW window + GL context sharing
// textures with every other window) is created at the first show and kept
// until close; hide and show reuse it. All methods run on the UI thread,
// except where a method says "any thread".
class Window : public std::enable_shared_from_this<Window> {
public:
    Window(Driver& driver, std::string title, bool decorated);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    void setIcon(ResourcePtr icon);

    Canvas& canvas() { return m_canvas; }
    const Canvas& canvas() const { return m_canvas; }
    void setContent(ObjectPtr content) { m_canvas.setContent(std::move(content)); }
    const ObjectPtr& content() const { return m_canvas.content(); }
    // Without padding the content fills the window edge to edge.
    void setPadded(bool padded) { m_canvas.setPadded(padded); }

    // The canvas size in toolkit units.
    void resize(Size size);
    // A fixed-size window takes its content's minimum size and the user
    // cannot resize it.
    void setFixedSize(bool fixed);
    bool fixedSize() const { return m_fixedSize; }
    void centerOnScreen();
    bool decorated() const { return m_decorated; }

    void show();
    void hide();
    // Runs the close intercept when there is one; otherwise closes.
    void requestClose();
    // Closes for good: on-closed handlers run, the native window goes.
    void close();
    bool visible() const { return m_visible; }
    bool closed() const { return m_closed; }
    void requestFocus();

    // Replaces closing by the user (the title-bar button) with `fn`.
    void setCloseIntercept(std::function<void()> fn) { m_closeIntercept = std::move(fn); }
    // Runs when the window has closed, for as long as the window lives; a
    // later registration runs after the earlier ones.
    void setOnClosed(std::function<void()> fn);
    // The same for as long as the subscription is kept: what watches the
    // window for a while (a dialog shown over it) lets go of the window when
    // it is done, so nothing piles up in a window that stays open.
    core::Subscription whenClosed(std::function<void()> fn);
    // How many handlers wait for the close.
    std::size_t closeHandlers() const { return m_onClosed.size(); }

    // Any thread. Recorded for the first show, which moves the window there
    // before mapping it (winning over centring); when the native window already
    // exists it is moved at once, and the call returns after the move.
    void SetPositionBeforeShow(int x, int y);
    // The scale without the cap for decorated windows; 0 while there is no
    // native window. Any thread.
    float UncappedScale() const;

    // Any thread: whether the native window exists.
    bool nativeReady() const { return m_nativeReady.load(std::memory_order_acquire); }
    GLFWwindow* nativeHandle() const { return m_native; }
    // Outer geometry in screen pixels (frame included where there is one).
    core::Result<PixelRect> outerRect() const;
    core::Result<> setPosition(int x, int y);
    // The work area of the monitor the window is on (the primary monitor's
    // before the native window exists).
    std::optional<MonitorInfo> monitor() const;

    // Native window control, UI thread. Each fails with ErrNoNativeWindow
    // while there is no native window.
    // Above other windows (the window manager's "above" state) or not.
    core::Result<> setFloating(bool on);
    // Shows or removes the window manager's frame.
    core::Result<> setFrameShown(bool on);
    // Whole-window opacity, 0..1 (a compositing manager shows it).
    core::Result<> setOpacity(float alpha);
    // Outer geometry in screen pixels; either part may be left as it is.
    core::Result<> setOuterGeometry(std::optional<std::pair<int, int>> pos, std::optional<std::pair<int, int>> size);
    // Mapped and not iconified, as the window system sees it.
    core::Result<bool> nativeVisible() const;
    core::Result<bool> iconified() const;

    // Undecorated windows have an alpha channel. While a key colour is set,
    // pixels painted exactly in it are see-through under a compositing
    // manager; without one every pixel is opaque. Any window: the setting
    // waits for the native window.
    void setKeyColour(std::optional<Color> key);
    std::optional<Color> keyColour() const { return m_key; }
    // Whether the native window got its alpha channel.
    bool transparentFramebuffer() const { return m_transparentFb; }
    // Paints with the root context on its own drawable (borderless windows).
    bool drawsWithRootContext() const { return m_drawsWithRoot; }

    // A borderless window resizes itself from a band along its edges (the
    // left and right ones only when width-only) while the left button is
    // held there; the band takes presses before the content.
    void setEdgeResize(bool on, bool widthOnly);
    bool edgeResize() const { return m_edgeResize; }
    bool widthOnly() const { return m_widthOnly; }
    // Runs once when the user ends a resize from the band, or a move or
    // resize by the window manager (250 ms without further changes). An empty
    // function removes it.
    void setManualChangeCallback(std::function<void()> fn) { m_manualChange = std::move(fn); }
    // Used by the driver at every frame: ends a window manager's move once
    // it has been quiet long enough.
    void settleUserMove(core::TimePoint now);

    // Recomputes the scale (monitor scale, user scale, the decorated cap) and
    // lays the window out again.
    void reloadScale();

    // Used by the driver.
    void layoutAndFit();
    bool needsPaint() const;
    // Records what the canvas draws and redraws where that differs from the
    // last paint; with `swap` presents it (a paint that changed nothing
    // presents nothing). Without `swap` the whole back buffer is left right
    // for reading and the next paint starts afresh.
    void paint(bool swap = true);
    // paint(), except that a partial present is left for presentDeferred():
    // the driver draws every window of a frame before it presents any, so
    // the renderer's threads draw one window while the next is recorded.
    // True when a present waits.
    bool paintAndDefer(bool swap = true);
    void presentDeferred();
    // The next paint redraws and presents the whole window: its pixels on
    // the screen were lost (an expose), or a test wants a whole repaint.
    void repaintWhole();
    // The region the last paint redrew (framebuffer pixels, top-left origin).
    PixelRect lastRedrawn() const { return m_lastRedrawn; }
    Driver& driver() { return m_driver; }
    // How many times the window was painted (tests and benchmarks read it).
    uint64_t paintCount() const { return m_paints; }
    // How many paints reached the screen (a paint that changed nothing does
    // not).
    uint64_t presentCount() const { return m_presents; }
    // When the window's buffers were first and last swapped, on the driver's
    // clock (zero before the first): how long a change took to reach the
    // screen, measured from outside.
    core::TimePoint firstSwapTime() const { return m_firstSwap; }
    core::TimePoint lastSwapTime() const { return m_lastSwap; }

private:
    friend class NativeCallbacks;
    float ordinaryScale() const;
    void createNative();
    void destroyNative();
    void applyNativeSize();
    void handleFramebufferSize(int w, int h);
    // The drawable's size as the window system last reported it.
    void framebufferSizeReported(int w, int h);
    void forgetFramebufferSize() { m_fbKnown = false; }
    void fitToContent();
    // The edge band's input (WindowInput).
    bool beginEdgeDrag();
    void continueEdgeDrag();
    void endEdgeDrag();
    bool edgeDragging() const { return m_edge != Edge::None; }
    PixelRect clientRect() const;
    void nativeMoved(int x, int y);
    void nativeResized(int w, int h);
    void runManualChange();
    void applyPixelSize(int w, int h);
    void noteSwap();

    Driver& m_driver;
    Canvas m_canvas;
    std::string m_title;
    ResourcePtr m_icon;
    bool m_decorated;
    bool m_fixedSize = false;
    bool m_centre = false;
    bool m_visible = false;
    bool m_closed = false;
    Size m_requested { 0, 0 };
    std::function<void()> m_closeIntercept;
    core::CallbackList<> m_onClosed;
    // setOnClosed's, kept for the window's life.
    std::vector<core::Subscription> m_ownOnClosed;

    GLFWwindow* m_native = nullptr;
    std::atomic<bool> m_nativeReady { false };
    std::atomic<float> m_uncapped { 0 };

    mutable std::mutex m_posMu;
    int m_pendingPosX = 0, m_pendingPosY = 0;
    bool m_hasPendingPos = false;
    int m_shownX = 0, m_shownY = 0;
    uint64_t m_paints = 0;
    uint64_t m_presents = 0;
    core::TimePoint m_firstSwap {}, m_lastSwap {};
    // What the last paint drew, and the list the next one records into.
    DisplayList m_shown, m_recording;
    bool m_backValid = false; // the back buffer holds m_shown
    bool m_frontValid = false; // the screen shows m_shown
    // Something drew on the drawable after its last swap (a paint presented
    // in part, a read-back, the warm-up on the root). A renderer may take a
    // drawable's size only at its first drawing, or binding, after a swap
    // (Mesa's software one does): drawn at another size since, it still
    // draws and presents at the old one.
    bool m_drawnSinceSwap = false;
    // The renderer's buffers may have another size than the last frame: the
    // window system told of another size since (the renderer may take it at
    // any binding), or the size changed while the frame was drawn and its
    // part was not presented. The next paint is one at a new size.
    bool m_backUnfit = false;
    PixelRect m_lastRedrawn;
    detail::FramePart m_present; // what presentDeferred() copies to the screen

    std::optional<Color> m_key;
    bool m_transparentFb = false;
    bool m_drawsWithRoot = false; // paints with the root context on its drawable
    // A borderless window changes size only when this process asks (or the
    // window system reports it): each paint reuses the size known since,
    // instead of a round trip to the server per window per frame.
    bool m_fbKnown = false;
    bool m_framed = false; // a frame shown now, from the start or at run time
    int m_fbWidth = 0, m_fbHeight = 0;
    bool m_onRoot = false; // its native window is the driver's root window
    bool m_edgeResize = false, m_widthOnly = false;
    Edge m_edge = Edge::None;
    PixelRect m_edgeStart;
    int m_edgeCursorX = 0, m_edgeCursorY = 0;
    std::function<void()> m_manualChange;
    // The client geometry this process asked for last: configure events that
    // differ come from the window manager.
    PixelRect m_asked { INT32_MIN, INT32_MIN, -1, -1 };
    bool m_userMoving = false;
    core::TimePoint m_lastUserMove {};
};

} // namespace toolkit
