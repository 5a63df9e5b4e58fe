#include "toolkit/gl/GlxDraw.h"

#include <GL/glx.h>
#include <GLFW/glfw3.h>

// GLFW's native accessors; its native header would pull in Xrandr's.
extern "C" {
Display* glfwGetX11Display(void);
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

void SubBufferCopy::copy(GLFWwindow* window, int fbHeight, PixelRect region) const
{
    using Fn = void (*)(Display*, GLXDrawable, int, int, int, int);
    if (!m_fn || region.width <= 0 || region.height <= 0)
        return;
    reinterpret_cast<Fn>(m_fn)(glfwGetX11Display(), glfwGetGLXWindow(window), region.x,
        fbHeight - (region.y + region.height), region.width, region.height);
}

} // namespace toolkit::detail
