#pragma once

#include <functional>

#include "toolkit/Container.h"
#include "toolkit/Input.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

enum class ScrollDirection { Vertical, Horizontal, Both };

// Shows part of a larger content and scrolls it with the wheel or by
// dragging the scroll bar. Along the scrolling direction the content gets
// at least the view's size and at most its own minimum; across it, it fills
// the view. The scroll container itself needs little room along the
// scrolling direction: give it a minimum size with setMinSize.
class Scroll : public Widget, public Scrollable {
public:
    explicit Scroll(ObjectPtr content, ScrollDirection dir = ScrollDirection::Vertical);
    static std::shared_ptr<Scroll> make(ObjectPtr content, ScrollDirection dir = ScrollDirection::Vertical)
    {
        return std::make_shared<Scroll>(std::move(content), dir);
    }

    const ObjectPtr& content() const { return m_content; }
    void setContent(ObjectPtr content);
    ScrollDirection direction() const { return m_direction; }

    Position offset() const { return m_offset; }
    // Clamped to the scrollable range.
    void scrollToOffset(Position p);
    void scrollToTop() { scrollToOffset({ m_offset.x, 0 }); }
    void scrollToBottom();
    // Scrolls so that the top of `child` (an object inside the content) is at
    // the top of the view, as far as the range allows.
    void scrollTo(const CanvasObject& child);
    // Scrolls as little as it takes for `child` (an object inside the
    // content) to be wholly in view; one taller than the view shows its top.
    // The window is laid out first, so a child that has just appeared or
    // grown is where the next frame puts it.
    void scrollToVisible(const CanvasObject& child);
    // How far the content can scroll.
    Size maxOffset() const;
    void setOnScrolled(std::function<void(Position)> fn) { m_onScrolled = std::move(fn); }

    void onScrolled(const ScrollEvent& e) override;

    // The size the content is given (used by the renderer).
    Size contentSize() const;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    friend class ScrollRenderer;
    ObjectPtr m_content;
    ScrollDirection m_direction;
    Position m_offset;
    std::function<void(Position)> m_onScrolled;
};

} // namespace toolkit
