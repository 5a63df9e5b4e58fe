/*
 * Keeps an object's place, size and visibility, and reports changes to the canvas found by
 * climbing the parent chain. Moves and resizes mark that canvas dirty, while show, hide and
 * refresh ask it for a layout. Without a canvas the state still changes.
 */
#include "toolkit/CanvasObject.h"

#include <atomic>

#include "toolkit/Canvas.h"
#include "toolkit/MainThread.h"

namespace toolkit {

namespace {
// Relaxed order is enough, since only uniqueness matters.
std::atomic<uint64_t> g_nextId { 1 };
}

CanvasObject::CanvasObject()
    : m_id(g_nextId.fetch_add(1, std::memory_order_relaxed))
{
}

CanvasObject::~CanvasObject() = default;

void CanvasObject::move(Position p)
{
    if (p == m_position)
        return;
    m_position = p;
    if (auto c = canvas())
        c->setDirty();
}

void CanvasObject::resize(Size s)
{
    if (s == m_size)
        return;
    m_size = s;
    if (auto c = canvas())
        c->setDirty();
}

void CanvasObject::show()
{
    if (m_visible)
        return;
    m_visible = true;
    refresh();
}

void CanvasObject::hide()
{
    if (!m_visible)
        return;
    m_visible = false;
    refresh();
}

void CanvasObject::refresh()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (auto c = canvas())
        c->setNeedsLayout();
}

Canvas* CanvasObject::canvas() const
{
    const CanvasObject* o = this;
    while (o->m_parent)
        o = o->m_parent;
    // Only the topmost object's canvas counts; null while the tree is detached.
    return o->m_rootCanvas;
}

Position CanvasObject::absolutePosition() const
{
    Position p = m_position;
    for (auto o = m_parent; o; o = o->m_parent)
        p = p + o->m_position;
    return p;
}

} // namespace toolkit
