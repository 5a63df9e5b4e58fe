#include "toolkit/Layouts.h"

namespace toolkit {

namespace {
Size stackMin(const std::vector<ObjectPtr>& objects)
{
    Size m;
    for (auto& o : objects)
        if (o->visible())
            m = m.max(o->minSize());
    return m;
}
}

void BoxLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    float at = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        Size m = o->minSize();
        if (m_horizontal) {
            o->move({ at, 0 });
            o->resize({ m.width, size.height });
            at += m.width + m_gap;
        } else {
            o->move({ 0, at });
            o->resize({ size.width, m.height });
            at += m.height + m_gap;
        }
    }
}

Size BoxLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    float along = 0, across = 0;
    int n = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        Size s = o->minSize();
        along += m_horizontal ? s.width : s.height;
        across = std::max(across, m_horizontal ? s.height : s.width);
        ++n;
    }
    if (n > 1)
        along += m_gap * float(n - 1);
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
    Size inner { std::max(0.f, size.width - 2 * m_padding), std::max(0.f, size.height - 2 * m_padding) };
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        o->move({ m_padding, m_padding });
        o->resize(inner);
    }
}

Size PaddedLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    Size m = stackMin(objects);
    return { m.width + 2 * m_padding, m.height + 2 * m_padding };
}

} // namespace toolkit
