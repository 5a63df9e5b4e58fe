#include "toolkit/DisplayConnection.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h>

// GLFW's native accessor; its native header would pull in Xrandr's.
extern "C" Display* glfwGetX11Display(void);

namespace toolkit::detail {

namespace {

// Xlib calls its handler without data, and a fault handler has none either:
// the one watch of the process is found here.
std::atomic<DisplayConnectionWatch*> watching { nullptr };

// What the fault signals did before GLX started, put back when it is done
// (or when a fault turns out not to be the lost display's).
struct sigaction previousSegv {}, previousBus {};

void restoreFaultHandlers()
{
    ::sigaction(SIGSEGV, &previousSegv, nullptr);
    ::sigaction(SIGBUS, &previousBus, nullptr);
}

} // namespace

DisplayConnectionWatch::DisplayConnectionWatch(DisplayLostFn lost, void* data, const DisplayLostLineFn& faultLine)
    : m_lost(lost)
    , m_data(data)
{
    // The name the window system opens (DISPLAY), known before it does.
    if (const char* name = XDisplayName(nullptr))
        m_name = name;
    m_faultLine = faultLine ? faultLine(m_name) : "toolkit: the connection to the display " + m_name + " is lost";
    if (m_faultLine.empty() || m_faultLine.back() != '\n')
        m_faultLine.push_back('\n');
    watching.store(this);
    m_previousHandler = XSetIOErrorHandler(ioErrorHandler);
}

DisplayConnectionWatch::~DisplayConnectionWatch()
{
    XSetIOErrorHandler(m_previousHandler);
    watching.store(nullptr);
}

int DisplayConnectionWatch::ioErrorHandler(Display*)
{
    if (auto* w = watching.load())
        w->m_lost(w->m_data);
    // Not reached while a watch is set (`lost` does not return): Xlib's exit
    // handler ends the process.
    return 0;
}

bool DisplayConnectionWatch::connectionGone()
{
    Display* dpy = glfwGetX11Display();
    if (!dpy)
        return false;
    // A server that ended closed its end: the socket reads as at its end
    // (or reset). Data still waiting says nothing, and counts as alive.
    char byte = 0;
    const ssize_t n = ::recv(ConnectionNumber(dpy), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void DisplayConnectionWatch::faultHandler(int)
{
    const int savedErrno = errno;
    auto* w = watching.load();
    if (w && connectionGone()) {
        // In a signal handler on the faulting thread: what runs here must
        // neither lock nor allocate, so the line made beforehand is written
        // as it is, and the process ends without running anything else.
        const char* p = w->m_faultLine.data();
        std::size_t left = w->m_faultLine.size();
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            p += n;
            left -= std::size_t(n);
        }
        ::_exit(1);
    }
    // Not the lost display's: the fault comes again as the instruction is
    // retried, and the handler that was there before takes it.
    restoreFaultHandlers();
    errno = savedErrno;
}

void DisplayConnectionWatch::whileGlxStarts(const std::function<void()>& fn)
{
    struct sigaction action {};
    action.sa_handler = faultHandler;
    sigemptyset(&action.sa_mask);
    // On the faulting thread's own stack: the lost display's handler ends the
    // program from there and needs the room.
    action.sa_flags = 0;
    ::sigaction(SIGSEGV, &action, &previousSegv);
    ::sigaction(SIGBUS, &action, &previousBus);
    fn();
    restoreFaultHandlers();
}

void DisplayConnectionWatch::releaseDisplayLock()
{
    if (Display* dpy = glfwGetX11Display())
        XUnlockDisplay(dpy);
}

} // namespace toolkit::detail
