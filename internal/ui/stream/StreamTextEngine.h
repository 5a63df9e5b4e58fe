#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/overlay/OverlayImage.h"
#include "internal/ui/overlay/OverlayTextStyle.h"

namespace ui {

// What the streaming display needs from a text engine: measuring, wrapping a
// plain text, the line height and one painted layer of a line. The overlay
// engine serves production; tests may give a predictable one.
class StreamTextEngine {
public:
    virtual ~StreamTextEngine() = default;
    virtual float measure(std::string_view text, const OverlayTextStyle& style) const = 0;
    virtual std::vector<std::string> wrap(std::string_view text, float maxWidth, const OverlayTextStyle& style) const = 0;
    virtual float lineHeight(const OverlayTextStyle& style) const = 0;
    // One layer (the text or its shadow) of a line, straight alpha.
    virtual RGBAImagePtr renderLine(std::string_view text, bool shadow, float width, float height,
        const OverlayTextStyle& style) const = 0;
    // The same layer, painted from `basis` (the layer this engine rendered
    // for the same place before) where the engine can tell which columns
    // stay; keptColumns says how many from the left equal the basis's.
    virtual RenderedLineLayer renderLineFrom(std::string_view text, bool shadow, float width, float height,
        const OverlayTextStyle& style, const RGBAImagePtr& basis) const
    {
        (void)basis;
        return { renderLine(text, shadow, width, height, style), 0 };
    }
};

class OverlayTextEngine;

// The subtitle windows' overlay text engine, seen through this interface.
class OverlayStreamTextEngine final : public StreamTextEngine {
public:
    explicit OverlayStreamTextEngine(OverlayTextEngine& engine)
        : m_engine(engine)
    {
    }
    float measure(std::string_view text, const OverlayTextStyle& style) const override;
    std::vector<std::string> wrap(std::string_view text, float maxWidth, const OverlayTextStyle& style) const override;
    float lineHeight(const OverlayTextStyle& style) const override;
    RGBAImagePtr renderLine(std::string_view text, bool shadow, float width, float height,
        const OverlayTextStyle& style) const override;
    RenderedLineLayer renderLineFrom(std::string_view text, bool shadow, float width, float height,
        const OverlayTextStyle& style, const RGBAImagePtr& basis) const override;

private:
    OverlayTextEngine& m_engine;
};

} // namespace ui
