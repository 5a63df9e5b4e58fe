/*
 * Cleans text for display, measures text and icons for layout, and leaves their drawing to the
 * painter.
 */
#include "toolkit/Text.h"

#include "internal/core/Utf8.h"

#include "toolkit/Theme.h"
#include "toolkit/gl/Painter.h"
#include "toolkit/text/FontCache.h"

namespace toolkit {

std::string shownTextOf(std::string text)
{
    if (core::utf8::valid(text))
        return text;
    return core::utf8::toValid(text);
}

float Text::effectiveSize() const { return textSize > 0 ? textSize : currentTheme()->size(sizes::Text); }

Size Text::minSize() const
{
    // A space stands in for empty text, so an empty line keeps its height while taking no width.
    if (text.empty())
        return { 0, renderedTextSize(" ", effectiveSize(), style).size.height };
    return renderedTextSize(text, effectiveSize(), style).size;
}

void Text::draw(Painter& p, Position origin) { p.drawText(*this, origin); }

Size Icon::minSize() const
{
    Size m = CanvasObject::minSize();
    // One positive side is enough to keep an explicit minimum; the theme's square size applies
    // only when neither is set.
    if (m.width > 0 || m.height > 0)
        return m;
    float s = currentTheme()->size(sizes::InlineIcon);
    return { s, s };
}

void Icon::draw(Painter& p, Position origin) { p.drawIcon(*this, origin); }

} // namespace toolkit
