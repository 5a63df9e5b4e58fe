#include "internal/ui/stream/StreamTextEngine.h"

#include "internal/ui/OverlayText.h"

namespace ui {

float OverlayStreamTextEngine::measure(std::string_view text, const overlayTextStyle& style) const
{
    return overlayMeasureText(text, style).width;
}

std::vector<std::string> OverlayStreamTextEngine::wrap(std::string_view text, float maxWidth,
    const overlayTextStyle& style) const
{
    return wrapOverlayText(text, maxWidth, style);
}

float OverlayStreamTextEngine::lineHeight(const overlayTextStyle& style) const
{
    return overlayTextLineHeight(style);
}

RGBAImagePtr OverlayStreamTextEngine::renderLine(std::string_view text, bool shadow, float width, float height,
    const overlayTextStyle& style) const
{
    return renderOverlayTextLine(text, shadow, width, height, style);
}

} // namespace ui
