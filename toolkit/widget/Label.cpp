/*
 * Shows a label's text as a column of Text objects, one per line. The label holds the settings,
 * and its setters call refresh, which has the renderer split the text again and rebuild the
 * objects. Wrapping and cutting depend on the width, so layout repeats the split for the width it
 * is given and may ask the canvas for another pass. The lines kept in the renderer are what both
 * measuring and drawing work from.
 */
#include "toolkit/widget/Label.h"

#include "toolkit/Canvas.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"

namespace toolkit {

namespace {

class LabelRenderer : public SimpleRenderer {
public:
    explicit LabelRenderer(Label& l)
        : m_label(l)
    {
    }

    float textSize() const { return m_label.textSize() > 0 ? m_label.textSize() : currentTheme()->size(sizes::Text); }

    // The lines for a text width (unlimited when <= 0).
    std::vector<std::string> linesFor(float width) const
    {
        const std::string& text = m_label.text();
        std::vector<std::string> out;
        if (m_label.wrapping() == TextWrap::Word) {
            for (auto l : wrapTextLines(text, width, textSize(), m_label.style())) {
                // The view points into the label's own text, so trailing spaces are trimmed
                // without a copy; emplace_back then makes the string.
                std::string_view line(text.data() + l.start, l.end - l.start);
                while (!line.empty() && line.back() == ' ')
                    line.remove_suffix(1);
                out.emplace_back(line);
            }
        } else {
            // Width 0 means no limit, so lines end just at line breaks here.
            for (auto l : wrapTextLines(text, 0, textSize(), m_label.style()))
                out.emplace_back(text.substr(l.start, l.end - l.start));
        }
        // Cutting comes after splitting, so each line gets its own ellipsis. It also applies to
        // wrapped lines.
        if (m_label.truncation() == TextTruncation::Ellipsis && width > 0)
            for (auto& l : out)
                l = ellipsize(l, width, textSize(), m_label.style());
        return out;
    }

    float innerWidth(float width) const
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        return std::max(0.f, width - 2 * pad);
    }

    void refresh() override
    {
        // Before the label has a width there is nothing to fit into, so the text is split without
        // a limit until layout runs.
        m_lines = linesFor(m_label.size().width > 0 ? innerWidth(m_label.size().width) : 0);
        rebuild();
    }

    void rebuild()
    {
        auto theme = currentTheme();
        Color c = importanceTextColor(*theme, m_label.importance());
        std::vector<ObjectPtr> objs;
        for (auto& line : m_lines) {
            auto t = std::make_shared<Text>(line, c);
            t->style = m_label.style();
            t->alignment = m_label.alignment();
            t->textSize = m_label.textSize();
            t->setParent(&m_label);
            objs.push_back(t);
        }
        setObjects(std::move(objs));
    }

    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        float lh = lineHeight(textSize(), m_label.style());
        bool narrow = m_label.wrapping() == TextWrap::Word || m_label.truncation() == TextTruncation::Ellipsis;
        float w = 0;
        if (narrow) {
            // Wrapped or cut text can live in little room: about one
            // character, so the container decides the width.
            w = textSize();
        } else {
            for (auto& l : m_lines)
                w = std::max(w, textWidth(l, textSize(), m_label.style()));
        }
        // Width gets the padding on both sides, height gets it once, half above and half below.
        // With a line height of 20 and a padding of 8, two lines need 48. An empty label still
        // takes the height of one line.
        return { w + 2 * pad, lh * float(std::max<size_t>(1, m_lines.size())) + pad };
    }

    void layout(Size size) override
    {
        auto lines = linesFor(innerWidth(size.width));
        // Unchanged lines keep their objects, so a resize that breaks the text in the same places
        // just moves them.
        if (lines != m_lines) {
            // The minimum height depends on the number of lines, not on their content. Another
            // layout at the same width finds the same lines and asks for nothing more, so the
            // passes settle.
            bool heightChanged = lines.size() != m_lines.size();
            m_lines = std::move(lines);
            rebuild();
            // The height follows the width: let the container place us again.
            if (heightChanged)
                if (auto c = m_label.canvas())
                    c->requestRelayout();
        }
        float pad = currentTheme()->size(sizes::InnerPadding);
        float lh = lineHeight(textSize(), m_label.style());
        float total = lh * float(m_objects.size());
        // Centres the lines but keeps half the padding above them. With padding 8 and two lines of
        // 20, a height of 60 starts them at 10. A height of 30 would give -5, so they start at 4
        // and run over at the bottom.
        float y = std::max(pad / 2, (size.height - total) / 2);
        for (auto& o : m_objects) {
            o->move({ pad, y });
            o->resize({ innerWidth(size.width), lh });
            y += lh;
        }
    }

    const std::vector<std::string>& lines() const { return m_lines; }

private:
    Label& m_label;
    std::vector<std::string> m_lines;
};

} // namespace

void Label::setText(std::string text)
{
    // The stored text is in the converted form, as the constructor does too, so the new text must
    // be converted before the comparison.
    text = shownTextOf(std::move(text));
    if (text == m_text)
        return;
    m_text = std::move(text);
    refresh();
}

void Label::setStyle(TextStyle s)
{
    m_style = s;
    refresh();
}

void Label::setAlignment(TextAlign a)
{
    m_align = a;
    refresh();
}

void Label::setTextSize(float size)
{
    m_size = size;
    refresh();
}

void Label::setWrapping(TextWrap w)
{
    m_wrap = w;
    refresh();
}

void Label::setTruncation(TextTruncation t)
{
    m_truncation = t;
    refresh();
}

void Label::setImportance(Importance i)
{
    m_importance = i;
    refresh();
}

// The cast relies on createRenderer making a LabelRenderer; a subclass with another renderer would
// break it.
std::vector<std::string> Label::shownLines() const { return static_cast<LabelRenderer&>(renderer()).lines(); }

std::unique_ptr<WidgetRenderer> Label::createRenderer() { return std::make_unique<LabelRenderer>(*this); }

} // namespace toolkit
