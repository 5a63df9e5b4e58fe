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

// A frame drawn into a window's back buffer, to be presented in part: the
// size the frame was drawn for (framebuffer pixels) and the part to present
// (top-left origin), which lies within that size.
class FramePart {
public:
    FramePart() = default;
    FramePart(int width, int height, PixelRect region)
        : m_width(width)
        , m_height(height)
        , m_region(region.intersect({ 0, 0, width, height }))
    {
    }
    bool empty() const { return m_region.width <= 0 || m_region.height <= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const PixelRect& region() const { return m_region; }

private:
    int m_width = 0, m_height = 0;
    PixelRect m_region;
};

// GLX_MESA_copy_sub_buffer: presents part of a window's back buffer and
// leaves the back buffer as it was, so the next paint may redraw only what
// changed. Without the extension (unavailable()) windows swap whole.
class SubBufferCopy {
public:
    // Looks the extension up on GLFW's display (after glfwInit).
    static SubBufferCopy probe();
    bool available() const { return m_fn != nullptr; }
    // Copies the part of the window's back buffer to the screen, when the
    // window still has the size the part's frame was drawn for. The renderer
    // takes a drawable's size from the X server at its first drawing or
    // binding after a swap, which may be a moment after the paint took it: a
    // window manager that applies a size in between leaves the frame in
    // buffers of another size, and a copy out of them would ask the server
    // for pixels outside them, which it refuses. So when the window system has told of another
    // size since (its word still queued, not yet handled), nothing is copied
    // and the answer is false: the frame is not presented. The window's
    // context or the root's must be current on its drawable.
    bool copy(GLFWwindow* window, const FramePart& part) const;

private:
    void* m_fn = nullptr;
};

} // namespace toolkit::detail
