#pragma once

#include "toolkit/Geometry.h"

struct GLFWwindow;

namespace toolkit::detail {

// Makes the context of `contextOwner` current on the drawable of `window`.
// Every borderless window draws with the root context this way: with one
// context per window, the software renderer builds its pipelines again for
// each one, and that cost about 2.5 MB a window. The two windows' framebuffer
// configurations must match (the root is made with the borderless hints).
void drawWithContextOf(GLFWwindow* window, GLFWwindow* contextOwner);

// Whether the root window's context is current on this thread, on any
// drawable.
bool rootContextCurrent(GLFWwindow* root);

// Whether the two windows' contexts were made with one framebuffer
// configuration, so either context may draw on either window.
bool sameFramebufferConfig(GLFWwindow* a, GLFWwindow* b);

// Releases whatever context is current on this thread if its drawable is
// `window`'s, so the window can be destroyed with nothing drawing on it.
void releaseContextOn(GLFWwindow* window);

// GLX_MESA_copy_sub_buffer: presents part of a window's back buffer and
// leaves the back buffer as it was, so the next paint may redraw only what
// changed. Without the extension (unavailable()) windows swap whole.
class SubBufferCopy {
public:
    // Looks the extension up on GLFW's display (after glfwInit).
    static SubBufferCopy probe();
    bool available() const { return m_fn != nullptr; }
    // Copies `region` (framebuffer pixels, top-left origin) of the window's
    // back buffer to the screen. The window's context or the root's must be
    // current on its drawable.
    void copy(GLFWwindow* window, int fbHeight, PixelRect region) const;

private:
    void* m_fn = nullptr;
};

} // namespace toolkit::detail
