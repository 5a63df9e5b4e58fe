/*
 * Holds child objects and keeps their parent pointers in step with the list. A change to the list
 * or the layout ends in refresh, which places the objects at the current size before asking the
 * canvas for a layout. Measuring goes to the layout too, when there is one.
 */
#include "toolkit/Container.h"

#include <algorithm>

namespace toolkit {

Container::Container(std::shared_ptr<Layout> layout, std::vector<ObjectPtr> objects)
    : m_layout(std::move(layout))
{
    setObjects(std::move(objects));
}

void Container::add(ObjectPtr o)
{
    if (!o)
        return;
    o->setParent(this);
    m_objects.push_back(std::move(o));
    refresh();
}

void Container::remove(const ObjectPtr& o)
{
    auto it = std::find(m_objects.begin(), m_objects.end(), o);
    if (it == m_objects.end())
        return;
    (*it)->setParent(nullptr);
    m_objects.erase(it);
    refresh();
}

void Container::removeAll()
{
    for (auto& o : m_objects)
        o->setParent(nullptr);
    m_objects.clear();
    refresh();
}

void Container::setObjects(std::vector<ObjectPtr> objects)
{
    // Old objects are released first, so one in both lists ends up with this container as its
    // parent.
    for (auto& o : m_objects)
        o->setParent(nullptr);
    m_objects.clear();
    for (auto& o : objects) {
        if (!o)
            continue;
        o->setParent(this);
        m_objects.push_back(std::move(o));
    }
    refresh();
}

void Container::setLayout(std::shared_ptr<Layout> layout)
{
    m_layout = std::move(layout);
    refresh();
}

Size Container::minSize() const
{
    if (!m_layout)
        return CanvasObject::minSize();
    return m_layout->minSize(m_objects);
}

void Container::resize(Size s)
{
    CanvasObject::resize(s);
    // Runs even for an unchanged size, where the base call returns early.
    relayout();
}

void Container::refresh()
{
    relayout();
    CanvasObject::refresh();
}

void Container::relayout()
{
    if (m_layout)
        m_layout->layout(m_objects, size());
}

} // namespace toolkit
