#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/CallbackList.h"
#include "internal/core/Clock.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/Task.h"
#include "toolkit/Display.h"
#include "toolkit/ScaleReference.h"
#include "toolkit/gl/GlxDraw.h"
#include "toolkit/gl/KeyedPass.h"
#include "toolkit/gl/Painter.h"

struct GLFWwindow;

namespace toolkit {

class Window;

namespace detail {
class DisplayConnectionWatch;
class ProtocolErrorLog;
}

// The desktop driver: GLFW, the windows, the event loop and the frame clock.
// One per process, made by Application. Everything runs on the UI thread.
class Driver {
public:
    // `env` may set TOOLKIT_SCALE, the user's scale factor. `cacheDir`: the
    // folder that keeps the linked shader programs between runs (empty: every
    // start compiles them). `displayLost` and `faultLine`: as for
    // setDisplayLostHandler, watching the connection from its opening.
    static core::Result<std::unique_ptr<Driver>> create(core::Clock& clock, const core::Environment& env,
        std::filesystem::path cacheDir = {}, std::function<void(const std::string& display)> displayLost = {},
        std::function<std::string(const std::string& display)> faultLine = {});
    ~Driver();

    std::shared_ptr<Window> newWindow(std::string title);
    // A window like any other, except that its native window has no
    // decorations and the decorated-scale cap does not apply to it.
    std::shared_ptr<Window> CreateUndecoratedWindow(std::string title);
    std::vector<std::shared_ptr<Window>> windows() const { return m_windows; }

    // Makes `w` the window whose minimum size caps the scale of decorated
    // windows (null clears), and re-scales them.
    void SetDecoratedScaleReference(Window* w);
    // Queues a scale reload for every decorated window with a native window;
    // the caller does not wait for them.
    void reloadDecoratedScales();
    // The ordinary scale `s` of `w` after the cap for decorated windows.
    float fitScaleLimit(const Window& w, float s);
    ScaleReference& scaleReference() { return m_scaleRef; }

    // Runs the loop until quit().
    void run();
    void quit();
    bool quitting() const { return m_quit; }
    // One turn of the loop: input events (waiting for them up to the next
    // frame when `wait`), queued main-thread calls, and a frame when due (or
    // always, with `forceFrame`).
    void step(bool wait, bool forceFrame = false);
    // A frame: the per-frame callbacks, then layout and paint of every window
    // whose content changed.
    void frame();
    uint64_t frameCount() const { return m_frames; }
    // When the next frame is due.
    core::TimePoint nextFrameAt() const { return m_nextFrame; }

    // Per-frame callbacks (the UI task pump, animations); plain functions run
    // in registration order at every frame, for as long as the subscription
    // is kept (it may outlive the driver).
    core::Subscription addFrameCallback(std::function<void()> fn);

    // Urgent callbacks (the UI task pump's high lane) run as soon as any
    // thread calls requestUrgent(): the loop wakes if it waits and runs them
    // before it paints again, rather than at the next frame.
    core::Subscription addUrgentCallback(std::function<void()> fn);
    // Any thread.
    void requestUrgent();

    DisplayInfo& displayInfo() { return *m_display; }
    void setDisplayInfo(std::unique_ptr<DisplayInfo> info) { m_display = std::move(info); }

    std::string clipboardText() const;
    void setClipboardText(const std::string& text);

    // What the application does when its connection to the display is lost
    // (the X server ended, or the connection broke), given the display's
    // name. It runs on the main thread: inside the window-system call that
    // met the loss, or at the loop's next turn, or as the main thread waits
    // for the GL warm-up, when another thread's call met it (that thread
    // never comes back from the call). A fault of the GL library as GLX
    // starts on the display, which is met in a signal handler where nothing
    // may run, writes `faultLine` (made for the display's name as the watch
    // begins; empty: the toolkit's line) and ends with status 1 instead,
    // before the application has anything to stop. By then the calls
    // queued for the main thread are dropped unrun (their waiters return)
    // and wake-ups no longer reach the display. It must not return, since no
    // window-system call can work again (one that returns ends the process
    // with status 1), and must touch no window. Empty (the default): Xlib's
    // own handling, a line on standard error and exit(1). Main thread.
    void setDisplayLostHandler(std::function<void(const std::string& display)> fn,
        std::function<std::string(const std::string& display)> faultLine = {});
    // Whether the connection to the display was lost. Any thread.
    bool displayLost() const { return m_displayLost.load(std::memory_order_acquire); }

    // Used by windows.
    GLFWwindow* shareContext() const { return m_root; }
    // The root window itself, once per driver, for the first decorated
    // window to become (null after): that window then needs no window and
    // context of its own. A window given it hands it back when it closes,
    // and it stays hidden as the root from then on.
    GLFWwindow* lendRootWindow();
    void takeBackRootWindow(GLFWwindow* root);
    // The root context compiles (or loads) the painter's and the keyed
    // pass's programs and tries out the painter's on a task of its own while
    // the application builds its windows; the UI thread waits for it here
    // before it paints or creates a native window with a context of its own.
    // Pending until that wait. Programs it had to compile are then written
    // to the cache folder by a task of their own.
    void awaitGlWarmUp();
    bool glWarmUpPending() const { return m_glWarmUp.joinable(); }
    Painter& painter() { return m_painter; }
    KeyedPass& keyedPass() { return m_keyedPass; }
    // How windows present part of their back buffer, or null when every
    // paint must redraw and swap the whole window.
    const detail::SubBufferCopy* subBufferCopy() const
    {
        return m_partialRedraw && m_subBufferCopy.available() ? &m_subBufferCopy : nullptr;
    }
    // On (the default), windows redraw and present only what changed when
    // the display can present part of a window; off, every paint redraws and
    // swaps the whole window (tests and benches compare the two).
    void setPartialRedraw(bool on) { m_partialRedraw = on; }
    void forget(Window* w);
    core::Clock& clock() { return m_clock; }
    // The user's scale factor (TOOLKIT_SCALE, default 1).
    float userScale() const { return m_userScale; }

private:
    Driver(core::Clock& clock, const core::Environment& env);
    static void runCallbacks(const core::CallbackList<>& callbacks);
    // The connection watch's call, on the thread that met the loss.
    static void onDisplayLost(void* driver);
    // Main thread: the application's handler, and the end of the process.
    void leaveAfterDisplayLost();
    void wakeLoop();
    std::shared_ptr<Window> makeWindow(std::string title, bool decorated);

    core::Clock& m_clock;
    GLFWwindow* m_root = nullptr;
    bool m_rootLent = false;
    core::Task m_glWarmUp;
    // The warm-up's end, or the display's loss, which may keep it from ending.
    std::mutex m_warmUpMu;
    std::condition_variable m_warmUpCv;
    bool m_warmUpDone = false;
    core::Task m_programCacheWrite;
    std::unique_ptr<DisplayInfo> m_display;
    std::vector<std::shared_ptr<Window>> m_windows;
    ScaleReference m_scaleRef;
    Painter m_painter;
    KeyedPass m_keyedPass;
    detail::SubBufferCopy m_subBufferCopy;
    bool m_partialRedraw = true;
    core::CallbackList<> m_frameCallbacks;
    core::CallbackList<> m_urgentCallbacks;
    std::atomic<bool> m_urgent { false };
    bool m_quit = false;
    // Calls were left queued for after the frame: the next step polls.
    bool m_callsLeft = false;
    uint64_t m_frames = 0;
    core::TimePoint m_nextFrame {};
    float m_userScale = 1;
    std::thread::id m_mainThread;
    std::function<void(const std::string&)> m_displayLostHandler;
    std::unique_ptr<detail::DisplayConnectionWatch> m_connectionWatch;
    // From before the display opens until after the window system ends: a
    // request the server refuses is logged, not the end of the process.
    std::unique_ptr<detail::ProtocolErrorLog> m_protocolErrors;
    std::atomic<bool> m_displayLost { false };
    bool m_leaving = false;
};

// The period of the frame clock (about 60 Hz).
inline constexpr auto kFramePeriod = std::chrono::microseconds(16667);

} // namespace toolkit
