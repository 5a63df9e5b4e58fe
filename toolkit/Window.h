#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "internal/core/Result.h"
#include "toolkit/Canvas.h"
#include "toolkit/Display.h"
#include "toolkit/Resource.h"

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
    // Runs when the window has closed; a later registration runs after the
    // earlier ones.
    void setOnClosed(std::function<void()> fn);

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

    // Recomputes the scale (monitor scale, user scale, the decorated cap) and
    // lays the window out again.
    void reloadScale();

    // Used by the driver.
    void layoutAndFit();
    bool needsPaint() const;
    void paint(bool swap = true);
    Driver& driver() { return m_driver; }
    // How many times the window was painted (tests and benchmarks read it).
    uint64_t paintCount() const { return m_paints; }

private:
    friend class NativeCallbacks;
    float ordinaryScale() const;
    void createNative();
    void destroyNative();
    void applyNativeSize();
    void handleFramebufferSize(int w, int h);
    void fitToContent();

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
    std::vector<std::function<void()>> m_onClosed;

    GLFWwindow* m_native = nullptr;
    std::atomic<bool> m_nativeReady { false };
    std::atomic<float> m_uncapped { 0 };

    mutable std::mutex m_posMu;
    int m_pendingPosX = 0, m_pendingPosY = 0;
    bool m_hasPendingPos = false;
    int m_shownX = 0, m_shownY = 0;
    uint64_t m_paints = 0;
};

} // namespace toolkit
