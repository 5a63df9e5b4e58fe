/*
 * Keeps a scroll bar's thumb in proportion to the visible share of the content, and turns a drag
 * along the bar into a content distance with the ratio stored by the last placement.
 */
#include "toolkit/widget/ScrollBar.h"

#include <algorithm>

#include "toolkit/Theme.h"

namespace toolkit {

void ScrollBarThumb::place(float view, float content, float offset, Rect track)
{
    if (content <= view + 0.5f || view <= 0) {
        if (visible())
            hide();
        return;
    }
    if (!visible())
        show();
    restyle();
    float trackLen = m_vertical ? track.height : track.width;
    float len = std::max(16.f, trackLen * view / content);
    float travel = std::max(1.f, trackLen - len);
    // A view of 100 over content of 400 on a track of 100 gives a thumb of 25, a travel of 75 and
    // a ratio of 4, so offset 300 puts it at 75.
    m_ratio = (content - view) / travel;
    float at = offset / m_ratio;
    if (m_vertical) {
        move({ track.x, track.y + at });
        resize({ track.width, len });
    } else {
        move({ track.x + at, track.y });
        resize({ len, track.height });
    }
}

void ScrollBarThumb::restyle()
{
    auto theme = currentTheme();
    Color c = theme->color(colors::Foreground);
    c.a = m_hovered ? 140 : 80;
    fillColor = c;
    cornerRadius = 3;
}

void ScrollBarThumb::onDragged(const DragEvent& e)
{
    if (onDrag)
        onDrag((m_vertical ? e.delta.y : e.delta.x) * m_ratio);
}

void ScrollBarThumb::onMouseIn(const PointEvent&)
{
    m_hovered = true;
    restyle();
    refresh();
}

void ScrollBarThumb::onMouseOut()
{
    m_hovered = false;
    restyle();
    refresh();
}

} // namespace toolkit
