/*
 * Colours, measures and places one choice row's highlight, icon and caption; minSize and layout
 * measure the caption last stored by style, so a new caption has to go through style first.
 */
#include "toolkit/widget/ChoiceRow.h"

#include "toolkit/text/TextLayout.h"

namespace toolkit {

void ChoiceRow::style(const Theme& theme, const std::string& iconName, const std::string& caption, bool on,
    bool disabled, bool hovered, bool focused)
{
    icon->name = iconName;
    icon->color = disabled ? theme.color(colors::Disabled) : on ? theme.color(colors::Primary) : theme.color(colors::Foreground);
    text->text = caption;
    text->color = disabled ? theme.color(colors::Disabled) : theme.color(colors::Foreground);
    // Focus wins over hover and shows even on a disabled row; hover does not.
    highlight->fillColor = focused ? theme.color(colors::Focus) : hovered && !disabled ? theme.color(colors::Hover) : Color {};
    highlight->cornerRadius = theme.size(sizes::SelectionRadius);
}

Size ChoiceRow::minSize() const
{
    auto theme = currentTheme();
    float pad = theme->size(sizes::InnerPadding);
    float is = theme->size(sizes::InlineIcon);
    float tw = text->text.empty() ? 0 : textWidth(text->text, text->effectiveSize(), text->style) + pad / 2;
    float h = std::max(is, lineHeight(text->effectiveSize(), text->style));
    return { pad / 2 + is + tw + pad / 2, h + pad };
}

void ChoiceRow::layout(Position at, Size size)
{
    auto theme = currentTheme();
    float pad = theme->size(sizes::InnerPadding);
    float is = theme->size(sizes::InlineIcon);
    highlight->move(at);
    highlight->resize(size);
    icon->move({ at.x + pad / 2, at.y + (size.height - is) / 2 });
    icon->resize({ is, is });
    float lh = lineHeight(text->effectiveSize(), text->style);
    text->move({ at.x + pad / 2 + is + pad / 2, at.y + (size.height - lh) / 2 });
    // Half a pad left of the icon, after it and at the right edge makes 1.5 pads: width 100, icon
    // 20 and pad 8 leave 68. A row too narrow gets 0, not a negative width.
    text->resize({ std::max(0.f, size.width - is - pad * 1.5f), lh });
}

} // namespace toolkit
