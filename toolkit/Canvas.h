#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/CanvasObject.h"
#include "toolkit/Input.h"

namespace toolkit {

class Window;

// The drawing surface of a window: its content, the overlays above it
// (pop-ups, the top one takes all input), keyboard focus and input dispatch.
// Everything here runs on the UI thread.
class Canvas {
public:
    explicit Canvas(Window* window = nullptr);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Window* window() const { return m_window; }

    void setContent(ObjectPtr content);
    const ObjectPtr& content() const { return m_content; }

    // Overlays cover the whole canvas; the last one is on top and receives
    // all pointer input while it is there.
    void addOverlay(ObjectPtr o);
    void removeOverlay(const ObjectPtr& o);
    const std::vector<ObjectPtr>& overlays() const { return m_overlays; }

    // Units to pixels.
    float scale() const { return m_scale; }
    void setScale(float s);
    // The canvas size in units.
    Size size() const { return m_size; }
    void resize(Size s);
    // With padding the content sits inside the theme's padding.
    bool padded() const { return m_padded; }
    void setPadded(bool p);
    float padding() const;
    // The size the canvas needs for its content (padding included).
    Size minSize() const;

    // Repaint at the next frame.
    void setDirty() { m_dirty = true; }
    bool dirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }
    // Lay out and repaint at the next frame.
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Lays out content and overlays at the current size.
    void layout();
    // Asks for one more layout pass in the current frame: an object whose
    // minimum size changed with the size it was given (wrapped text) calls
    // it so its container can place it again.
    void requestRelayout();

    // Keyboard focus.
    void focus(const ObjectPtr& o);
    void unfocus();
    ObjectPtr focused() const { return m_focused.lock(); }
    // Moves the focus to the next (or previous) visible, enabled focusable
    // object of the top overlay or, without one, of the content, in tree
    // order, wrapping around. Tab and Shift+Tab do this.
    void focusNext(bool forward = true);
    // The focusable objects Tab visits, in order.
    std::vector<ObjectPtr> focusChain() const;

    // Handlers for keys and text no focused object takes.
    std::function<void(const KeyEvent&)> onTypedKey;
    std::function<void(char32_t)> onTypedRune;
    // A shortcut (a key with Control, Alt or Super) for the whole canvas.
    void addShortcut(KeyEvent shortcut, std::function<void()> fn);

    // Input from the driver or the test driver, in canvas units.
    void pointerMoved(Position p);
    void pointerPressed(Position p, int button);
    void pointerReleased(Position p, int button);
    void pointerLeft();
    void scrolled(Position p, Position delta);
    void keyPressed(const KeyEvent& e);
    void textTyped(char32_t c);

    // The deepest visible object at `p` for which `accept` holds, searching
    // the top overlay only when there is one.
    ObjectPtr objectAt(Position p, const std::function<bool(CanvasObject*)>& accept) const;
    // Every object of the canvas (content, then overlays), depth first.
    void walk(const std::function<void(const ObjectPtr&, Position absolute)>& fn) const;

private:
    // What an event is dispatched into, held until its handlers return.
    struct Held;
    Held hold() const;
    ObjectPtr inputRoot() const;
    // The focused object when it can take keys now: visible, enabled and in
    // the input root (not behind a pop-up).
    CanvasObject* keyTarget() const;
    void layoutOnce();
    PointEvent eventFor(const ObjectPtr& o, Position p) const;

    Window* m_window;
    ObjectPtr m_content;
    std::vector<ObjectPtr> m_overlays;
    float m_scale = 1;
    Size m_size;
    bool m_padded = true;
    bool m_dirty = true;
    bool m_needsLayout = true;
    bool m_relayout = false;
    bool m_inLayout = false;

    std::weak_ptr<CanvasObject> m_focused;
    std::weak_ptr<CanvasObject> m_hovered;
    std::weak_ptr<CanvasObject> m_pressed;
    std::weak_ptr<CanvasObject> m_dragTarget;
    std::weak_ptr<CanvasObject> m_mouseTarget;
    Position m_pressPos;
    Position m_lastPos;
    bool m_dragging = false;
    int m_pressButton = -1;
    std::vector<std::pair<KeyEvent, std::function<void()>>> m_shortcuts;
};

} // namespace toolkit
