#include "tests/cmd/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "toolkit/image/Decode.h"
#include "toolkit/image/RgbaImage.h"

namespace cmdtest {

namespace {

Display* dpyOf(void* p) { return static_cast<Display*>(p); }

std::optional<std::string> titleOf(Display* d, Window w)
{
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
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

std::optional<Window> search(Display* d, Window w, std::string_view title)
{
    if (auto t = titleOf(d, w); t && *t == title)
        return w;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return std::nullopt;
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

XDisplay::XDisplay(XDisplay&& other) noexcept
    : m_dpy(other.m_dpy)
{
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
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
}

core::Result<> XDisplay::grabScreenPng(const std::string& path) const
{
    Display* d = dpyOf(m_dpy);
    Window root = DefaultRootWindow(d);
    XWindowAttributes attr {};
    XGetWindowAttributes(d, root, &attr);
    XImage* img = XGetImage(d, root, 0, 0, unsigned(attr.width), unsigned(attr.height), AllPlanes, ZPixmap);
    if (!img)
        return core::fail("XGetImage failed");
    toolkit::RgbaImage out(attr.width, attr.height);
    for (int y = 0; y < attr.height; ++y) {
        for (int x = 0; x < attr.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            auto* px = out.pixels.data() + (std::size_t(y) * std::size_t(attr.width) + std::size_t(x)) * 4;
            px[0] = std::uint8_t((p & img->red_mask) >> 16);
            px[1] = std::uint8_t((p & img->green_mask) >> 8);
            px[2] = std::uint8_t(p & img->blue_mask);
            px[3] = 255;
        }
    }
    XDestroyImage(img);
    return toolkit::writePng(out, path);
}

} // namespace cmdtest
