#pragma once

#include <string>

#include "toolkit/Input.h"
#include "toolkit/text/TextStyle.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

// Text in the theme's foreground colour, one line per "\n", inside the
// theme's inner padding.
class Label : public Widget {
public:
    explicit Label(std::string text = {})
        : m_text(std::move(text))
    {
    }
    static std::shared_ptr<Label> make(std::string text) { return std::make_shared<Label>(std::move(text)); }

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    TextStyle style() const { return m_style; }
    void setStyle(TextStyle s);
    TextAlign alignment() const { return m_align; }
    void setAlignment(TextAlign a);
    // 0: the theme's text size.
    void setTextSize(float size);
    float textSize() const { return m_size; }

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::string m_text;
    TextStyle m_style;
    TextAlign m_align = TextAlign::Leading;
    float m_size = 0;
};

} // namespace toolkit
