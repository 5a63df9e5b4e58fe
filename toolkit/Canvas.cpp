/*
 * Dispatches a window's input to the objects in its tree and keeps their layout up to date.
 * Pointer events search from the input root, which is the top overlay or else the content, for the
 * deepest object with the interface they need. A press records its targets in weak pointers, which
 * later moves and the release read. Keys try shortcuts, Tab, the focused object, the top overlay
 * and the canvas handler in turn. Changes only set flags; layout() does the work and repeats it
 * when an object asks.
 */
#include "toolkit/Canvas.h"

#include <algorithm>
#include <cmath>

#include "toolkit/MainThread.h"
#include "toolkit/Theme.h"
#include "toolkit/Window.h"

namespace toolkit {

namespace {

// In canvas units and compared with >=: a move of (1, 1), about 1.41, is still a tap, while (2, 0)
// starts a drag.
constexpr float kDragThreshold = 2;

// An object that does not implement Disableable counts as enabled.
bool enabled(CanvasObject* o)
{
    auto d = dynamic_cast<Disableable*>(o);
    return !d || !d->disabled();
}

// A hit found with this filter is known to implement T, so the event code below casts it without a
// null check.
template<class T>
bool takes(CanvasObject* o)
{
    return dynamic_cast<T*>(o) != nullptr && enabled(o);
}

// `p` is relative to the parent of `o`: with p at (50, 30) and o at (10, 20), the children are
// searched at (40, 10). Later siblings win over earlier ones, and children over their parent.
ObjectPtr findAt(const ObjectPtr& o, Position p, const std::function<bool(CanvasObject*)>& accept)
{
    if (!o->visible())
        return nullptr;
    Position local = p - o->position();
    Rect bounds { 0, 0, o->size().width, o->size().height };
    // Without clipping, children may stick out of their parent, so they are searched even when the
    // point misses its bounds.
    if (!o->clipsChildren() || bounds.contains(local)) {
        auto kids = o->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            (*it)->setParent(o.get());
            if (auto hit = findAt(*it, local, accept))
                return hit;
        }
    }
    if (bounds.contains(local) && accept(o.get()))
        return o;
    return nullptr;
}

// An object counts as within itself.
bool within(const CanvasObject* o, const CanvasObject* root)
{
    for (; o; o = o->parent())
        if (o == root)
            return true;
    return false;
}

// Visible all the way up to the root.
bool showing(const CanvasObject* o)
{
    for (; o; o = o->parent())
        if (!o->visible())
            return false;
    return true;
}

// A hidden object takes its whole subtree out of the chain; a disabled one is left out alone, and
// its children are still visited.
void collectFocusable(const ObjectPtr& o, std::vector<ObjectPtr>& out)
{
    if (!o->visible())
        return;
    if (dynamic_cast<Focusable*>(o.get()) && enabled(o.get()))
        out.push_back(o);
    for (auto& k : o->children()) {
        // Parent links are renewed on the way down because within() and showing() climb them
        // later.
        k->setParent(o.get());
        collectFocusable(k, out);
    }
}

// Visits hidden objects too, parents before children. Positions add up: a parent at (10, 10) and a
// child at (5, 0) give (15, 10).
void walkTree(const ObjectPtr& o, Position parentAbs, const std::function<void(const ObjectPtr&, Position)>& fn)
{
    Position abs = parentAbs + o->position();
    fn(o, abs);
    for (auto& k : o->children()) {
        k->setParent(o.get());
        walkTree(k, abs, fn);
    }
}

} // namespace

// A handler may hide the pop-up it belongs to, replace the content or close
// the window; what it runs in (its parents above all, which children reach
// through plain pointers) is freed after it returns, never under it.
struct Canvas::Held {
    std::shared_ptr<Window> window;
    ObjectPtr content;
    std::vector<ObjectPtr> overlays;
};

Canvas::Held Canvas::hold() const
{
    // weak_from_this().lock() gives null instead of throwing when no shared_ptr owns the window,
    // as during its destruction.
    return Held { m_window ? m_window->weak_from_this().lock() : nullptr, m_content, m_overlays };
}

Canvas::Canvas(Window* window)
    : m_window(window)
{
}

Canvas::~Canvas()
{
    // Objects are shared and may outlive the canvas, so their link back to it is cleared.
    if (m_content)
        m_content->setRootCanvas(nullptr);
    for (auto& o : m_overlays)
        o->setRootCanvas(nullptr);
}

void Canvas::setContent(ObjectPtr content)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_content)
        m_content->setRootCanvas(nullptr);
    m_content = std::move(content);
    if (m_content) {
        m_content->setParent(nullptr);
        m_content->setRootCanvas(this);
    }
    setNeedsLayout();
}

void Canvas::addOverlay(ObjectPtr o)
{
    if (!o)
        return;
    o->setParent(nullptr);
    o->setRootCanvas(this);
    // Pushed before the focus check, which compares with m_overlays.back(); `o` is empty after the
    // move.
    m_overlays.push_back(std::move(o));
    // Keys must not reach an entry hidden behind the new overlay.
    if (auto f = m_focused.lock(); f && !within(f.get(), m_overlays.back().get()))
        unfocus();
    // What was under the pointer is no longer reachable.
    if (auto h = m_hovered.lock())
        if (auto hv = dynamic_cast<Hoverable*>(h.get()))
            hv->onMouseOut();
    m_hovered.reset();
    setNeedsLayout();
}

void Canvas::removeOverlay(const ObjectPtr& o)
{
    // Focus is left alone here. If it still points into the removed overlay, keyTarget() rejects
    // it as outside the input root.
    std::erase_if(m_overlays, [&](const ObjectPtr& x) {
        if (x != o)
            return false;
        x->setRootCanvas(nullptr);
        return true;
    });
    setNeedsLayout();
}

void Canvas::setScale(float s)
{
    if (s <= 0 || s == m_scale)
        return;
    m_scale = s;
    setNeedsLayout();
}

void Canvas::resize(Size s)
{
    if (s == m_size)
        return;
    m_size = s;
    setNeedsLayout();
}

void Canvas::setPadded(bool p)
{
    m_padded = p;
    setNeedsLayout();
}

float Canvas::padding() const { return m_padded ? currentTheme()->size(sizes::Padding) : 0; }

Size Canvas::minSize() const
{
    // Overlays do not count. With a padding of 4, content of 100 by 50 needs 108 by 58; without
    // visible content the padding remains.
    Size m = m_content && m_content->visible() ? m_content->minSize() : Size {};
    float pad = padding();
    return { m.width + 2 * pad, m.height + 2 * pad };
}

void Canvas::setNeedsLayout()
{
    m_needsLayout = true;
    m_dirty = true;
}

void Canvas::requestRelayout()
{
    // layout() clears m_needsLayout when it finishes, so a request made during a pass would be
    // lost there; m_relayout makes the loop run again instead.
    if (m_inLayout)
        m_relayout = true;
    else
        setNeedsLayout();
}

void Canvas::layout()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // Wrapped text changes its height with the width it gets; a few passes
    // let the containers above it settle within one frame.
    m_inLayout = true;
    // The limit ends the loop even if an object asks again in every pass; the fourth result then
    // stands.
    for (int pass = 0; pass < 4; ++pass) {
        m_relayout = false;
        layoutOnce();
        if (!m_relayout)
            break;
    }
    m_inLayout = false;
    m_relayout = false;
    m_needsLayout = false;
}

void Canvas::layoutOnce()
{
    m_dirty = true;
    if (m_content) {
        float pad = padding();
        m_content->move({ pad, pad });
        // A width of 100 with a padding of 4 leaves 92. A canvas narrower than its padding would
        // give a negative size, hence the clamp.
        m_content->resize({ std::max(0.f, m_size.width - 2 * pad), std::max(0.f, m_size.height - 2 * pad) });
        // Containers and widgets lay out on resize; a same-size resize is a
        // no-op, so ask for it explicitly when only children changed.
        m_content->refresh();
    }
    for (auto& o : m_overlays) {
        o->move({ 0, 0 });
        o->resize(m_size);
        o->refresh();
    }
}

void Canvas::focus(const ObjectPtr& o)
{
    auto cur = m_focused.lock();
    if (cur == o)
        return;
    // The old object is told while focused() still returns it, the new one once focused() returns
    // that. `cur` keeps the old one alive through its handler.
    if (cur)
        if (auto f = dynamic_cast<Focusable*>(cur.get()))
            f->onFocusLost();
    m_focused = o;
    if (o)
        if (auto f = dynamic_cast<Focusable*>(o.get()))
            f->onFocusGained();
    setDirty();
}

void Canvas::unfocus() { focus(nullptr); }

std::vector<ObjectPtr> Canvas::focusChain() const
{
    std::vector<ObjectPtr> out;
    if (auto root = inputRoot())
        collectFocusable(root, out);
    return out;
}

void Canvas::focusNext(bool forward)
{
    auto chain = focusChain();
    if (chain.empty())
        return;
    auto cur = m_focused.lock();
    auto it = std::find(chain.begin(), chain.end(), cur);
    // Nothing focused, or a focused object that is now hidden, disabled or behind an overlay:
    // start from an end of the chain.
    if (it == chain.end()) {
        focus(forward ? chain.front() : chain.back());
        return;
    }
    auto i = size_t(it - chain.begin());
    // Adding the size first keeps the unsigned index from underflowing: with three objects, back
    // from 0 is (0 + 3 - 1) % 3 = 2.
    i = forward ? (i + 1) % chain.size() : (i + chain.size() - 1) % chain.size();
    focus(chain[i]);
}

CanvasObject* Canvas::keyTarget() const
{
    // Focus may be out of date, as hiding, disabling or covering an object does not always clear
    // it, so it is checked at each use. The result is a plain pointer; callers take hold() first.
    auto f = m_focused.lock();
    if (!f || !enabled(f.get()) || !showing(f.get()))
        return nullptr;
    auto root = inputRoot();
    if (!root || !within(f.get(), root.get()))
        return nullptr;
    return f.get();
}

void Canvas::addShortcut(KeyEvent shortcut, std::function<void()> fn) { m_shortcuts.emplace_back(std::move(shortcut), std::move(fn)); }

ObjectPtr Canvas::inputRoot() const { return m_overlays.empty() ? m_content : m_overlays.back(); }

ObjectPtr Canvas::objectAt(Position p, const std::function<bool(CanvasObject*)>& accept) const
{
    auto root = inputRoot();
    if (!root)
        return nullptr;
    return findAt(root, p, accept);
}

void Canvas::walk(const std::function<void(const ObjectPtr&, Position)>& fn) const
{
    // Unlike objectAt(), this also reaches the content behind overlays.
    if (m_content)
        walkTree(m_content, {}, fn);
    for (auto& o : m_overlays)
        walkTree(o, {}, fn);
}

PointEvent Canvas::eventFor(const ObjectPtr& o, Position p) const { return { p - o->absolutePosition(), p }; }

void Canvas::pointerMoved(Position p)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    const auto held = hold();
    Position delta = p - m_lastPos;
    m_lastPos = p;
    if (m_pressButton == 0) {
        if (auto d = m_dragTarget.lock()) {
            if (!m_dragging && std::hypot(p.x - m_pressPos.x, p.y - m_pressPos.y) >= kDragThreshold) {
                m_dragging = true;
                // The first drag event covers the whole way from the press. Pressed at x = 10 and
                // moved to 11, then 13, the object gets one delta of 3, not 2.
                delta = p - m_pressPos;
            }
            if (m_dragging) {
                DragEvent e;
                static_cast<PointEvent&>(e) = eventFor(d, p);
                e.delta = delta;
                dynamic_cast<Draggable*>(d.get())->onDragged(e);
            }
        }
    }
    auto hit = objectAt(p, takes<Hoverable>);
    auto old = m_hovered.lock();
    // Two nulls are equal as well, so moving over empty space ends here.
    if (hit == old) {
        if (hit)
            dynamic_cast<Hoverable*>(hit.get())->onMouseMoved(eventFor(hit, p));
        return;
    }
    if (old)
        dynamic_cast<Hoverable*>(old.get())->onMouseOut();
    // Changed between the two calls, so the old object hears of the exit before the new one hears
    // of the entry.
    m_hovered = hit;
    if (hit)
        dynamic_cast<Hoverable*>(hit.get())->onMouseIn(eventFor(hit, p));
}

void Canvas::pointerLeft()
{
    const auto held = hold();
    // Only the hover ends; a press or drag in progress keeps its targets.
    if (auto old = m_hovered.lock())
        dynamic_cast<Hoverable*>(old.get())->onMouseOut();
    m_hovered.reset();
}

void Canvas::pointerPressed(Position p, int button)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    const auto held = hold();
    m_lastPos = p;
    m_pressPos = p;
    m_pressButton = button;
    m_dragging = false;
    // Objects with MouseButtons hear of every button; taps, drags and focus below are for button
    // 0.
    m_mouseTarget = objectAt(p, takes<MouseButtons>);
    if (auto m = m_mouseTarget.lock()) {
        MouseEvent e;
        static_cast<PointEvent&>(e) = eventFor(m, p);
        e.button = button;
        dynamic_cast<MouseButtons*>(m.get())->onMouseDown(e);
    }
    if (button != 0)
        return;
    // Tap, drag and focus are searched separately, since each may land on a different object, such
    // as a tappable child in a draggable parent. They run after onMouseDown and so see what it
    // changed.
    m_pressed = objectAt(p, takes<Tappable>);
    m_dragTarget = objectAt(p, takes<Draggable>);
    auto f = objectAt(p, takes<Focusable>);
    if (f)
        focus(f);
    else
        unfocus();
}

void Canvas::pointerReleased(Position p, int button)
{
    const auto held = hold();
    m_lastPos = p;
    int pressed = m_pressButton;
    // -1 means no button is held, so later moves do not drag.
    m_pressButton = -1;
    // The release goes to the object that got the press, even if the pointer has left it.
    if (auto m = m_mouseTarget.lock()) {
        m_mouseTarget.reset();
        MouseEvent e;
        static_cast<PointEvent&>(e) = eventFor(m, p);
        e.button = button;
        dynamic_cast<MouseButtons*>(m.get())->onMouseUp(e);
    }
    // Needs press and release of button 1, but looks only at the object under the release.
    if (button == 1 && pressed == 1) {
        if (auto t = objectAt(p, takes<SecondaryTappable>))
            dynamic_cast<SecondaryTappable*>(t.get())->onTappedSecondary(eventFor(t, p));
        return;
    }
    if (button != 0 || pressed != 0)
        return;
    // A drag ends without a tap, even when released over the object it began on.
    if (m_dragging) {
        m_dragging = false;
        if (auto d = m_dragTarget.lock())
            dynamic_cast<Draggable*>(d.get())->onDragEnd();
        m_dragTarget.reset();
        m_pressed.reset();
        return;
    }
    auto pressedObj = m_pressed.lock();
    m_pressed.reset();
    m_dragTarget.reset();
    if (!pressedObj)
        return;
    // Sliding off the object before release cancels the tap. The new search also drops an object
    // disabled since the press.
    auto hit = objectAt(p, takes<Tappable>);
    if (hit == pressedObj)
        dynamic_cast<Tappable*>(hit.get())->onTapped(eventFor(hit, p));
}

void Canvas::scrolled(Position p, Position delta)
{
    const auto held = hold();
    // Asking about this very delta lets a scroller that declines it pass it on to one around it.
    auto moves = [delta](CanvasObject* o) {
        auto* s = dynamic_cast<Scrollable*>(o);
        return s && s->takesScroll(delta);
    };
    if (auto s = objectAt(p, moves)) {
        ScrollEvent e;
        static_cast<PointEvent&>(e) = eventFor(s, p);
        e.delta = delta;
        dynamic_cast<Scrollable*>(s.get())->onScrolled(e);
    }
}

void Canvas::keyPressed(const KeyEvent& e)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    const auto held = hold();
    auto fo = dynamic_cast<Focusable*>(keyTarget());
    if (e.modifiers & (ModControl | ModAlt | ModSuper)) {
        if (fo && fo->onShortcut(e))
            return;
        // Events without Control, Alt or Super do not reach this list. The first match in order of
        // registration wins.
        for (auto& [k, fn] : m_shortcuts) {
            if (k == e) {
                fn();
                return;
            }
        }
    }
    // Tested before onTypedKey(), so a focused object can take Tab only through onShortcut().
    if (e.name == "Tab") {
        focusNext(!(e.modifiers & ModShift));
        return;
    }
    if (fo && fo->acceptsKey(e)) {
        fo->onTypedKey(e);
        return;
    }
    // Only the top overlay itself is asked, not its children. If it declines, the canvas handler
    // still gets the key.
    if (!m_overlays.empty())
        if (auto kh = dynamic_cast<KeyHandler*>(m_overlays.back().get()); kh && kh->onUnhandledKey(e))
            return;
    if (onTypedKey)
        onTypedKey(e);
}

void Canvas::textTyped(char32_t c)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    const auto held = hold();
    // Text has no counterpart to acceptsKey(): a focused object gets every character, and overlays
    // are not asked.
    if (auto fo = dynamic_cast<Focusable*>(keyTarget())) {
        fo->onTypedRune(c);
        return;
    }
    if (onTypedRune)
        onTypedRune(c);
}

} // namespace toolkit
