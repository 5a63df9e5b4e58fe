#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/widget/Disableable.h"

namespace toolkit {

// One choice among options, shown as radio buttons in a column (or a row).
// Tapping an option selects it; tapping the selected one clears the choice
// unless the group is required. setSelected changes it from code; either way
// the change handler runs when the choice really changes. Arrow keys move
// the choice while the group has the focus.
class RadioGroup : public InteractiveWidget, public Tappable {
public:
    explicit RadioGroup(std::vector<std::string> options = {}, std::function<void(const std::string&)> onChanged = {})
        : m_options(std::move(options))
        , m_onChanged(std::move(onChanged))
    {
    }
    static std::shared_ptr<RadioGroup> make(std::vector<std::string> options,
        std::function<void(const std::string&)> onChanged = {})
    {
        return std::make_shared<RadioGroup>(std::move(options), std::move(onChanged));
    }

    const std::vector<std::string>& options() const { return m_options; }
    void setOptions(std::vector<std::string> options);
    // "" when nothing is chosen.
    const std::string& selected() const { return m_selected; }
    // Ignored for a value that is not an option ("" clears).
    void setSelected(const std::string& value);
    bool required() const { return m_required; }
    void setRequired(bool r);
    bool horizontal() const { return m_horizontal; }
    void setHorizontal(bool h);
    const std::function<void(const std::string&)>& changeHandler() const { return m_onChanged; }
    void setChangeHandler(std::function<void(const std::string&)> fn) { m_onChanged = std::move(fn); }

    int hoveredIndex() const { return m_hoveredIndex; }
    // The option under a point (widget coordinates), or -1.
    int optionAt(Position p) const;
    // Where option `i` lies (widget coordinates) after the last layout; empty
    // for no such option.
    Rect optionRect(int i) const;

    void onTapped(const PointEvent& e) override;
    void onMouseIn(const PointEvent& e) override { onMouseMoved(e); }
    void onMouseMoved(const PointEvent& e) override;
    void onMouseOut() override;
    void onTypedKey(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::vector<std::string> m_options;
    std::string m_selected;
    std::function<void(const std::string&)> m_onChanged;
    bool m_required = false;
    bool m_horizontal = false;
    int m_hoveredIndex = -1;
};

} // namespace toolkit
