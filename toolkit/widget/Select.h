#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/widget/Disableable.h"

namespace toolkit {

class PopUp;
class MenuList;

// A drop-down: shows the chosen option (or the placeholder) and opens a menu
// of the options when tapped (or with Space, Return or Down while focused).
// Picking an option, and setSelected, run the change handler, even for the
// option already chosen; setSelectedQuietly changes the shown value without
// running it. Options can be replaced at any time.
//
// The select is as wide as its placeholder needs (see widthForText), so a
// placeholder as long as the longest option keeps every option readable;
// longer values are cut with "…".
class Select : public InteractiveWidget, public Tappable {
public:
    static constexpr std::string_view DefaultPlaceholder = "(Select one)";

    explicit Select(std::vector<std::string> options = {}, std::function<void(const std::string&)> onChanged = {})
        : m_options(std::move(options))
        , m_onChanged(std::move(onChanged))
    {
    }
    static std::shared_ptr<Select> make(std::vector<std::string> options,
        std::function<void(const std::string&)> onChanged = {})
    {
        return std::make_shared<Select>(std::move(options), std::move(onChanged));
    }

    const std::vector<std::string>& options() const { return m_options; }
    // A chosen value that is no longer an option is cleared (quietly).
    void setOptions(std::vector<std::string> options);
    // "" when nothing is chosen.
    const std::string& selected() const { return m_selected; }
    int selectedIndex() const;
    // Chooses an option and runs the change handler; a value that is not an
    // option is ignored.
    void setSelected(const std::string& value);
    void setSelectedIndex(int index);
    // Chooses an option (or "" for none) without running the handler.
    void setSelectedQuietly(const std::string& value);
    void clearSelected() { setSelectedQuietly(""); }
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string p);
    const std::function<void(const std::string&)>& changeHandler() const { return m_onChanged; }
    void setChangeHandler(std::function<void(const std::string&)> fn) { m_onChanged = std::move(fn); }

    // The room a select needs around its text: the inner padding (four times
    // across), and the width of the arrow icon.
    static float innerPadding();
    static float arrowWidth();
    // The width of a select whose widest text is `text`.
    static float widthForText(std::string_view text);

    // The menu while it is open.
    void openMenu();
    void closeMenu();
    bool menuOpen() const;
    const std::shared_ptr<PopUp>& menuPopUp() const { return m_popup; }
    std::shared_ptr<MenuList> menuList() const;

    void onTapped(const PointEvent&) override;
    void onTypedKey(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    void choose(const std::string& value, bool notify);

    std::vector<std::string> m_options;
    std::string m_selected;
    std::string m_placeholder { DefaultPlaceholder };
    std::function<void(const std::string&)> m_onChanged;
    std::shared_ptr<PopUp> m_popup;
};

} // namespace toolkit
