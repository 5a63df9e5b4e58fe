#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/ui/overlay/FontResource.h"
#include "internal/ui/overlay/OverlayTextStyle.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;

namespace ui {

// The one lock of the overlay font layer. FreeType faces and the shaper are
// not safe for concurrent use, so segmentation, shaping, face set-up and
// glyph rasterising all run under it.
std::recursive_mutex& overlayFontMutex();

// A font resource parsed by FreeType (the face the resource names, asked for
// bold weight when the font has a wght axis).
class ParsedFont {
public:
    ~ParsedFont();
    ParsedFont(const ParsedFont&) = delete;
    ParsedFont& operator=(const ParsedFont&) = delete;

    FT_Face face() const { return m_face; }
    const FontResourcePtr& resource() const { return m_resource; }
    // Whether the font has a wght axis (set to 700).
    bool variable() const { return m_variable; }

    // Call with overlayFontMutex held.
    static core::Result<std::shared_ptr<ParsedFont>> parse(const FontResourcePtr& res);

private:
    ParsedFont() = default;
    FontResourcePtr m_resource;
    FT_Face m_face = nullptr;
    bool m_variable = false;
};
using ParsedFontPtr = std::shared_ptr<ParsedFont>;

// A shaping face: the parsed font plus its HarfBuzz face, with one scaled
// HarfBuzz font per pixel size. Every use other than hasGlyph needs
// overlayFontMutex.
class ShapeFace {
public:
    ~ShapeFace();
    ShapeFace(const ShapeFace&) = delete;
    ShapeFace& operator=(const ShapeFace&) = delete;

    static core::Result<std::shared_ptr<ShapeFace>> create(const FontResourcePtr& res);

    bool hasGlyph(char32_t c) const;
    hb_font_t* fontForSize(int px);
    const ParsedFontPtr& parsed() const { return m_parsed; }
    const std::string& name() const { return m_parsed->resource()->name; }

private:
    ShapeFace() = default;
    ParsedFontPtr m_parsed;
    hb_face_t* m_hbFace = nullptr;
    hb_font_t* m_probe = nullptr;
    int m_sizedPx = 0;
    hb_font_t* m_sized = nullptr;
};
using ShapeFacePtr = std::shared_ptr<ShapeFace>;

// A hinted face: a parsed font at a size (72 dpi, full hinting), used when
// shaping fails.
struct HintedFace {
    ParsedFontPtr font;
    float size = 0;
    // String advance in pixels (rounded up), line height and ascent.
    int measureAdvance(std::string_view text) const;
    int lineHeight() const;
    int ascent() const;
};
using HintedFacePtr = std::shared_ptr<const HintedFace>;

FontResourcePtr overlayFontResource(const OverlayTextStyle& style);
core::Result<ShapeFacePtr> overlayParseShapeFace(const FontResourcePtr& res);
core::Result<ParsedFontPtr> overlayParsedFont(const FontResourcePtr& res);
core::Result<ShapeFacePtr> overlayShapeFont(const OverlayTextStyle& style);
core::Result<HintedFacePtr> overlayFontFace(const OverlayTextStyle& style);

// The shaping face of fallback slot 0..9 (Chinese, Korean, Japanese, CJK,
// Latin, Thai, Arabic, Devanagari, Myanmar, Khmer), loaded once on first use.
ShapeFacePtr overlayFallbackFace(int slot);
inline constexpr int overlayFallbackSlotCount = 10;

// The font map handed to the segmenter: picks the face for one character.
struct OverlayFallbackFontMap {
    ShapeFacePtr primary;
    bool withFallback = true;
    ShapeFacePtr ResolveFace(char32_t c) const;
};

// Switches a font path off for 3 seconds after a fault inside the font code.
void overlayMarkBrokenFont(std::string_view fault, const OverlayTextStyle& style);
// The clock of the broken-font marks (tests use a ManualClock); nullptr: steady.
void setOverlayFontClock(core::Clock* clock);
// Forgets the fallback slots, so tests can change the font folders.
void resetOverlayFallbackSlotsForTest();

inline const core::Error ErrFontResourceNil { "font resource is nil" };

} // namespace ui
