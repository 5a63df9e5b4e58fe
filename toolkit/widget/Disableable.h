#pragma once

#include "toolkit/Input.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

// A widget that can be switched off: it then takes no input and its
// renderer draws the theme's disabled look.
class DisableableWidget : public Widget, public Disableable {
public:
    bool disabled() const override { return m_disabled; }
    void enable() { setDisabled(false); }
    void disable() { setDisabled(true); }
    void setDisabled(bool d)
    {
        if (d == m_disabled)
            return;
        m_disabled = d;
        refresh();
    }

private:
    bool m_disabled = false;
};

// A control that takes the keyboard and shows when the pointer is over it
// or it has the focus: it keeps both states for its renderer.
class InteractiveWidget : public DisableableWidget, public Hoverable, public Focusable {
public:
    bool hovered() const { return m_hovered; }
    bool focused() const { return m_focused; }

    void onMouseIn(const PointEvent&) override { setHovered(true); }
    void onMouseOut() override { setHovered(false); }
    void onFocusGained() override { setFocused(true); }
    void onFocusLost() override { setFocused(false); }

protected:
    void setHovered(bool h)
    {
        m_hovered = h;
        refresh();
    }
    void setFocused(bool f)
    {
        m_focused = f;
        refresh();
    }

private:
    bool m_hovered = false;
    bool m_focused = false;
};

} // namespace toolkit
