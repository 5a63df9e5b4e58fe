/*
 * Shows part of larger content by giving the content its full size inside a clip and placing it at
 * minus the scroll offset. Wheel events, bar drags and the scrollTo methods go through
 * scrollToOffset, which clamps the target to maxOffset, lays the renderer out again and then runs
 * the scroll handler. The renderer's layout clamps the offset too, because a resize can shrink the
 * range. contentSize and maxOffset read the widget's own size, so that has to be set first.
 */
#include "toolkit/widget/Scroll.h"

#include <algorithm>
#include <optional>

#include "toolkit/Canvas.h"
#include "toolkit/Theme.h"
#include "toolkit/Window.h"
#include "toolkit/widget/ScrollBar.h"

namespace toolkit {

namespace {
constexpr float kBarWidth = 6;
constexpr float kMinAlong = 32;
}

class ScrollRenderer : public SimpleRenderer {
public:
    explicit ScrollRenderer(Scroll& s)
        : m_scroll(s)
    {
        m_clip = std::make_shared<Clip>();
        m_clip->setParent(&s);
        m_vbar->onDrag = [this](float d) { m_scroll.scrollToOffset({ m_scroll.offset().x, m_scroll.offset().y + d }); };
        m_hbar->onDrag = [this](float d) { m_scroll.scrollToOffset({ m_scroll.offset().x + d, m_scroll.offset().y }); };
        m_objects = { m_clip, m_vbar, m_hbar };
    }

    void refresh() override
    {
        if (m_clip->objects().empty() || m_clip->objects().front() != m_scroll.content())
            m_clip->setObjects(m_scroll.content() ? std::vector<ObjectPtr> { m_scroll.content() } : std::vector<ObjectPtr> {});
    }

    Size minSize() const override
    {
        Size c = m_scroll.content() && m_scroll.content()->visible() ? m_scroll.content()->minSize() : Size {};
        switch (m_scroll.direction()) {
        // Across the scrolling direction the content's full minimum is needed: 150 x 400 of
        // content scrolling vertically asks for 150 x 32.
        case ScrollDirection::Vertical: return { c.width, std::min(c.height, kMinAlong) };
        case ScrollDirection::Horizontal: return { std::min(c.width, kMinAlong), c.height };
        case ScrollDirection::Both: break;
        }
        return { std::min(c.width, kMinAlong), std::min(c.height, kMinAlong) };
    }

    void layout(Size size) override
    {
        m_clip->move({});
        m_clip->resize(size);
        // Keep the offset inside the range the new size allows.
        Size max = m_scroll.maxOffset();
        m_scroll.m_offset = { std::clamp(m_scroll.m_offset.x, 0.f, max.width), std::clamp(m_scroll.m_offset.y, 0.f, max.height) };
        if (auto& c = m_scroll.content()) {
            c->move({ -m_scroll.m_offset.x, -m_scroll.m_offset.y });
            c->resize(m_scroll.contentSize());
        }
        Size cs = m_scroll.contentSize();
        m_vbar->place(size.height, cs.height, m_scroll.m_offset.y, { size.width - kBarWidth - 1, 1, kBarWidth, size.height - 2 });
        m_hbar->place(size.width, cs.width, m_scroll.m_offset.x, { 1, size.height - kBarWidth - 1, size.width - 2, kBarWidth });
    }

private:
    Scroll& m_scroll;
    std::shared_ptr<Clip> m_clip;
    std::shared_ptr<ScrollBarThumb> m_vbar = std::make_shared<ScrollBarThumb>(true);
    std::shared_ptr<ScrollBarThumb> m_hbar = std::make_shared<ScrollBarThumb>(false);
};

Scroll::Scroll(ObjectPtr content, ScrollDirection dir)
    : m_content(std::move(content))
    , m_direction(dir)
{
}

void Scroll::setContent(ObjectPtr content)
{
    m_content = std::move(content);
    m_offset = {};
    refresh();
}

Size Scroll::contentSize() const
{
    Size view = size();
    Size min = m_content ? m_content->minSize() : Size {};
    Size out = view;
    // The content fills the view and grows past it only in a scrolling direction. For a vertical
    // scroll with a 200 x 100 view and a 150 x 400 minimum this gives 200 x 400, so maxOffset is 0
    // x 300.
    if (m_direction != ScrollDirection::Horizontal)
        out.height = std::max(view.height, min.height);
    if (m_direction != ScrollDirection::Vertical)
        out.width = std::max(view.width, min.width);
    return out;
}

Size Scroll::maxOffset() const
{
    Size c = contentSize(), v = size();
    return { std::max(0.f, c.width - v.width), std::max(0.f, c.height - v.height) };
}

void Scroll::scrollToOffset(Position p)
{
    Size max = maxOffset();
    Position clamped { std::clamp(p.x, 0.f, max.width), std::clamp(p.y, 0.f, max.height) };
    // Compared after clamping, so scrolling on at an end neither lays out nor calls the handler.
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    // The renderer's refresh does not move the content, so layout is called directly, before the
    // handler hears of the new offset.
    renderer().layout(size());
    CanvasObject::refresh();
    if (auto fn = m_onScrolled)
        fn(m_offset);
}

void Scroll::scrollToBottom() { scrollToOffset({ m_offset.x, maxOffset().height }); }

namespace {

// Where `child` lies within `content`, adding up positions until the content
// is reached; none when it is not inside.
std::optional<Position> positionWithin(const CanvasObject& child, const CanvasObject* content)
{
    Position p;
    const CanvasObject* o = &child;
    // The content's own position is left out, since it holds the negative scroll offset; the
    // result is the same wherever the view is scrolled.
    while (o && o != content) {
        p = p + o->position();
        o = o->parent();
    }
    if (!o)
        return std::nullopt;
    return p;
}

// The offset along one direction that shows [start, start + length) of the
// content in a view of `view` units now scrolled to `offset`.
float offsetRevealing(float offset, float start, float length, float view)
{
    // With offset 50 and view 100, a start of 20 gives 20, and a start of 160 with length 30 gives
    // 160 + 30 - 100 = 90. Something longer than the view shows its start.
    if (start < offset || length > view)
        return start;
    if (start + length > offset + view)
        return start + length - view;
    return offset;
}

} // namespace

void Scroll::scrollTo(const CanvasObject& child)
{
    // Puts the child's top at the top of the view as far as the range allows, and does nothing for
    // an object outside the content.
    if (auto p = positionWithin(child, m_content.get()))
        scrollToOffset({ m_offset.x, p->y });
}

void Scroll::scrollToVisible(const CanvasObject& child)
{
    // Comes before any position or size is read, so the figures below take in the layout it runs.
    if (auto* c = canvas(); c && c->window())
        c->window()->layoutAndFit();
    auto p = positionWithin(child, m_content.get());
    if (!p || !child.visible())
        return;
    const Size view = size();
    const Size extent = child.size();
    Position next = m_offset;
    if (m_direction != ScrollDirection::Horizontal)
        next.y = offsetRevealing(m_offset.y, p->y, extent.height, view.height);
    if (m_direction != ScrollDirection::Vertical)
        next.x = offsetRevealing(m_offset.x, p->x, extent.width, view.width);
    scrollToOffset(next);
}

void Scroll::onScrolled(const ScrollEvent& e)
{
    Position d = e.delta;
    // A purely vertical movement drives a horizontal scroll. Deltas are subtracted below: at
    // offset 50, a delta of -20 moves to 70.
    if (m_direction == ScrollDirection::Horizontal && d.x == 0)
        d.x = d.y;
    scrollToOffset({ m_offset.x - (m_direction == ScrollDirection::Vertical ? 0 : d.x),
        m_offset.y - (m_direction == ScrollDirection::Horizontal ? 0 : d.y) });
}

std::unique_ptr<WidgetRenderer> Scroll::createRenderer() { return std::make_unique<ScrollRenderer>(*this); }

} // namespace toolkit
