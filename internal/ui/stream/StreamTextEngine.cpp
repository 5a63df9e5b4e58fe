/*
 * Forwards the streaming display's measuring, wrapping and painting calls to the overlay text
 * engine, which is held by reference and so must outlive this adapter.
 */
#include "internal/ui/stream/StreamTextEngine.h"

#include "internal/ui/overlay/OverlayTextEngine.h"

namespace ui {

float OverlayStreamTextEngine::measure(std::string_view text, const OverlayTextStyle& style) const
{
    return m_engine.measureText(text, style).width;
}

std::vector<std::string> OverlayStreamTextEngine::wrap(std::string_view text, float maxWidth,
    const OverlayTextStyle& style) const
{
    return m_engine.wrapText(text, maxWidth, style);
}

float OverlayStreamTextEngine::lineHeight(const OverlayTextStyle& style) const
{
    return m_engine.lineHeight(style);
}

RGBAImagePtr OverlayStreamTextEngine::renderLine(std::string_view text, bool shadow, float width, float height,
    const OverlayTextStyle& style) const
{
    return m_engine.renderLine(text, shadow, width, height, style);
}

RenderedLineLayer OverlayStreamTextEngine::renderLineFrom(std::string_view text, bool shadow, float width,
    float height, const OverlayTextStyle& style, const RGBAImagePtr& basis) const
{
    // Hands `basis` on so that the engine can report kept columns; the inherited default ignores
    // it and reports 0.
    return m_engine.renderLineFrom(text, shadow, width, height, style, basis);
}

} // namespace ui
