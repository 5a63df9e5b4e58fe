#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/widget/Widget.h"
#include "toolkit/Input.h"

namespace toolkit {

// A column of choices as a pop-up menu shows them: the item under the
// pointer (or chosen with Up and Down) is highlighted, a tap or Return picks
// it, and the current item carries a check mark.
class MenuList : public Widget, public Tappable, public Hoverable, public Focusable {
public:
    explicit MenuList(std::vector<std::string> items, std::function<void(int)> onPicked = {})
        : m_items(std::move(items))
        , m_onPicked(std::move(onPicked))
    {
    }
    const std::vector<std::string>& items() const { return m_items; }
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int i);
    int current() const { return m_current; }
    void setCurrent(int i);
    // The item under a point (widget coordinates), or -1.
    int itemAt(Position p) const;
    // The rectangle of item i (widget coordinates).
    Rect itemRect(int i) const;
    void pick(int i);

    void onTapped(const PointEvent& e) override;
    void onMouseMoved(const PointEvent& e) override;
    void onMouseIn(const PointEvent& e) override { onMouseMoved(e); }
    void onTypedKey(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::vector<std::string> m_items;
    std::function<void(int)> m_onPicked;
    int m_highlighted = -1;
    int m_current = -1;
};

} // namespace toolkit
