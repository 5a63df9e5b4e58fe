/*
 * Drives and inspects other programs' windows through one Xlib connection, which every method
 * takes from the opaque pointer that open stores. A title search walks the window tree from the
 * root and yields a window id; the other window methods take such an id and turn it into requests
 * or queries. Moves and close requests are flushed but not waited for, so a caller has to poll for
 * their effect. The pixel readers share readXImage and differ in the drawable and area they pass
 * to it.
 */
#include "tests/cmd/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "toolkit/image/Decode.h"
#include "toolkit/image/RgbaImage.h"
#include "toolkit/testing/XImage.h"

namespace cmdtest {

namespace {

Display* dpyOf(void* p) { return static_cast<Display*>(p); }

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when that property is missing or has
// another type.
std::optional<std::string> titleOf(Display* d, Window w)
{
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 16384 bytes of a title are read.
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        // On a type mismatch Xlib reports the actual type with no items; without this check an
        // empty string would pass for the title.
        if (type == utf8)
            return s;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        std::string s(name);
        XFree(name);
        return s;
    }
    return std::nullopt;
}

// Depth first, a window before its children, so the first match wins when titles repeat. It has to
// descend because a reparenting window manager puts client windows inside its frames.
std::optional<Window> search(Display* d, Window w, std::string_view title)
{
    if (auto t = titleOf(d, w); t && *t == title)
        return w;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return std::nullopt;
    // Copied so that Xlib's array is freed before the recursion and its early return.
    std::vector<Window> list(kids, kids + n);
    if (kids)
        XFree(kids);
    for (Window k : list)
        if (auto found = search(d, k, title))
            return found;
    return std::nullopt;
}

} // namespace

core::Result<XDisplay> XDisplay::open(const std::string& name)
{
    Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!d)
        return core::fail("cannot open display \"" + name + "\"");
    return XDisplay(d);
}

std::size_t XDisplay::rootWindows() const
{
    Display* d = dpyOf(m_dpy);
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n))
        return 0;
    if (kids)
        XFree(kids);
    // A count of 0 can also mean that the query failed.
    return n;
}

bool XDisplay::atomExists(const std::string& name) const
{
    // True means only if it exists: the lookup must not create the atom it asks about.
    return XInternAtom(dpyOf(m_dpy), name.c_str(), True) != None;
}

XDisplay::XDisplay(XDisplay&& other) noexcept
    : m_dpy(other.m_dpy)
{
    // Leaves a single owner, so the connection is closed once.
    other.m_dpy = nullptr;
}

XDisplay::~XDisplay()
{
    if (m_dpy)
        XCloseDisplay(dpyOf(m_dpy));
}

std::optional<unsigned long> XDisplay::findWindowByTitle(std::string_view title) const
{
    Display* d = dpyOf(m_dpy);
    auto w = search(d, DefaultRootWindow(d), title);
    if (!w)
        return std::nullopt;
    return static_cast<unsigned long>(*w);
}

void XDisplay::moveWindow(unsigned long window, int x, int y) const
{
    XMoveWindow(dpyOf(m_dpy), window, x, y);
    XFlush(dpyOf(m_dpy));
}

std::optional<std::pair<int, int>> XDisplay::rootPosition(unsigned long window) const
{
    Display* d = dpyOf(m_dpy);
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own origin, since its geometry is relative to its parent, which may
    // be a frame.
    if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return std::nullopt;
    return std::pair { x, y };
}

std::optional<std::pair<int, int>> XDisplay::iconSize(unsigned long window) const
{
    Display* d = dpyOf(m_dpy);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Width and height lead the property's first image.
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
            &format, &count, &after, &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<std::pair<int, int>> size;
    if (format == 32 && count == 2) {
        // Xlib hands over format 32 items as longs, even where a long has 64 bits.
        const auto* values = reinterpret_cast<const long*>(data);
        size = std::pair { int(values[0]), int(values[1]) };
    }
    XFree(data);
    return size;
}

void XDisplay::sendDeleteWindow(unsigned long window) const
{
    Display* d = dpyOf(m_dpy);
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, so the id must be the client's window and not a frame.
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
}

core::Result<> XDisplay::grabScreenPng(const std::string& path) const
{
    Display* d = dpyOf(m_dpy);
    auto img = toolkit::test::readXImage(d, DefaultRootWindow(d));
    if (!img)
        return std::unexpected(img.error());
    return toolkit::writePng(*img, path);
}

core::Result<toolkit::RgbaImage> XDisplay::windowImage(unsigned long window) const
{
    return toolkit::test::readXImage(dpyOf(m_dpy), window);
}

core::Result<toolkit::RgbaImage> XDisplay::screenImageOf(unsigned long window) const
{
    Display* d = dpyOf(m_dpy);
    auto at = rootPosition(window);
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!at || !XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth))
        return core::fail("no such window");
    XWindowAttributes screen {};
    XGetWindowAttributes(d, DefaultRootWindow(d), &screen);
    // Clipped to the root's bounds: a 300x200 window at (-10, 20) on a 1920x1080 screen leaves
    // 290x200 at (0, 20).
    const toolkit::PixelRect area
        = toolkit::PixelRect { at->first, at->second, int(w), int(h) }.intersect({ 0, 0, screen.width, screen.height });
    if (area.width <= 0 || area.height <= 0)
        return core::fail("the window is off the screen");
    return toolkit::test::readXImage(d, DefaultRootWindow(d), area);
}

} // namespace cmdtest
