#pragma once

#include <functional>
#include <string>

// Xlib's display (its Display), without Xlib's macros.
struct _XDisplay;

// The driver's watch over its connection to the X display (GLFW's), from
// before the connection opens. Xlib meets a broken connection (the X server
// ended, its socket closed) inside whichever call finds it, on that call's
// thread, and by default prints a line and calls exit(), which runs the
// process's destructors while other threads still use what they destroy.
// Watched, Xlib calls `lost(data)` instead, on that thread. Xlib's handler is
// one for the whole process, so one watch exists at a time. `lost` must not
// return: Xlib would then end the process its own way.
//
// Only the first call to meet the loss reaches `lost`; Xlib's later calls,
// on any thread, fail without a word, and the GL library's own requests get
// no answer. Mesa's software GLX reads one such missing answer (its MIT-SHM
// query, the first time GLX starts on a display) without a check and faults:
// while GLX starts, a fault with the connection gone is the loss too. That
// one is met in a signal handler, where nothing may lock, allocate or log:
// the watch writes its line, made beforehand, with write(2) and ends the
// process with status 1 (`lost` is not called; nothing else runs yet).
namespace toolkit::detail {

using DisplayLostFn = void (*)(void* data);
// The line a lost display is said with where nothing else may run, for the
// display's name; empty: the toolkit's own.
using DisplayLostLineFn = std::function<std::string(const std::string& display)>;

class DisplayConnectionWatch {
public:
    // Main thread, before the window system opens its display.
    DisplayConnectionWatch(DisplayLostFn lost, void* data, const DisplayLostLineFn& faultLine = {});
    // Puts Xlib's own handling back.
    ~DisplayConnectionWatch();
    DisplayConnectionWatch(const DisplayConnectionWatch&) = delete;
    DisplayConnectionWatch& operator=(const DisplayConnectionWatch&) = delete;

    // The display's name (":1"), for messages.
    const std::string& displayName() const { return m_name; }

    // Runs `fn`, the window system's first use of GLX on the display (main
    // thread): a memory fault inside it while the connection's socket says
    // the server is gone ends the process with the fault line; any other
    // fault goes on to the handler that was there before.
    void whileGlxStarts(const std::function<void()>& fn);

    // Called from `lost` on a thread that will never return from it: lets go
    // of the display lock Xlib may hold for that thread, so that the main
    // thread's calls fail at once instead of waiting for it forever.
    static void releaseDisplayLock();

private:
    static int ioErrorHandler(::_XDisplay* dpy);
    static void faultHandler(int sig);
    static bool connectionGone();

    DisplayLostFn m_lost;
    void* m_data;
    int (*m_previousHandler)(::_XDisplay*) = nullptr;
    std::string m_name;
    // Made at construction; only read (by the fault handler) afterwards.
    std::string m_faultLine;
};

// The driver's handling of protocol errors: a request the X server refused
// (a window that is already gone, a value out of range). Xlib's own handler
// prints the error and calls exit(), so one failed request on one window
// would end the whole program. While a log exists, each error is logged
// through the toolkit's log, on the thread whose request failed, and the
// program goes on; the request simply had no effect (one that waited for a
// reply gets a failure). A lost display is no protocol error: it stays the
// connection watch's. Xlib's handler is one for the whole process, so one
// log exists at a time. GLFW sets a handler of its own around its calls
// that expect an error (it reads that error itself) and then puts back the
// one it found, this one.
class ProtocolErrorLog {
public:
    // Main thread, before the window system opens its display.
    ProtocolErrorLog();
    // Puts back the handler that was there before.
    ~ProtocolErrorLog();
    ProtocolErrorLog(const ProtocolErrorLog&) = delete;
    ProtocolErrorLog& operator=(const ProtocolErrorLog&) = delete;

private:
    // Xlib's handler type, without Xlib's header.
    using Handler = int (*)(::_XDisplay*, void* event);
    Handler m_previous = nullptr;
};

} // namespace toolkit::detail
