#pragma once

#include <functional>

#include "toolkit/Input.h"
#include "toolkit/Shapes.h"

namespace toolkit {

// The thumb of a scroll bar: a rounded bar that moves its scroll area when
// dragged. Shared by scroll containers, lists and multi-line entries.
class ScrollBarThumb : public Rectangle, public Draggable, public Hoverable {
public:
    explicit ScrollBarThumb(bool vertical)
        : m_vertical(vertical)
    {
    }
    // Called with the drag distance along the bar, in units.
    std::function<void(float)> onDrag;

    // Places and sizes the thumb for a view of `view` units showing content
    // of `content` units scrolled by `offset`, along a track of `track`
    // units starting at `trackStart`; hidden when everything fits.
    void place(float view, float content, float offset, Rect track);
    // Content units per unit of thumb movement.
    float ratio() const { return m_ratio; }

    void onDragged(const DragEvent& e) override;
    void onMouseIn(const PointEvent&) override;
    void onMouseOut() override;

private:
    void restyle();
    bool m_vertical;
    bool m_hovered = false;
    float m_ratio = 1;
};

} // namespace toolkit
