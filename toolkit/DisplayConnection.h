#pragma once

#include <string>

// Xlib's display (its Display), without Xlib's macros.
struct _XDisplay;

// The driver's watch over its connection to the X display (GLFW's). Xlib
// meets a broken connection (the X server ended, its socket closed) inside
// whichever call finds it, on that call's thread, and by default prints a
// line and calls exit(), which runs the process's destructors while other
// threads still use what they destroy. Watched, Xlib calls `lost(data)`
// instead, on that thread, with Xlib's display lock held for it. Should
// `lost` return, the call that met the loss goes on over a connection that
// takes no request any more (each later call fails the same way), so
// `lost` must not return.
namespace toolkit::detail {

using DisplayLostFn = void (*)(void* data);

class DisplayConnectionWatch {
public:
    // Main thread, while GLFW's display is open.
    DisplayConnectionWatch(DisplayLostFn lost, void* data);
    // Puts Xlib's own handling back.
    ~DisplayConnectionWatch();
    DisplayConnectionWatch(const DisplayConnectionWatch&) = delete;
    DisplayConnectionWatch& operator=(const DisplayConnectionWatch&) = delete;

    // The display's name (":1"), for messages.
    const std::string& displayName() const { return m_name; }

    // Called from `lost` on a thread that will never return from it: lets go
    // of the display lock Xlib holds for that thread, so that the main
    // thread's calls fail at once instead of waiting for it forever.
    static void releaseDisplayLock();

private:
    static void exitHandler(::_XDisplay* dpy, void* watch);

    DisplayLostFn m_lost;
    void* m_data;
    ::_XDisplay* m_display = nullptr;
    int (*m_previousHandler)(::_XDisplay*) = nullptr;
    std::string m_name;
};

} // namespace toolkit::detail
