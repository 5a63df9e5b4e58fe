#pragma once

#include <functional>
#include <string>

#include "toolkit/Resource.h"
#include "toolkit/Text.h"
#include "toolkit/text/TextStyle.h"
#include "toolkit/widget/Disableable.h"
#include "toolkit/widget/Importance.h"

namespace toolkit {

// A push button: a caption and/or an icon (a theme icon by name, or an image
// resource), an importance that picks its fill, and a tap handler that can be
// read and replaced (so a handler can be wrapped by another). Space and
// Return press it while it has the focus. A disabled button takes no input
// and is drawn greyed.
class Button : public InteractiveWidget, public Tappable {
public:
    explicit Button(std::string text = {}, std::function<void()> onTapped = {})
        : m_text(shownTextOf(std::move(text)))
        , m_handler(std::move(onTapped))
    {
    }
    static std::shared_ptr<Button> make(std::string text, std::function<void()> onTapped = {})
    {
        return std::make_shared<Button>(std::move(text), std::move(onTapped));
    }
    static std::shared_ptr<Button> makeWithIcon(std::string text, std::string themeIcon, std::function<void()> onTapped = {});
    static std::shared_ptr<Button> makeWithIcon(std::string text, ResourcePtr icon, std::function<void()> onTapped = {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const std::string& iconName() const { return m_iconName; }
    const ResourcePtr& iconResource() const { return m_iconResource; }
    // A theme icon, replacing any resource icon ("" for none).
    void setIcon(std::string themeIcon);
    void setIconResource(ResourcePtr icon);
    bool hasIcon() const { return !m_iconName.empty() || m_iconResource; }
    Importance importance() const { return m_importance; }
    void setImportance(Importance i);
    // Where the icon and caption sit: centred (default) or at the leading edge.
    TextAlign alignment() const { return m_alignment; }
    void setAlignment(TextAlign a);

    const std::function<void()>& tapHandler() const { return m_handler; }
    void setTapHandler(std::function<void()> fn) { m_handler = std::move(fn); }
    // Presses the button as a tap would (nothing when disabled).
    void tap();

    void onTapped(const PointEvent&) override { tap(); }
    void onTypedKey(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::string m_text;
    std::string m_iconName;
    ResourcePtr m_iconResource;
    Importance m_importance = Importance::Medium;
    TextAlign m_alignment = TextAlign::Center;
    std::function<void()> m_handler;
};

} // namespace toolkit
