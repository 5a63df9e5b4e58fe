// GLFW's callbacks for a window, turned into canvas input. No exception may
// cross back into GLFW's C code, so each callback catches everything.
#include <GLFW/glfw3.h>

#include "internal/core/Log.h"
#include "internal/core/Task.h"
#include "toolkit/Window.h"

namespace toolkit {

// Receives GLFW's window, pointer and keyboard events and passes them to the Window whose pointer
// is stored as the native window's user pointer. Geometry, close and repaint events go to the
// Window's own handlers, some of them private and reached through friendship. Pointer, scroll, key
// and text events go to its canvas, with positions converted to toolkit units. A resize drag from
// the edge band comes before the content: while it runs, pointer moves and the left release go to
// the drag instead. The class keeps no state of its own.
class NativeCallbacks {
public:
    static Window* of(GLFWwindow* w) { return static_cast<Window*>(glfwGetWindowUserPointer(w)); }

    // Finds the window, runs the handler on it and logs a failure instead of letting it unwind
    // into GLFW. With no user pointer set, the event is dropped.
    template<class Fn>
    static void guarded(GLFWwindow* native, Fn&& fn)
    {
        Window* w = of(native);
        if (!w)
            return;
        // The result is the failure's text; empty means the handler finished normally.
        auto failure = core::runCatching([&] { fn(*w); });
        if (!failure.empty())
            core::logf("toolkit: input handler failed: %s", failure);
    }

    static Position toUnits(Window& w, double x, double y)
    {
        // On X11 window coordinates are framebuffer pixels.
        float s = w.canvas().scale();
        // At scale 1.5 the pixel (300, 150) becomes the unit position (200, 100).
        return { float(x) / s, float(y) / s };
    }

    // The lambdas capture nothing, because GLFW takes plain C function pointers; the window is
    // therefore looked up again at each event.
    static void install(GLFWwindow* n)
    {
        glfwSetFramebufferSizeCallback(n, [](GLFWwindow* n, int wd, int ht) {
            guarded(n, [&](Window& w) {
                // The reported size is recorded before the handler acts on the change.
                w.framebufferSizeReported(wd, ht);
                w.handleFramebufferSize(wd, ht);
            });
        });
        glfwSetWindowCloseCallback(n, [](GLFWwindow* n) {
            // GLFW raises the close flag before this call. Clearing it leaves the decision to
            // requestClose(), which may run an intercept and keep the window open.
            glfwSetWindowShouldClose(n, GLFW_FALSE);
            guarded(n, [&](Window& w) { w.requestClose(); });
        });
        glfwSetWindowContentScaleCallback(n, [](GLFWwindow* n, float, float) {
            // The scales GLFW passes are ignored, since reloadScale() works out its own from more
            // than the monitor's.
            guarded(n, [&](Window& w) { w.reloadScale(); });
        });
        glfwSetWindowRefreshCallback(n, [](GLFWwindow* n) { guarded(n, [&](Window& w) { w.repaintWhole(); }); });
        glfwSetWindowPosCallback(n, [](GLFWwindow* n, int x, int y) {
            guarded(n, [&](Window& w) { w.nativeMoved(x, y); });
        });
        glfwSetWindowSizeCallback(n, [](GLFWwindow* n, int wd, int ht) {
            guarded(n, [&](Window& w) { w.nativeResized(wd, ht); });
        });
        glfwSetCursorPosCallback(n, [](GLFWwindow* n, double x, double y) {
            guarded(n, [&](Window& w) {
                // While the edge band resizes the window the content sees nothing.
                if (w.edgeDragging()) {
                    w.continueEdgeDrag();
                    return;
                }
                w.canvas().pointerMoved(toUnits(w, x, y));
            });
        });
        glfwSetCursorEnterCallback(n, [](GLFWwindow* n, int entered) {
            guarded(n, [&](Window& w) {
                if (!entered)
                    w.canvas().pointerLeft();
            });
        });
        glfwSetMouseButtonCallback(n, [](GLFWwindow* n, int button, int action, int) {
            guarded(n, [&](Window& w) {
                double x = 0, y = 0;
                // GLFW's button event carries no position, so the cursor is queried.
                glfwGetCursorPos(n, &x, &y);
                // Left is 0, right is 1, and the middle and any extra buttons share 2.
                int b = button == GLFW_MOUSE_BUTTON_LEFT ? 0 : button == GLFW_MOUSE_BUTTON_RIGHT ? 1 : 2;
                // beginEdgeDrag() both tests for the band and starts the drag; true means the
                // press is used up.
                if (b == 0 && action == GLFW_PRESS && w.beginEdgeDrag())
                    return;
                // The content never saw the press that began the drag, so it must not get the
                // release.
                if (b == 0 && action == GLFW_RELEASE && w.edgeDragging()) {
                    w.endEdgeDrag();
                    return;
                }
                if (action == GLFW_PRESS)
                    w.canvas().pointerPressed(toUnits(w, x, y), b);
                else
                    w.canvas().pointerReleased(toUnits(w, x, y), b);
            });
        });
        glfwSetScrollCallback(n, [](GLFWwindow* n, double dx, double dy) {
            guarded(n, [&](Window& w) {
                double x = 0, y = 0;
                glfwGetCursorPos(n, &x, &y);
                constexpr float kStep = 10; // units per wheel step
                // Half a step on a smooth device, dy 0.5, scrolls 5 units.
                w.canvas().scrolled(toUnits(w, x, y), { float(dx) * kStep, float(dy) * kStep });
            });
        });
        glfwSetKeyCallback(n, [](GLFWwindow* n, int key, int, int action, int mods) {
            // Presses and auto-repeats pass, so a held key keeps acting.
            if (action == GLFW_RELEASE)
                return;
            guarded(n, [&](Window& w) {
                auto name = keyName(key);
                // Keys without a name, such as Shift alone, stop here; typed characters arrive
                // separately through the char callback.
                if (name.empty())
                    return;
                unsigned m = 0;
                if (mods & GLFW_MOD_SHIFT)
                    m |= ModShift;
                if (mods & GLFW_MOD_CONTROL)
                    m |= ModControl;
                if (mods & GLFW_MOD_ALT)
                    m |= ModAlt;
                if (mods & GLFW_MOD_SUPER)
                    m |= ModSuper;
                w.canvas().keyPressed({ std::move(name), m });
            });
        });
        // Committed text, including what an input method composed.
        glfwSetCharCallback(n, [](GLFWwindow* n, unsigned int c) {
            guarded(n, [&](Window& w) { w.canvas().textTyped(char32_t(c)); });
        });
    }

    // Letters are upper case whatever Shift says, as Shift travels in the modifiers. GLFW key
    // codes follow the US layout's positions, not the characters the user's layout types.
    static std::string keyName(int key)
    {
        if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z)
            return std::string(1, char('A' + (key - GLFW_KEY_A)));
        if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
            return std::string(1, char('0' + (key - GLFW_KEY_0)));
        if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12)
            return "F" + std::to_string(key - GLFW_KEY_F1 + 1);
        switch (key) {
        // The main and keypad Enter keys keep different names, so a handler that wants both must
        // check both.
        case GLFW_KEY_ENTER: return "Return";
        case GLFW_KEY_KP_ENTER: return "Enter";
        case GLFW_KEY_ESCAPE: return "Escape";
        case GLFW_KEY_TAB: return "Tab";
        case GLFW_KEY_BACKSPACE: return "BackSpace";
        case GLFW_KEY_DELETE: return "Delete";
        case GLFW_KEY_INSERT: return "Insert";
        case GLFW_KEY_SPACE: return "Space";
        case GLFW_KEY_LEFT: return "Left";
        case GLFW_KEY_RIGHT: return "Right";
        case GLFW_KEY_UP: return "Up";
        case GLFW_KEY_DOWN: return "Down";
        case GLFW_KEY_HOME: return "Home";
        case GLFW_KEY_END: return "End";
        case GLFW_KEY_PAGE_UP: return "Prior";
        case GLFW_KEY_PAGE_DOWN: return "Next";
        case GLFW_KEY_MINUS: return "-";
        case GLFW_KEY_EQUAL: return "=";
        case GLFW_KEY_COMMA: return ",";
        case GLFW_KEY_PERIOD: return ".";
        case GLFW_KEY_SLASH: return "/";
        case GLFW_KEY_SEMICOLON: return ";";
        case GLFW_KEY_APOSTROPHE: return "'";
        case GLFW_KEY_LEFT_BRACKET: return "[";
        case GLFW_KEY_RIGHT_BRACKET: return "]";
        case GLFW_KEY_BACKSLASH: return "\\";
        case GLFW_KEY_GRAVE_ACCENT: return "`";
        // An empty name tells the key callback to ignore the key; F13 and above end here too.
        default: return {};
        }
    }
};

void installNativeCallbacks(GLFWwindow* native) { NativeCallbacks::install(native); }

} // namespace toolkit
