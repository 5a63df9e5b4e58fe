#pragma once

// A toolkit window's X window, as the X server holds it. Include it after the
// toolkit's headers: Xlib's macros clash with their names.
#include <GLFW/glfw3.h>

#include <utility>

#include "toolkit/Window.h"

#include <X11/Xlib.h>

extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace toolkittest {

inline ::Window xidOf(const toolkit::Window& w) { return glfwGetX11Window(w.nativeHandle()); }

// The X window's size now, asked of the server.
inline std::pair<int, int> xSizeOf(const toolkit::Window& w)
{
    XWindowAttributes a {};
    XGetWindowAttributes(glfwGetX11Display(), xidOf(w), &a);
    return { a.width, a.height };
}

} // namespace toolkittest
