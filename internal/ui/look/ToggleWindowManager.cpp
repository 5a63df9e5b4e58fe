/*
 * Centres a window over its parent, never at negative coordinates, or on the screen when either
 * rectangle is unknown or the move fails.
 */
#include "internal/ui/look/ToggleWindowManager.h"

#include <algorithm>

namespace ui {

void ToggleWindowManager::centerOverParent(toolkit::Window& parent, toolkit::Window& child)
{
    auto p = parent.outerRect();
    auto c = child.outerRect();
    if (!p || !c || !child.setPosition(std::max(0, p->x + (p->width - c->width) / 2),
                        std::max(0, p->y + (p->height - c->height) / 2)))
        child.centerOnScreen();
}

} // namespace ui
