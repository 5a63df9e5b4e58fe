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

} // namespace toolkit
