#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "toolkit/image/RgbaImage.h"

// What a desktop user does to a program's windows, through Xlib on a display
// of the test's own: find a window by its title, move it, close it from the
// title bar (WM_DELETE_WINDOW), read its icon, and read what the screen shows.
namespace cmdtest {

class XDisplay {
public:
    // Opens `name` (empty: $DISPLAY).
    static core::Result<XDisplay> open(const std::string& name);
    XDisplay(XDisplay&& other) noexcept;
    XDisplay& operator=(XDisplay&&) = delete;
    ~XDisplay();

    // The top-level client window whose _NET_WM_NAME (or WM_NAME) is
    // exactly `title`, or nothing.
    std::optional<unsigned long> findWindowByTitle(std::string_view title) const;
    // How many windows the root window has, mapped or not.
    std::size_t rootWindows() const;
    // Whether a client has named the atom `name` on the server.
    bool atomExists(const std::string& name) const;
    // Asks for the window to be moved (the window manager places its frame
    // there) and flushes.
    void moveWindow(unsigned long window, int x, int y) const;
    // The window's top-left corner on the root window.
    std::optional<std::pair<int, int>> rootPosition(unsigned long window) const;
    // The size of the window's first icon (_NET_WM_ICON), as a task bar
    // reads it, or nothing without one.
    std::optional<std::pair<int, int>> iconSize(unsigned long window) const;
    // Sends WM_DELETE_WINDOW, as the close button of a title bar does.
    void sendDeleteWindow(unsigned long window) const;
    // Writes the whole screen as a PNG.
    core::Result<> grabScreenPng(const std::string& path) const;
    // The pixels the X server holds for the window (XGetImage on it), and
    // the screen's where the window lies, as the user sees them (composited
    // when a compositor runs).
    core::Result<toolkit::RgbaImage> windowImage(unsigned long window) const;
    core::Result<toolkit::RgbaImage> screenImageOf(unsigned long window) const;

private:
    explicit XDisplay(void* dpy)
        : m_dpy(dpy)
    {
    }
    void* m_dpy = nullptr;
};

} // namespace cmdtest
