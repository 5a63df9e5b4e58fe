#pragma once

#include <string>
#include <vector>

#include "toolkit/text/TextStyle.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

// One piece of a rich text: its own style, size and theme colour.
struct TextSegment {
    std::string text;
    TextStyle style;
    std::string_view sizeName = sizes::Text;
    std::string_view colorName = colors::Foreground;
};

// Segments drawn one after another on one line. With ellipsis truncation
// the line is cut with "…" where the width ends, and the widget needs little
// width of its own.
class RichText : public Widget {
public:
    explicit RichText(std::vector<TextSegment> segments = {})
        : m_segments(std::move(segments))
    {
    }
    static std::shared_ptr<RichText> make(std::vector<TextSegment> segments)
    {
        return std::make_shared<RichText>(std::move(segments));
    }

    const std::vector<TextSegment>& segments() const { return m_segments; }
    void setSegments(std::vector<TextSegment> segments);
    // The whole text, segments joined.
    std::string text() const;
    TextTruncation truncation() const { return m_truncation; }
    void setTruncation(TextTruncation t);

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::vector<TextSegment> m_segments;
    TextTruncation m_truncation = TextTruncation::Off;
};

} // namespace toolkit
