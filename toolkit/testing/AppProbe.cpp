/*
 * Simulates user input on a window's canvas and reads back what the window shows. Object-level
 * calls boil down to a canvas position: the object or option is found, scrolled into view where
 * the call does so, and tapped at its centre. Searches by caption and by radio option walk visible
 * objects from the top overlay down to the content, while shownTexts() also applies clipping.
 * Positions depend on parent links and finished layout, so the tree walks set parents on the way
 * and reveal() lays the window out before measuring.
 */
#include "toolkit/testing/AppProbe.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <optional>

#include "internal/core/Utf8.h"
#include "toolkit/ShownText.h"
#include "toolkit/Text.h"
#include "toolkit/gl/GL.h"
#include "toolkit/image/Decode.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/MenuList.h"
#include "toolkit/widget/PopUp.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/RichText.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/testing/XImage.h"

// GLFW's native accessors; its native header would pull in Xrandr's.
extern "C" {
// These declarations stand in for Xlib's own: its Display is this struct and its Window an
// unsigned long. C linkage is needed for the names to match GLFW's.
struct _XDisplay;
_XDisplay* glfwGetX11Display(void);
unsigned long glfwGetX11Window(GLFWwindow* window);
}

namespace toolkit::test {

void AppProbe::runFrames(int n)
{
    for (int i = 0; i < n; ++i)
        driver().step(false, true);
}

// The condition is tested before each frame, so one that already holds costs no frame. The final
// test covers the effect of the last frame.
bool AppProbe::runUntil(const std::function<bool()>& done, int maxFrames)
{
    for (int i = 0; i < maxFrames; ++i) {
        if (done())
            return true;
        runFrames(1);
    }
    return done();
}

// Moves the pointer before pressing, so the canvas sees it arrive as it would from a real mouse.
// Button 0 is the primary one.
void AppProbe::tap(Window& w, Position p)
{
    w.canvas().pointerMoved(p);
    w.canvas().pointerPressed(p, 0);
    w.canvas().pointerReleased(p, 0);
}

void AppProbe::tap(const ObjectPtr& o)
{
    auto c = o->canvas();
    if (!c || !c->window())
        return;
    // An object at (10, 20) of size 80x30 is tapped at (50, 35). Only this position reaches the
    // canvas, not the object itself.
    Position p = o->absolutePosition() + Position { o->size().width / 2, o->size().height / 2 };
    tap(*c->window(), p);
}

// Same path as tap() with button 1. It needs only a canvas, not a window, and does nothing without
// one.
void AppProbe::tapSecondary(const ObjectPtr& o)
{
    auto c = o->canvas();
    if (!c)
        return;
    Position p = o->absolutePosition() + Position { o->size().width / 2, o->size().height / 2 };
    c->pointerMoved(p);
    c->pointerPressed(p, 1);
    c->pointerReleased(p, 1);
}

void AppProbe::hover(Window& w, Position p) { w.canvas().pointerMoved(p); }

// Interpolates the moves while the button is held: from 0 to 100 in 4 steps gives 25, 50, 75 and
// 100. The start is not repeated and the last move lands on the release point.
void AppProbe::drag(Window& w, Position from, Position to, int steps)
{
    auto& c = w.canvas();
    c.pointerMoved(from);
    c.pointerPressed(from, 0);
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / float(steps);
        c.pointerMoved({ from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
    }
    c.pointerReleased(to, 0);
}

void AppProbe::scroll(Window& w, Position p, Position delta) { w.canvas().scrolled(p, delta); }

void AppProbe::pressKey(Window& w, KeyEvent key) { w.canvas().keyPressed(key); }

void AppProbe::typeText(Window& w, std::string_view utf8)
{
    // Decodes to code points first, so a multi-byte character arrives as one event and not as
    // separate bytes.
    for (char32_t c : core::utf8::runes(utf8))
        w.canvas().textTyped(c);
}

ObjectPtr AppProbe::findByText(Window& w, std::string_view text)
{
    ObjectPtr found;
    w.canvas().walk([&](const ObjectPtr& o, Position) {
        // The walk has no early exit, so later objects are passed over once a match is held.
        if (found)
            return;
        if (auto t = std::dynamic_pointer_cast<Text>(o); t && t->text == text)
            found = o;
        else if (auto l = std::dynamic_pointer_cast<Label>(o); l && l->text() == text)
            found = o;
    });
    return found;
}

// Follows the parent links upwards, so one hidden ancestor is enough for false. It does not
// consider clipping or scrolling.
bool AppProbe::isShowing(const CanvasObject& o)
{
    for (auto p = &o; p; p = p->parent())
        if (!p->visible())
            return false;
    return true;
}

namespace {

// Gives nullopt for objects without a caption, which keeps them distinct from a widget whose
// caption is empty.
std::optional<std::string> captionOf(const ObjectPtr& o)
{
    if (auto b = std::dynamic_pointer_cast<Button>(o))
        return b->text();
    if (auto c = std::dynamic_pointer_cast<Check>(o))
        return c->text();
    if (auto l = std::dynamic_pointer_cast<Label>(o))
        return l->text();
    if (auto r = std::dynamic_pointer_cast<RichText>(o))
        return r->text();
    if (auto s = std::dynamic_pointer_cast<Select>(o))
        return s->selected().empty() ? s->placeholder() : s->selected();
    return std::nullopt;
}

// Depth first over what is drawn: visible objects, with their canvas
// position and the clip they are cut to.
void walkShown(const ObjectPtr& o, Position parentAbs, Rect clip,
    const std::function<void(const ObjectPtr&, Rect bounds, Rect clip)>& fn)
{
    if (!o->visible())
        return;
    Position abs = parentAbs + o->position();
    Rect bounds { abs.x, abs.y, o->size().width, o->size().height };
    // The object itself is reported with the clip it inherits; its own clipping applies only to
    // its children.
    fn(o, bounds, clip);
    if (o->clipsChildren()) {
        // Intersects the two rectangles, so nested clips can only shrink. Clips that do not meet
        // give zero width or height instead of a negative one.
        float x0 = std::max(clip.x, bounds.x), y0 = std::max(clip.y, bounds.y);
        float x1 = std::min(clip.x + clip.width, bounds.x + bounds.width);
        float y1 = std::min(clip.y + clip.height, bounds.y + bounds.height);
        clip = { x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0) };
    }
    for (auto& k : o->children()) {
        // Positions are relative to the parent, and absolutePosition() on a found object is used
        // later by the callers, so the link is set before descending.
        k->setParent(o.get());
        walkShown(k, abs, clip, fn);
    }
}

// The chain of objects from `from` down to `target`, parents set on the
// way so that positions add up along it.
bool pathTo(const ObjectPtr& from, const CanvasObject* target, std::vector<ObjectPtr>& path)
{
    path.push_back(from);
    if (from.get() == target)
        return true;
    for (auto& k : from->children()) {
        k->setParent(from.get());
        if (pathTo(k, target, path))
            return true;
    }
    // Leaves the path as it was on a miss, so a caller can try the next root with the same vector.
    path.pop_back();
    return false;
}

// The offset along one direction that brings [start, start + length) (view
// coordinates) into a view of `view`: unchanged when it is in view already,
// else its nearer edge at the view's edge, its top when it is too long.
float offsetShowing(float offset, float start, float length, float view)
{
    // Here start is relative to the view at the current offset. With offset 100 and a view of 200,
    // a start of -20 gives 80, while a 50 long part at 180 ends at 230 and gives 130.
    if (start < 0 || length > view)
        return offset + start;
    if (start + length > view)
        return offset + start + length - view;
    return offset;
}

// What takes input first comes first: the top overlay down to the content.
std::vector<ObjectPtr> inputOrder(Canvas& c)
{
    std::vector<ObjectPtr> roots;
    for (auto it = c.overlays().rbegin(); it != c.overlays().rend(); ++it)
        roots.push_back(*it);
    if (c.content())
        roots.push_back(c.content());
    return roots;
}

// Comparisons are strict, so rectangles that merely touch along an edge do not overlap.
bool overlaps(Rect a, Rect b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

ObjectPtr AppProbe::findByCaption(Window& w, std::string_view caption)
{
    auto& c = w.canvas();
    Rect all { 0, 0, c.size().width, c.size().height };
    std::vector<ObjectPtr> roots = inputOrder(c);
    // Roots are searched one at a time, so a match in the top overlay wins over the same caption
    // beneath it.
    for (auto& root : roots) {
        ObjectPtr found;
        walkShown(root, {}, all, [&](const ObjectPtr& o, Rect, Rect) {
            if (found)
                return;
            if (auto cap = captionOf(o); cap && *cap == caption)
                found = o;
        });
        if (found)
            return found;
    }
    return nullptr;
}

bool AppProbe::tapCaption(Window& w, std::string_view caption)
{
    auto o = findByCaption(w, caption);
    if (!o)
        return false;
    tap(o);
    return true;
}

bool AppProbe::pickOption(Select& select, std::string_view option)
{
    auto c = select.canvas();
    if (!c || !c->window())
        return false;
    tap(select.shared_from_this());
    auto menu = select.menuList();
    if (!menu)
        return false;
    // Gives the opened menu a frame before its item rectangles and position are read.
    runFrames(1);
    const auto& items = menu->items();
    auto it = std::find(items.begin(), items.end(), option);
    if (it == items.end()) {
        // An option that is not offered must not leave the menu open over the window for later
        // input.
        select.closeMenu();
        return false;
    }
    Rect r = menu->itemRect(int(it - items.begin()));
    Position p = menu->absolutePosition() + Position { r.x + r.width / 2, r.y + r.height / 2 };
    tap(*c->window(), p);
    return true;
}

bool AppProbe::reveal(Window& w, const ObjectPtr& o, std::optional<Rect> part)
{
    if (!o)
        return false;
    // What is measured must be laid out as the next frame would.
    w.layoutAndFit();
    auto& c = w.canvas();
    std::vector<ObjectPtr> path;
    bool found = false;
    // Each root is tried until one contains the object. An object outside the window's overlays
    // and content ends in false before anything scrolls.
    for (auto it = c.overlays().rbegin(); !found && it != c.overlays().rend(); ++it)
        found = pathTo(*it, o.get(), path);
    if (!found && c.content())
        found = pathTo(c.content(), o.get(), path);
    if (!found)
        return false;
    const Rect r = part.value_or(Rect { 0, 0, o->size().width, o->size().height });
    for (auto& step : path) {
        auto scroll = std::dynamic_pointer_cast<Scroll>(step);
        if (!scroll)
            continue;
        // The part's position relative to this scroll container already reflects the current
        // offset, which is why offsetShowing() adds to that offset.
        const Position at = o->absolutePosition() + Position { r.x, r.y } - scroll->absolutePosition();
        const Size view = scroll->size();
        Position next = scroll->offset();
        // Only axes the container scrolls along are changed; the other keeps its present offset.
        if (scroll->direction() != ScrollDirection::Horizontal)
            next.y = offsetShowing(next.y, at.y, r.height, view.height);
        if (scroll->direction() != ScrollDirection::Vertical)
            next.x = offsetShowing(next.x, at.x, r.width, view.width);
        scroll->scrollToOffset(next);
    }
    return true;
}

bool AppProbe::tapRadioOption(Window& w, std::string_view label)
{
    auto& c = w.canvas();
    Rect all { 0, 0, c.size().width, c.size().height };
    std::vector<ObjectPtr> roots = inputOrder(c);
    std::shared_ptr<RadioGroup> group;
    int index = -1;
    for (auto& root : roots) {
        walkShown(root, {}, all, [&](const ObjectPtr& o, Rect, Rect) {
            if (group)
                return;
            if (auto g = std::dynamic_pointer_cast<RadioGroup>(o)) {
                const auto& options = g->options();
                // The first group that offers the label is kept, with the first matching index if
                // the label occurs twice.
                if (auto it = std::find(options.begin(), options.end(), label); it != options.end()) {
                    group = g;
                    index = int(it - options.begin());
                }
            }
        });
        if (group)
            break;
    }
    if (!group)
        return false;
    const Rect r = group->optionRect(index);
    if (!reveal(w, group, r))
        return false;
    // The option's rectangle is relative to the group, so the group's position is read after
    // reveal(), which may have moved it.
    tap(w, group->absolutePosition() + Position { r.x + r.width / 2, r.y + r.height / 2 });
    return true;
}

void AppProbe::typeInto(Entry& entry, std::string_view utf8)
{
    auto c = entry.canvas();
    if (!c || !c->window())
        return;
    // An entry that already has the focus is not tapped again, so the text goes in without a
    // further pointer event.
    if (c->focused().get() != &entry)
        tap(entry.shared_from_this());
    typeText(*c->window(), utf8);
}

void AppProbe::pressKeyOn(const ObjectPtr& o, KeyEvent key)
{
    auto c = o->canvas();
    if (!c || !c->window())
        return;
    // Focus is set directly here, without a tap, so the object sees no pointer input before the
    // key.
    if (c->focused() != o)
        c->focus(o);
    pressKey(*c->window(), std::move(key));
}

std::vector<std::string> AppProbe::shownTexts(Window& w)
{
    struct Found {
        Rect at;
        std::string text;
    };
    std::vector<Found> found;
    auto& c = w.canvas();
    Rect all { 0, 0, c.size().width, c.size().height };
    auto visit = [&](const ObjectPtr& o, Rect bounds, Rect clip) {
        // Objects that report their own text are asked for it and not also tested as Text. The
        // return ends this visit only; their children are still walked.
        if (auto painted = dynamic_cast<ShownText*>(o.get())) {
            if (std::string text = painted->shownText(); !text.empty() && overlaps(bounds, clip))
                found.push_back({ bounds, std::move(text) });
            return;
        }
        auto t = std::dynamic_pointer_cast<Text>(o);
        // Fully transparent text counts as not shown.
        if (!t || t->text.empty() || t->color.a == 0)
            return;
        Size m = t->minSize();
        // Text may be drawn in an object smaller than itself, so the clip test uses at least the
        // text's minimum height and a width of 1.
        Rect ink { bounds.x, bounds.y, std::max(bounds.width, 1.f), std::max(bounds.height, m.height) };
        if (overlaps(ink, clip))
            found.push_back({ bounds, t->text });
    };
    if (c.content())
        walkShown(c.content(), {}, all, visit);
    for (auto& o : c.overlays())
        walkShown(o, {}, all, visit);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (std::abs(a.at.y - b.at.y) > 2)
            return a.at.y < b.at.y;
        return a.at.x < b.at.x;
    });
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.text);
    return out;
}

RgbaImage AppProbe::capture(Window& w)
{
    if (!w.nativeReady())
        return {};
    // Forces a fresh layout, so the picture matches the objects' present state.
    w.canvas().setNeedsLayout();
    w.layoutAndFit();
    w.paint(false);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(w.nativeHandle(), &fw, &fh);
    RgbaImage img(fw, fh);
    // Rows must be packed tightly, as the copy below assumes exactly fw * 4 bytes each. With an
    // alignment of 8, a row of 3 pixels would take 16 bytes and not 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    std::vector<uint8_t> raw(img.pixels.size());
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL rows run bottom to top.
    for (int y = 0; y < fh; ++y)
        std::copy_n(raw.data() + size_t(fh - 1 - y) * fw * 4, size_t(fw) * 4, img.pixels.data() + size_t(y) * fw * 4);
    // Swapping comes after the read because the back buffer's contents are undefined once it has
    // been swapped.
    glfwSwapBuffers(w.nativeHandle());
    return img;
}

core::Result<> AppProbe::capturePng(Window& w, const std::string& path) { return writePng(capture(w), path); }

RgbaImage AppProbe::screenImage(Window& w)
{
    if (!w.nativeReady())
        return {};
    // Presents go to the server on this connection, before this read.
    auto img = readXImage(glfwGetX11Display(), glfwGetX11Window(w.nativeHandle()));
    // A failed read gives an empty image, the same result as a window without a native handle.
    return img ? std::move(*img) : RgbaImage {};
}

} // namespace toolkit::test
