#pragma once

// The X server's CPU time. With a software renderer the server copies every
// presented region to the screen, work that none of the process's own clocks
// sees. The server is found as the peer of GLFW's X connection; include this
// header after the others (Xlib's macros).
#include <optional>
#include <fstream>
#include <string>

#include <X11/Xlib.h>
#include <sys/socket.h>

// GLFW's own X connection (glfw3native.h would want the XRandR headers).
extern "C" Display* glfwGetX11Display(void);

namespace benchutil {

// Milliseconds of CPU time the server's main thread has used; nothing when
// GLFW has no X connection or the server is not on this machine.
inline std::optional<double> xServerCpuMs()
{
    ::Display* dpy = glfwGetX11Display();
    if (!dpy)
        return std::nullopt;
    ucred peer {};
    socklen_t len = sizeof peer;
    if (::getsockopt(ConnectionNumber(dpy), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.pid <= 0)
        return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(peer.pid) + "/schedstat");
    double ns = 0;
    if (!(stat >> ns))
        return std::nullopt;
    return ns / 1e6;
}

} // namespace benchutil
