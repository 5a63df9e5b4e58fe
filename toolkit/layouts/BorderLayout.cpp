/*
 * Places up to four edge objects around a shared centre area and works out the smallest size that
 * holds them all. layout() measures the edges first, since what they take from each side decides
 * the rectangle left for the centre. minSize() builds the same arrangement from the inside out.
 * newBorder() puts the edges both in the layout and in the container's object list, so both passes
 * must tell them apart from centre objects.
 */
#include "toolkit/layouts/BorderLayout.h"

#include "toolkit/Layouts.h"

namespace toolkit {

namespace {
bool shown(const ObjectPtr& o) { return o && o->visible(); }
}

void BorderLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    const float pad = spacingOr(m_padding);
    float top = 0, bottom = 0, left = 0, right = 0;
    // Each edge reserves its own extent plus one padding. In a height of 100 with padding 5, a top
    // of 20 and a bottom of 10 reserve 25 and 15, leaving 60 for the middle.
    if (shown(m_top)) {
        float h = m_top->minSize().height;
        m_top->move({ 0, 0 });
        m_top->resize({ size.width, h });
        top = h + pad;
    }
    if (shown(m_bottom)) {
        float h = m_bottom->minSize().height;
        m_bottom->move({ 0, size.height - h });
        m_bottom->resize({ size.width, h });
        bottom = h + pad;
    }
    const float middle = std::max(0.f, size.height - top - bottom);
    if (shown(m_left)) {
        float w = m_left->minSize().width;
        m_left->move({ 0, top });
        m_left->resize({ w, middle });
        left = w + pad;
    }
    if (shown(m_right)) {
        float w = m_right->minSize().width;
        m_right->move({ size.width - w, top });
        m_right->resize({ w, middle });
        right = w + pad;
    }
    const Size centre { std::max(0.f, size.width - left - right), middle };
    for (auto& o : objects) {
        // Edges are in the list too and already have their place. The remaining objects all get
        // the same rectangle, so several centre objects lie on top of each other.
        if (!o->visible() || isEdge(o))
            continue;
        o->move({ left, top });
        o->resize(centre);
    }
}

Size BorderLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    const float pad = spacingOr(m_padding);
    Size m;
    for (auto& o : objects)
        if (o->visible() && !isEdge(o))
            m = m.max(o->minSize());
    // The sides must be added before top and bottom, which span the whole middle row. With padding
    // 5, a 50x30 centre and a 20x40 left give 75x40; a 90x10 top then makes it 90x55.
    if (shown(m_left)) {
        Size s = m_left->minSize();
        m = { m.width + s.width + pad, std::max(m.height, s.height) };
    }
    if (shown(m_right)) {
        Size s = m_right->minSize();
        m = { m.width + s.width + pad, std::max(m.height, s.height) };
    }
    if (shown(m_top)) {
        Size s = m_top->minSize();
        m = { std::max(m.width, s.width), m.height + s.height + pad };
    }
    if (shown(m_bottom)) {
        Size s = m_bottom->minSize();
        m = { std::max(m.width, s.width), m.height + s.height + pad };
    }
    return m;
}

std::shared_ptr<Container> newBorder(ObjectPtr top, ObjectPtr bottom, ObjectPtr left, ObjectPtr right,
    std::vector<ObjectPtr> centre, std::optional<float> padding)
{
    std::vector<ObjectPtr> objects;
    // The braced list copies the pointers, so the parameters are still intact when they are moved
    // into the layout below. Null edges stay out of the object list, whose entries are
    // dereferenced unchecked.
    for (auto& o : { top, bottom, left, right })
        if (o)
            objects.push_back(o);
    for (auto& o : centre)
        if (o)
            objects.push_back(std::move(o));
    return std::make_shared<Container>(
        std::make_shared<BorderLayout>(std::move(top), std::move(bottom), std::move(left), std::move(right), padding),
        std::move(objects));
}

} // namespace toolkit
