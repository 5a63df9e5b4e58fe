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

void releaseContextOn(GLFWwindow* window)
{
    GLXWindow drawable = glfwGetGLXWindow(window);
    if (drawable && glXGetCurrentDrawable() == drawable)
        glXMakeContextCurrent(glfwGetX11Display(), None, None, nullptr);
}

} // namespace toolkit::detail
