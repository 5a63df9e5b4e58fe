#pragma once

#include <functional>
#include <string>

#include "toolkit/widget/Disableable.h"

namespace toolkit {

// A check box with a caption. Tapping it (or Space while focused) flips it;
// setChecked changes it from code. Either way the change handler runs when
// the state really changes.
class Check : public InteractiveWidget, public Tappable {
public:
    explicit Check(std::string text = {}, std::function<void(bool)> onChanged = {})
        : m_text(std::move(text))
        , m_onChanged(std::move(onChanged))
    {
    }
    static std::shared_ptr<Check> make(std::string text, std::function<void(bool)> onChanged = {})
    {
        return std::make_shared<Check>(std::move(text), std::move(onChanged));
    }

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    bool checked() const { return m_checked; }
    void setChecked(bool checked);
    const std::function<void(bool)>& changeHandler() const { return m_onChanged; }
    void setChangeHandler(std::function<void(bool)> fn) { m_onChanged = std::move(fn); }

    void onTapped(const PointEvent&) override;
    void onTypedKey(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override { return e.name == "Space"; }

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::string m_text;
    bool m_checked = false;
    std::function<void(bool)> m_onChanged;
};

} // namespace toolkit
