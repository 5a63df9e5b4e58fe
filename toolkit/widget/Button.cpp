/*
 * Draws a push button and reacts to taps and keys. The button holds the state, and its setters
 * call refresh, where the renderer copies caption, colours and icon into its shapes. Measuring and
 * layout both start from contentSize, so the icon and caption are placed by the same sums that
 * gave the minimum size. Pointer taps and accepted keys both end in tap(), which checks the
 * disabled state and runs the handler.
 */
#include "toolkit/widget/Button.h"

#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"
#include "toolkit/widget/IconWidget.h"

namespace toolkit {

namespace {

class ButtonRenderer : public SimpleRenderer {
public:
    explicit ButtonRenderer(Button& b)
        : m_button(b)
    {
        m_background = std::make_shared<Rectangle>();
        m_hover = std::make_shared<Rectangle>();
        m_text = std::make_shared<Text>();
    }

    void refresh() override
    {
        auto theme = currentTheme();
        const bool off = m_button.disabled();
        const auto imp = m_button.importance();
        Color fill = importanceColor(*theme, imp);
        Color ink = imp == Importance::Medium || imp == Importance::Low ? theme->color(colors::Foreground)
                                                                        : theme->color(colors::ForegroundOnPrimary);
        // Comes after the importance colours so that it overrides them. A low-importance button
        // has no grey fill when disabled, just grey ink.
        if (off) {
            fill = imp == Importance::Low ? Color {} : theme->color(colors::DisabledButton);
            ink = theme->color(colors::Disabled);
        }
        m_background->fillColor = fill;
        m_background->cornerRadius = theme->size(sizes::InputRadius);
        m_background->strokeColor = m_button.focused() ? theme->color(colors::Focus) : Color {};
        m_background->strokeWidth = m_button.focused() ? 2 : 0;
        // Hover is a second rectangle of the same size and corner radius, so the fill colour stays
        // as it is. A disabled button gets no hover colour.
        m_hover->fillColor = m_button.hovered() && !off ? theme->color(colors::Hover) : Color {};
        m_hover->cornerRadius = m_background->cornerRadius;
        m_text->text = m_button.text();
        m_text->color = ink;
        std::vector<ObjectPtr> objs { m_background, m_hover };
        if (!m_button.hasIcon()) {
            // A null icon is what contentSize and layout take as "no icon". It also forces a
            // rebuild when an icon returns, even the same one, since the remembered name and
            // resource are not cleared here.
            m_icon = nullptr;
        } else {
            // Kept while the icon stays the same, so its texture does too.
            if (!m_icon || m_iconName != m_button.iconName() || m_iconRes != m_button.iconResource())
                m_icon = makeIconObject(m_button.iconName(), m_button.iconResource(), ink);
            m_iconName = m_button.iconName();
            m_iconRes = m_button.iconResource();
            // Applied on each refresh, because an icon object that was kept still has the ink and
            // fading of the previous state.
            styleIconObject(m_icon, ink, off ? 0.5f : 0);
            objs.push_back(m_icon);
        }
        if (!m_button.text().empty())
            objs.push_back(m_text);
        for (auto& o : objs)
            o->setParent(&m_button);
        setObjects(std::move(objs));
    }

    // Size of icon, gap and caption without the outer padding. With an icon of 20, inner padding 8
    // and a caption 50 wide, the width is 20 + 4 + 50 = 74. The gap counts only when both are
    // there. It reads m_icon, so it reflects the last refresh.
    Size contentSize() const
    {
        auto theme = currentTheme();
        float icon = m_icon ? theme->size(sizes::InlineIcon) : 0;
        float textW = m_button.text().empty() ? 0 : textWidth(m_button.text(), m_text->effectiveSize(), m_text->style);
        float gap = icon > 0 && textW > 0 ? theme->size(sizes::InnerPadding) / 2 : 0;
        // The line height counts even with an empty caption, so a button with just an icon is no
        // lower than one with text in the same style.
        float h = std::max(icon, lineHeight(m_text->effectiveSize(), m_text->style));
        return { icon + gap + textW, h };
    }

    Size minSize() const override
    {
        float pad = currentTheme()->size(sizes::InnerPadding);
        Size c = contentSize();
        // Padding is added on both sides across but once in height, which centring splits into
        // half above and half below. The content of 74 above gives a width of 90.
        return { c.width + 2 * pad, c.height + pad };
    }

    void layout(Size size) override
    {
        auto theme = currentTheme();
        m_background->move({});
        m_background->resize(size);
        m_hover->move({});
        m_hover->resize(size);
        Size c = contentSize();
        // At the minimum width the three alignments give the same x, the inner padding; they
        // differ once there is room to spare. A content of 74 centred in 110 starts at 18.
        float x = m_button.alignment() == TextAlign::Leading ? theme->size(sizes::InnerPadding)
            : m_button.alignment() == TextAlign::Trailing    ? size.width - theme->size(sizes::InnerPadding) - c.width
                                                             : (size.width - c.width) / 2;
        float cy = size.height / 2;
        if (m_icon) {
            float s = theme->size(sizes::InlineIcon);
            m_icon->move({ x, cy - s / 2 });
            m_icon->resize({ s, s });
            // Steps over the icon and the same half-padding gap that contentSize counted: from 18,
            // with an icon of 20 and a gap of 4, the caption starts at 42.
            x += s + (m_button.text().empty() ? 0 : theme->size(sizes::InnerPadding) / 2);
        }
        float lh = lineHeight(m_text->effectiveSize(), m_text->style);
        m_text->move({ x, cy - lh / 2 });
        // The caption gets the rest of the width, held at 0 when the button is narrower than its
        // content's start.
        m_text->resize({ std::max(0.f, size.width - x), lh });
    }

private:
    Button& m_button;
    std::shared_ptr<Rectangle> m_background, m_hover;
    std::shared_ptr<Text> m_text;
    // Null when the button has no icon.
    ObjectPtr m_icon;
    // The name and resource m_icon was last built from, compared in refresh to decide whether it
    // can be kept.
    std::string m_iconName;
    ResourcePtr m_iconRes;
};

} // namespace

std::shared_ptr<Button> Button::makeWithIcon(std::string text, std::string themeIcon, std::function<void()> onTapped)
{
    auto b = make(std::move(text), std::move(onTapped));
    // Set directly rather than through setIcon, as a button just made has nothing on screen to
    // refresh.
    b->m_iconName = std::move(themeIcon);
    return b;
}

std::shared_ptr<Button> Button::makeWithIcon(std::string text, ResourcePtr icon, std::function<void()> onTapped)
{
    auto b = make(std::move(text), std::move(onTapped));
    b->m_iconResource = std::move(icon);
    return b;
}

void Button::setText(std::string text)
{
    // Converted before the comparison, because the stored text went through the same conversion;
    // comparing the raw text could miss that nothing changed.
    text = shownTextOf(std::move(text));
    if (text == m_text)
        return;
    m_text = std::move(text);
    refresh();
}

void Button::setIcon(std::string themeIcon)
{
    m_iconName = std::move(themeIcon);
    // Cleared so that the theme icon takes the place of an earlier resource; with an empty name
    // too, hasIcon() turns false.
    m_iconResource = nullptr;
    refresh();
}

void Button::setIconResource(ResourcePtr icon)
{
    m_iconResource = std::move(icon);
    refresh();
}

void Button::setImportance(Importance i)
{
    if (i == m_importance)
        return;
    m_importance = i;
    refresh();
}

void Button::setAlignment(TextAlign a)
{
    m_alignment = a;
    refresh();
}

// Pointer, keyboard and direct calls all come through here, so the disabled check covers them
// together. Without a handler nothing happens.
void Button::tap()
{
    if (disabled())
        return;
    // A copy: the handler may replace itself.
    if (auto fn = m_handler)
        fn();
}

bool Button::acceptsKey(const KeyEvent& e) const { return e.name == "Space" || e.name == "Return" || e.name == "Enter"; }

void Button::onTypedKey(const KeyEvent& e)
{
    // The key is tested again here, so a key the button does not accept has no effect even if it
    // is delivered.
    if (acceptsKey(e))
        tap();
}

std::unique_ptr<WidgetRenderer> Button::createRenderer() { return std::make_unique<ButtonRenderer>(*this); }

} // namespace toolkit
