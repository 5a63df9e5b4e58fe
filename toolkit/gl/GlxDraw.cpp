#include "toolkit/gl/GlxDraw.h"

#include <GL/glx.h>
#include <GLFW/glfw3.h>

// GLFW's native accessors; its native header would pull in Xrandr's.
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
GLXContext glfwGetGLXContext(GLFWwindow* window);
GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

#include <cstring>

namespace toolkit::detail {

void drawWithContextOf(GLFWwindow* window, GLFWwindow* contextOwner)
{
    GLXWindow drawable = glfwGetGLXWindow(window);
    GLXContext context = glfwGetGLXContext(contextOwner);
    if (glXGetCurrentContext() == context && glXGetCurrentDrawable() == drawable)
        return;
    glXMakeContextCurrent(glfwGetX11Display(), drawable, drawable, context);
}

bool rootContextCurrent(GLFWwindow* root) { return glXGetCurrentContext() == glfwGetGLXContext(root); }

bool sameFramebufferConfig(GLFWwindow* a, GLFWwindow* b)
{
    Display* dpy = glfwGetX11Display();
    int ida = -1, idb = -2;
    if (glXQueryContext(dpy, glfwGetGLXContext(a), GLX_FBCONFIG_ID, &ida) != Success
        || glXQueryContext(dpy, glfwGetGLXContext(b), GLX_FBCONFIG_ID, &idb) != Success)
        return false;
    return ida == idb;
}

void releaseContextOn(GLFWwindow* window)
{
    GLXWindow drawable = glfwGetGLXWindow(window);
    if (drawable && glXGetCurrentDrawable() == drawable)
        glXMakeContextCurrent(glfwGetX11Display(), None, None, nullptr);
}

SubBufferCopy SubBufferCopy::probe()
{
    SubBufferCopy c;
    Display* dpy = glfwGetX11Display();
    if (!dpy)
        return c;
    const char* exts = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
    // Whole names only: one extension's name may begin another's.
    const char* name = "GLX_MESA_copy_sub_buffer";
    const size_t len = std::strlen(name);
    for (const char* p = exts; p && (p = std::strstr(p, name)); p += len) {
        const bool starts = p == exts || p[-1] == ' ';
        const bool ends = p[len] == ' ' || p[len] == '\0';
        if (starts && ends) {
            c.m_fn = reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
            break;
        }
    }
    return c;
}

namespace {

struct SizeWatch {
    ::Window window;
    int width, height;
    bool other = false;
};

// Notes a configure event of the watched window at another size and takes
// no event out of the queue: GLFW handles them all at its next turn.
Bool notesOtherSize(Display*, XEvent* e, XPointer arg)
{
    auto* watch = reinterpret_cast<SizeWatch*>(arg);
    if (e->type == ConfigureNotify && e->xconfigure.window == watch->window
        && (e->xconfigure.width != watch->width || e->xconfigure.height != watch->height))
        watch->other = true;
    return False;
}

// Whether the X server told of the window at a size other than `width` x
// `height` in an event still queued; reads what has arrived, without
// waiting. The server sends such an event before it answers any later
// request, the renderer's question for the drawable's size among them.
bool otherSizeQueued(GLFWwindow* window, int width, int height)
{
    SizeWatch watch { glfwGetX11Window(window), width, height };
    XEvent unused;
    XCheckIfEvent(glfwGetX11Display(), &unused, notesOtherSize, reinterpret_cast<XPointer>(&watch));
    return watch.other;
}

} // namespace

bool SubBufferCopy::copy(GLFWwindow* window, const FramePart& part) const
{
    using Fn = void (*)(Display*, GLXDrawable, int, int, int, int);
    if (!m_fn || part.empty())
        return true;
    if (otherSizeQueued(window, part.width(), part.height()))
        return false;
    const PixelRect& r = part.region();
    reinterpret_cast<Fn>(m_fn)(
        glfwGetX11Display(), glfwGetGLXWindow(window), r.x, part.height() - (r.y + r.height), r.width, r.height);
    return true;
}

} // namespace toolkit::detail
