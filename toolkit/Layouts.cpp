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

void VBoxLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    float y = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        float h = o->minSize().height;
        o->move({ 0, y });
        o->resize({ size.width, h });
        y += h + m_gap;
    }
}

Size VBoxLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    Size m;
    int n = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        Size s = o->minSize();
        m.width = std::max(m.width, s.width);
        m.height += s.height;
        ++n;
    }
    if (n > 1)
        m.height += m_gap * float(n - 1);
    return m;
}

void HBoxLayout::layout(const std::vector<ObjectPtr>& objects, Size size)
{
    float x = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        float w = o->minSize().width;
        o->move({ x, 0 });
        o->resize({ w, size.height });
        x += w + m_gap;
    }
}

Size HBoxLayout::minSize(const std::vector<ObjectPtr>& objects)
{
    Size m;
    int n = 0;
    for (auto& o : objects) {
        if (!o->visible())
            continue;
        Size s = o->minSize();
        m.height = std::max(m.height, s.height);
        m.width += s.width;
        ++n;
    }
    if (n > 1)
        m.width += m_gap * float(n - 1);
    return m;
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
