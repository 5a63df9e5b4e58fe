#pragma once

#include <functional>
#include <string>

#include "toolkit/Input.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

// A line of text in the theme's primary colour that runs an action when
// tapped ("还没有账号？点此注册"). It reads as a label to everything that
// reads labels.
class Hyperlink : public Label, public Tappable {
public:
    explicit Hyperlink(std::string text, std::function<void()> onTapped = {});
    static std::shared_ptr<Hyperlink> make(std::string text, std::function<void()> onTapped = {})
    {
        return std::make_shared<Hyperlink>(std::move(text), std::move(onTapped));
    }

    const std::function<void()>& tapHandler() const { return m_handler; }
    void setTapHandler(std::function<void()> fn) { m_handler = std::move(fn); }
    void tap();
    void onTapped(const PointEvent&) override { tap(); }

private:
    std::function<void()> m_handler;
};

} // namespace toolkit
