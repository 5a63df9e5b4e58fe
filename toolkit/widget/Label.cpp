#include "toolkit/widget/Label.h"

#include "toolkit/Text.h"
#include "toolkit/Theme.h"

namespace toolkit {

namespace {

class LabelRenderer : public SimpleRenderer {
public:
    explicit LabelRenderer(Label& l)
        : m_label(l)
    {
    }

    void refresh() override
    {
        auto theme = currentTheme();
        std::vector<ObjectPtr> lines;
        std::string_view rest = m_label.text();
        for (;;) {
            auto nl = rest.find('\n');
            auto t = std::make_shared<Text>(std::string(rest.substr(0, nl)), theme->color(colors::Foreground));
            t->style = m_label.style();
            t->alignment = m_label.alignment();
            t->textSize = m_label.textSize();
            lines.push_back(t);
            if (nl == std::string_view::npos)
                break;
            rest.remove_prefix(nl + 1);
        }
        setObjects(std::move(lines));
    }

    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        Size m;
        for (auto& o : m_objects) {
            Size s = o->minSize();
            m.width = std::max(m.width, s.width);
            m.height += s.height;
        }
        return { m.width + 2 * pad, m.height + pad };
    }

    void layout(Size size) override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        float total = 0;
        for (auto& o : m_objects)
            total += o->minSize().height;
        float y = std::max(pad / 2, (size.height - total) / 2);
        for (auto& o : m_objects) {
            float h = o->minSize().height;
            o->move({ pad, y });
            o->resize({ std::max(0.f, size.width - 2 * pad), h });
            y += h;
        }
    }

private:
    Label& m_label;
};

} // namespace

void Label::setText(std::string text)
{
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

std::unique_ptr<WidgetRenderer> Label::createRenderer() { return std::make_unique<LabelRenderer>(*this); }

} // namespace toolkit
