/*
 * Draws styled text segments side by side on one line, optionally cut to the width. Changing the
 * segments or the truncation calls refresh, where the renderer makes one text object per segment.
 * minSize and layout then pair objects and segments by index, so the two lists must have the same
 * length.
 */
#include "toolkit/widget/RichText.h"

#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"

namespace toolkit {

namespace {

class RichTextRenderer : public SimpleRenderer {
public:
    explicit RichTextRenderer(RichText& r)
        : m_rich(r)
    {
    }

    void refresh() override
    {
        auto theme = currentTheme();
        m_texts.clear();
        for (auto& seg : m_rich.segments()) {
            auto t = std::make_shared<Text>(seg.text, theme->color(seg.colorName));
            t->style = seg.style;
            t->textSize = theme->size(seg.sizeName);
            t->setParent(&m_rich);
            m_texts.push_back(t);
        }
        setObjects({ m_texts.begin(), m_texts.end() });
    }

    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        float w = 0, h = 0;
        for (size_t i = 0; i < m_texts.size(); ++i) {
            auto& seg = m_rich.segments()[i];
            // Measures the segment's text and not the text object's, which layout may have
            // shortened.
            w += textWidth(seg.text, m_texts[i]->textSize, seg.style);
            h = std::max(h, lineHeight(m_texts[i]->textSize, seg.style));
        }
        // In ellipsis mode the line asks for no more than an ellipsis in the first segment's
        // style, so a narrow parent can shrink it.
        if (m_rich.truncation() == TextTruncation::Ellipsis && !m_texts.empty())
            w = std::min(w, textWidth("…", m_texts.front()->textSize, m_texts.front()->style));
        return { w + 2 * pad, h + pad };
    }

    void layout(Size size) override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        float room = std::max(0.f, size.width - 2 * pad);
        float x = pad;
        bool cut = false;
        for (size_t i = 0; i < m_texts.size(); ++i) {
            auto& t = m_texts[i];
            auto& seg = m_rich.segments()[i];
            float h = lineHeight(t->textSize, t->style);
            float y = std::max(pad / 2, (size.height - h) / 2);
            if (cut) {
                t->hide();
                continue;
            }
            t->show();
            t->text = seg.text;
            float w = textWidth(seg.text, t->textSize, t->style);
            // x - pad is the width already used. With room for 100 and segments of 70 and 50, the
            // second is cut to fit 30 and the ones after it are hidden.
            if (m_rich.truncation() == TextTruncation::Ellipsis && x - pad + w > room) {
                t->text = ellipsize(seg.text, room - (x - pad), t->textSize, t->style);
                w = textWidth(t->text, t->textSize, t->style);
                cut = true;
            }
            t->move({ x, y });
            t->resize({ w, h });
            x += w;
        }
    }

private:
    RichText& m_rich;
    std::vector<std::shared_ptr<Text>> m_texts;
};

} // namespace

void RichText::setSegments(std::vector<TextSegment> segments)
{
    // Size and colour names are held as string views, so the characters behind them must outlive
    // the segments.
    m_segments = std::move(segments);
    refresh();
}

std::string RichText::text() const
{
    std::string out;
    // Joins the segments in full; the cut is made in the renderer's text objects and does not show
    // here.
    for (auto& s : m_segments)
        out += s.text;
    return out;
}

void RichText::setTruncation(TextTruncation t)
{
    m_truncation = t;
    refresh();
}

std::unique_ptr<WidgetRenderer> RichText::createRenderer() { return std::make_unique<RichTextRenderer>(*this); }

} // namespace toolkit
