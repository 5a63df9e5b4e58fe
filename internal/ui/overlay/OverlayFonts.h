#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "internal/ui/overlay/FontResource.h"
#include "toolkit/text/Face.h"

typedef struct hb_font_t hb_font_t;

namespace ui {

// The overlay's fonts are the toolkit's parsed fonts (one face and glyph
// layer for both), opened with the overlay's options: the collection face the
// resource names and the wght axis at 700 on every face that has one.
using ParsedFontPtr = std::shared_ptr<toolkit::ParsedFont>;
inline constexpr float overlayFontWeight = 700;

// A shaping face: a parsed font as the segmenter and shaper use it. Its
// HarfBuzz fonts are immutable and shared, so it needs no lock.
class ShapeFace {
public:
    ShapeFace(FontResourcePtr res, ParsedFontPtr font)
        : m_res(std::move(res))
        , m_font(std::move(font))
    {
    }
    bool hasGlyph(char32_t c) const { return m_font->hasGlyph(c); }
    // The font at a whole pixel size (scale and pixels per em).
    hb_font_t* fontForSize(int px) const { return m_font->sizedFont(px * 64, px); }
    toolkit::ParsedFont& parsed() const { return *m_font; }
    const std::string& name() const { return m_res->name; }

private:
    FontResourcePtr m_res; // owns the bytes the font reads
    ParsedFontPtr m_font;
};
using ShapeFacePtr = std::shared_ptr<ShapeFace>;

// A hinted face: a parsed font at a size (72 dpi, full hinting), used when
// shaping fails.
struct HintedFace {
    FontResourcePtr res;
    ParsedFontPtr font;
    float size = 0;
    // String advance in pixels (rounded up), line height and ascent.
    int measureAdvance(std::string_view text) const;
    int lineHeight() const;
    int ascent() const;
};
using HintedFacePtr = std::shared_ptr<const HintedFace>;

inline constexpr int overlayFallbackSlotCount = 10;

inline const core::Error ErrFontResourceNil { "font resource is nil" };

} // namespace ui
