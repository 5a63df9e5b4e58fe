/*
 * Creates a widget's renderer on first use and passes sizing, refreshing and child queries on to
 * it. Parent links are set again after each refresh, since the renderer may have changed its
 * objects.
 */
#include "toolkit/widget/Widget.h"

#include "toolkit/MainThread.h"

namespace toolkit {

Widget::~Widget()
{
    if (m_renderer)
        m_renderer->destroy();
}

WidgetRenderer& Widget::renderer() const
{
    if (!m_renderer) {
        // Stored before its first refresh, so a nested renderer() call finds it instead of
        // creating another.
        m_renderer = const_cast<Widget*>(this)->createRenderer();
        m_renderer->refresh();
        for (auto& o : m_renderer->objects())
            o->setParent(const_cast<Widget*>(this));
    }
    return *m_renderer;
}

Size Widget::minSize() const { return renderer().minSize().max(CanvasObject::minSize()); }

void Widget::resize(Size s)
{
    CanvasObject::resize(s);
    renderer().layout(s);
}

void Widget::refresh()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto& r = renderer();
    r.refresh();
    for (auto& o : r.objects())
        o->setParent(this);
    r.layout(size());
    CanvasObject::refresh();
}

std::vector<ObjectPtr> Widget::children() const { return renderer().objects(); }

} // namespace toolkit
