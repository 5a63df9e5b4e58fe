#include "toolkit/DisplayConnection.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "internal/core/Format.h"
#include "toolkit/Log.h"

#include <X11/Xlib.h>
// The display's list of the extensions its clients set up, to name the
// request of an extension that failed as Xlib's own handler names it. Its
// min and max macros would hide std::min and std::max.
#include <X11/Xlibint.h>
#undef min
#undef max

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

namespace {

// The failed request's name, as Xlib's own handler finds it: from Xlib's
// error database for the core protocol, from the extension's name and the
// database for an extension's ("MIT-SHM.X_ShmPutImage"). Nothing here makes
// a request: a handler of protocol errors must not.
std::string requestName(Display* dpy, const XErrorEvent& e)
{
    char text[256] = {};
    if (e.request_code < 128) {
        const std::string number = std::to_string(e.request_code);
        XGetErrorDatabaseText(dpy, "XRequest", number.c_str(), "", text, sizeof text);
        return text;
    }
    const _XExten* ext = dpy->ext_procs;
    while (ext && ext->codes.major_opcode != e.request_code)
        ext = ext->next;
    if (!ext || !ext->name)
        return {};
    const std::string key = std::string(ext->name) + "." + std::to_string(e.minor_code);
    XGetErrorDatabaseText(dpy, "XRequest", key.c_str(), "", text, sizeof text);
    return std::string(ext->name) + (text[0] ? std::string(".") + text : std::string());
}

int logProtocolError(Display* dpy, XErrorEvent* e)
{
    char error[256] = {};
    XGetErrorText(dpy, e->error_code, error, sizeof error);
    const std::string request = requestName(dpy, *e);
    // What the error's id names, as Xlib's own handler says it.
    const char* what = e->error_code == BadValue ? "value" : e->error_code == BadAtom ? "atom" : "resource";
    logError("a request to the X server failed; the program goes on",
        core::Error(core::sprintf("%s, request %s (%d.%d), %s 0x%x, serial %d", std::string(error),
            request.empty() ? std::string("?") : request, int(e->request_code), int(e->minor_code), std::string(what),
            static_cast<unsigned long>(e->resourceid), static_cast<unsigned long>(e->serial))));
    return 0;
}

} // namespace

ProtocolErrorLog::ProtocolErrorLog()
    : m_previous(reinterpret_cast<Handler>(XSetErrorHandler(logProtocolError)))
{
}

ProtocolErrorLog::~ProtocolErrorLog() { XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous)); }

void DisplayConnectionWatch::releaseDisplayLock()
{
    if (Display* dpy = glfwGetX11Display())
        XUnlockDisplay(dpy);
}

} // namespace toolkit::detail
