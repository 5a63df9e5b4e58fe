#pragma once

#include <string>

#include "toolkit/Input.h"
#include "toolkit/Text.h"
#include "toolkit/text/TextStyle.h"
#include "toolkit/widget/Importance.h"
#include "toolkit/widget/Widget.h"

namespace toolkit {

enum class TextWrap {
    Off, // one line per "\n"; the label is as wide as its longest line
    Word, // lines break to the label's width; the label needs little width
};

enum class TextTruncation {
    Off,
    Ellipsis, // lines that do not fit end in "…"; the label needs little width
};

// Text in the theme's colours, one line per "\n" (or wrapped), inside the
// theme's inner padding.
class Label : public Widget {
public:
    explicit Label(std::string text = {})
        : m_text(shownTextOf(std::move(text)))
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
    TextWrap wrapping() const { return m_wrap; }
    void setWrapping(TextWrap w);
    TextTruncation truncation() const { return m_truncation; }
    void setTruncation(TextTruncation t);
    Importance importance() const { return m_importance; }
    void setImportance(Importance i);

    // The lines as shown at the current size (wrapped or cut).
    std::vector<std::string> shownLines() const;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::string m_text;
    TextStyle m_style;
    TextAlign m_align = TextAlign::Leading;
    float m_size = 0;
    TextWrap m_wrap = TextWrap::Off;
    TextTruncation m_truncation = TextTruncation::Off;
    Importance m_importance = Importance::Medium;
};

} // namespace toolkit
