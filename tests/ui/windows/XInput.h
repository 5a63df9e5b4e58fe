#pragma once

#include <GLFW/glfw3.h>

#include "toolkit/Window.h"

// After the toolkit: Xlib's macros clash with its names.
#include <X11/Xlib.h>

extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace xinput {

// Moves the real pointer (what XQueryPointer reads) to screen (x, y).
inline void warp(int x, int y)
{
    Display* d = glfwGetX11Display();
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
}

// Sends the window a button or motion event at screen (x, y), as the X
// server would after the user pressed, moved or released there.
inline void send(toolkit::Window& w, int type, int x, int y, unsigned button = Button1)
{
    Display* d = glfwGetX11Display();
    ::Window xw = glfwGetX11Window(w.nativeHandle());
    int wx = 0, wy = 0;
    glfwGetWindowPos(w.nativeHandle(), &wx, &wy);
    XEvent e {};
    if (type == MotionNotify) {
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = xw;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.x = x - wx;
        e.xmotion.y = y - wy;
        e.xmotion.x_root = x;
        e.xmotion.y_root = y;
        e.xmotion.same_screen = True;
        e.xmotion.state = Button1Mask;
        XSendEvent(d, xw, True, PointerMotionMask, &e);
    } else {
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = xw;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.x = x - wx;
        e.xbutton.y = y - wy;
        e.xbutton.x_root = x;
        e.xbutton.y_root = y;
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
        XSendEvent(d, xw, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XSync(d, False);
}

} // namespace xinput
