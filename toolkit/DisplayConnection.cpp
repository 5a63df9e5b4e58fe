#include "toolkit/DisplayConnection.h"

#include <X11/Xlib.h>

// GLFW's native accessor; its native header would pull in Xrandr's.
extern "C" Display* glfwGetX11Display(void);

namespace toolkit::detail {

namespace {

// Xlib's handler for every display of the process: it runs first and, left
// at Xlib's default, prints its line and exits before the display's own
// exit handler is reached. Returning lets the display's handler decide.
int deferToDisplayHandler(Display*) { return 0; }

} // namespace

DisplayConnectionWatch::DisplayConnectionWatch(DisplayLostFn lost, void* data)
    : m_lost(lost)
    , m_data(data)
    , m_display(glfwGetX11Display())
{
    if (!m_display)
        return;
    if (const char* name = DisplayString(m_display))
        m_name = name;
    m_previousHandler = XSetIOErrorHandler(deferToDisplayHandler);
    XSetIOErrorExitHandler(m_display, exitHandler, this);
}

DisplayConnectionWatch::~DisplayConnectionWatch()
{
    if (!m_display)
        return;
    // Null puts back Xlib's default exit.
    XSetIOErrorExitHandler(m_display, nullptr, nullptr);
    XSetIOErrorHandler(m_previousHandler);
}

void DisplayConnectionWatch::exitHandler(Display*, void* watch)
{
    auto* w = static_cast<DisplayConnectionWatch*>(watch);
    w->m_lost(w->m_data);
}

void DisplayConnectionWatch::releaseDisplayLock()
{
    if (Display* dpy = glfwGetX11Display())
        XUnlockDisplay(dpy);
}

} // namespace toolkit::detail
