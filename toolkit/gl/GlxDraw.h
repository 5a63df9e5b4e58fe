#pragma once

struct GLFWwindow;

namespace toolkit::detail {

// Makes the context of `contextOwner` current on the drawable of `window`.
// Every borderless window draws with the root context this way: with one
// context per window, the software renderer builds its pipelines again for
// each one, and that cost about 2.5 MB a window. The two windows' framebuffer
// configurations must match (the root is made with the borderless hints).
void drawWithContextOf(GLFWwindow* window, GLFWwindow* contextOwner);

// Whether the two windows' contexts were made with one framebuffer
// configuration, so either context may draw on either window.
bool sameFramebufferConfig(GLFWwindow* a, GLFWwindow* b);

// Releases whatever context is current on this thread if its drawable is
// `window`'s, so the window can be destroyed with nothing drawing on it.
void releaseContextOn(GLFWwindow* window);

} // namespace toolkit::detail
