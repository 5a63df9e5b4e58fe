#pragma once

#include "toolkit/Canvas.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Scroll.h"

// What the meeting room's window tests share, written once: they build in
// one unity batch.
namespace meetingtest {

inline toolkit::test::TestDriver& driver() { return toolkit::test::TestDriver::instance(); }

// Whether the whole of `o` lies within the visible area of every scroll view
// around it and of its window, as the last frame laid it out.
inline bool inView(const toolkit::CanvasObject& o)
{
    if (!toolkit::test::AppProbe::isShowing(o) || !o.canvas())
        return false;
    const toolkit::Position at = o.absolutePosition();
    const toolkit::Size size = o.size();
    auto within = [&](toolkit::Position origin, toolkit::Size view) {
        return at.x >= origin.x && at.y >= origin.y && at.x + size.width <= origin.x + view.width
            && at.y + size.height <= origin.y + view.height;
    };
    for (const toolkit::CanvasObject* p = o.parent(); p; p = p->parent()) {
        if (auto* scroll = dynamic_cast<const toolkit::Scroll*>(p); scroll && !within(scroll->absolutePosition(), scroll->size()))
            return false;
    }
    return within({}, o.canvas()->size());
}

// The nearest scroll view around `o`.
inline const toolkit::Scroll* scrollAround(const toolkit::CanvasObject& o)
{
    for (const toolkit::CanvasObject* p = o.parent(); p; p = p->parent()) {
        if (auto* scroll = dynamic_cast<const toolkit::Scroll*>(p))
            return scroll;
    }
    return nullptr;
}

// A wheel turn over the middle of `o` (positive y scrolls up).
inline void wheelOver(toolkit::Window& w, const toolkit::CanvasObject& o, float dy)
{
    driver().scroll(w, o.absolutePosition() + toolkit::Position { o.size().width / 2, o.size().height / 2 }, { 0, dy });
    driver().runFrames(1);
}

} // namespace meetingtest
