#include "internal/ui/stream/StreamTextEngine.h"

#include "internal/ui/overlay/OverlayText.h"

namespace ui {

float OverlayStreamTextEngine::measure(std::string_view text, const OverlayTextStyle& style) const
{
    return overlayMeasureText(text, style).width;
}

std::vector<std::string> OverlayStreamTextEngine::wrap(std::string_view text, float maxWidth,
    const OverlayTextStyle& style) const
{
    return wrapOverlayText(text, maxWidth, style);
}

float OverlayStreamTextEngine::lineHeight(const OverlayTextStyle& style) const
{
    return overlayTextLineHeight(style);
}

RGBAImagePtr OverlayStreamTextEngine::renderLine(std::string_view text, bool shadow, float width, float height,
    const OverlayTextStyle& style) const
{
    return renderOverlayTextLine(text, shadow, width, height, style);
}

} // namespace ui
