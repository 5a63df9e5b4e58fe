/*
 * Places the children of a box, a stack, a padded area or a centred area, and works out the
 * smallest size each arrangement asks for. Hidden children are passed over in both jobs, so they
 * take up neither room nor gaps. Each minSize repeats the sums of its layout, so the two have to
 * change together.
 */
#include "toolkit/Layouts.h"

#include "toolkit/Theme.h"

namespace toolkit {

namespace {

// Width and height are maximised separately: children of 30x10 and 20x40 give 30x40.
Size stackMin(const std::vector<ObjectPtr>& objects)
{
    Size m;
    for (auto& o : objects)
        if (o->visible())
            m = m.max(o->minSize());
    return m;
}

bool isSpacer(const ObjectPtr& o) { return dynamic_cast<const Spacer*>(o.get()) != nullptr; }

} // namespace

// When the box does not expand spacers, a spacer counts as an ordinary item, with its own minimum
// size and a gap.
bool BoxLayout::isExpanding(const ObjectPtr& o) const { return m_expandSpacers && isSpacer(o); }

// Tests whether a value is set, not its size, so an explicit 0 means no spacing rather than the
// theme's padding.
float spacingOr(const std::optional<float>& units) { return units ? *units : currentTheme()->size(sizes::Padding); }

void BoxLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    const float gap = spacingOr(m_gap);
    float used = 0;
    int items = 0, spacers = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        if (isExpanding(o)) {
            ++spacers;
            continue;
        }
        Size m = o->minSize();
        used += m_horizontal ? m.width : m.height;
        ++items;
    }
    if (items > 1)
        used += gap * float(items - 1);
    const float length = m_horizontal ? size.width : size.height;
    // Spacers share what the items and their gaps leave. Items of 20 and 30 with a gap of 4 use 54
    // of 100, so one spacer between them gets 46: it starts at 24 and the second item at 70. When
    // nothing is left the spacers get 0 and the items keep their minimum, running past the end.
    const float spacerLength = spacers ? std::max(0.f, length - used) / float(spacers) : 0;
    float at = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        if (isExpanding(o)) {
            o->move(m_horizontal ? Position { at, 0 } : Position { 0, at });
            o->resize(m_horizontal ? Size { spacerLength, size.height } : Size { size.width, spacerLength });
            // No gap is added here, matching the first pass, which counts gaps between items
            // alone.
            at += spacerLength;
            continue;
        }
        Size m = o->minSize();
        if (m_horizontal) {
            o->move({ at, 0 });
            o->resize({ m.width, size.height });
            at += m.width + gap;
        } else {
            o->move({ 0, at });
            o->resize({ size.width, m.height });
            at += m.height + gap;
        }
    }
}

Size BoxLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    float along = 0, across = 0;
    int n = 0;
    for (auto& o : objects) {
        if (!o->visible() || isExpanding(o))
            continue;
        Size s = o->minSize();
        along += m_horizontal ? s.width : s.height;
        across = std::max(across, m_horizontal ? s.height : s.width);
        ++n;
    }
    if (n > 1)
        along += spacingOr(m_gap) * float(n - 1);
    return m_horizontal ? Size { along, across } : Size { across, along };
}

void StackLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        o->move({ 0, 0 });
        o->resize(size);
    }
}

Size StackLayout::minSize(const std::vector<ObjectPtr>& objects) { return stackMin(objects); }

void PaddedLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    const float pad = spacingOr(m_padding);
    // Stops at zero, so a width of 10 with padding 8 gives 0 and not -6.
    Size inner { std::max(0.f, size.width - 2 * pad), std::max(0.f, size.height - 2 * pad) };
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        o->move({ pad, pad });
        o->resize(inner);
    }
}

Size PaddedLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    const float pad = spacingOr(m_padding);
    Size m = stackMin(objects);
    return { m.width + 2 * pad, m.height + 2 * pad };
}

void CenterLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        Size m = o->minSize();
        // A child larger than the area gets a negative offset and sticks out equally on both
        // sides: 20 in 10 starts at -5.
        o->move({ (size.width - m.width) / 2, (size.height - m.height) / 2 });
        o->resize(m);
    }
}

Size CenterLayout::minSize(const std::vector<ObjectPtr>& objects) { return stackMin(objects); }

} // namespace toolkit
