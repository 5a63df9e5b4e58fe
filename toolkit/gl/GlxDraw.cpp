#include "toolkit/gl/GlxDraw.h"

#include <GL/glx.h>
#include <GLFW/glfw3.h>

// GLFW's native accessors; its native header would pull in Xrandr's.
extern "C" {
Display* glfwGetX11Display(void);
GLXContext glfwGetGLXContext(GLFWwindow* window);
GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

namespace toolkit::detail {

void drawWithContextOf(GLFWwindow* window, GLFWwindow* contextOwner)
{
    GLXWindow drawable = glfwGetGLXWindow(window);
    GLXContext context = glfwGetGLXContext(contextOwner);
    if (glXGetCurrentContext() == context && glXGetCurrentDrawable() == drawable)
        return;
    glXMakeContextCurrent(glfwGetX11Display(), drawable, drawable, context);
}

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

} // namespace toolkit::detail
