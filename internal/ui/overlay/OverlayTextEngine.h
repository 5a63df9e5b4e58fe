#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayCache.h"
#include "internal/ui/overlay/OverlayFonts.h"
#include "internal/ui/overlay/OverlayImage.h"
#include "internal/ui/overlay/OverlayShaping.h"
#include "internal/ui/overlay/OverlayText.h"
#include "internal/ui/overlay/OverlayTextStyle.h"
#include "toolkit/text/FontSystem.h"

namespace ui {

class OverlayTextEngine;

// The font map handed to the segmenter: picks the face for one character.
struct OverlayFallbackFontMap {
    OverlayTextEngine& engine;
    ShapeFacePtr primary;
    bool withFallback = true;
    ShapeFacePtr ResolveFace(char32_t c) const;
};

// The text engine of the subtitle windows: measuring, wrapping, line metrics
// from the real ink of the font, and one rendered layer (text or shadow) of a
// line. Its faces and glyph bitmaps live in the application's font system
// (shared with the toolkit's painter); its own caches, fallback slots and
// broken-font marks are members. The application builds one; tests build
// their own. Safe from any thread.
class OverlayTextEngine {
public:
    OverlayTextEngine(toolkit::FontSystem& fonts, FontFolderRoots roots, core::Clock& clock);
    ~OverlayTextEngine();
    OverlayTextEngine(const OverlayTextEngine&) = delete;
    OverlayTextEngine& operator=(const OverlayTextEngine&) = delete;

    toolkit::FontSystem& fonts() const { return m_fonts; }
    const FontFolderRoots& folderRoots() const { return m_roots; }
    // The theme whose fonts a style without a font path uses.
    void setAppFontTheme(std::shared_ptr<AppFontTheme> theme);
    std::shared_ptr<AppFontTheme> appFontTheme() const { return m_theme.load(); }
    // The toolkit's measurement, used when no font can be shaped; without one
    // a size-based estimate stands in.
    void setToolkitMeasure(OverlayToolkitMeasure measure);

    OverlaySize measureText(std::string_view text, const OverlayTextStyle& style);
    std::vector<std::string> wrapText(std::string_view text, float maxWidth, const OverlayTextStyle& style);
    float lineHeight(const OverlayTextStyle& style);
    float topInsetFor(const OverlayTextStyle& style);
    RGBAImagePtr renderLine(std::string_view text, bool shadow, float width, float height,
        const OverlayTextStyle& style);
    // renderLine, painted from a layer it rendered before (`basis`, same
    // style, kind and height): the columns left of every glyph that differs
    // from the basis's are copied from it, only the rest is drawn.
    RenderedLineLayer renderLineFrom(std::string_view text, bool shadow, float width, float height,
        const OverlayTextStyle& style, const RGBAImagePtr& basis);
    // The glyphs of one layer of a line where renderLine draws them (origin
    // at the image's top-left corner), for drawing from the toolkit's glyph
    // atlas instead of into an image. Empty when no font can be shaped.
    std::vector<toolkit::PlacedGlyph> placeLine(std::string_view text, bool shadow, const OverlayTextStyle& style);
    OverlayInkExtentsValue inkExtents(const OverlayTextStyle& style);
    OverlayInkExtentsValue measureInkExtents(const OverlayTextStyle& style);
    // Empties every text cache (the theme's fonts changed).
    void clearCaches();
    OverlayCacheSizes cacheSizes() const;

    // Fonts.
    FontResourcePtr fontResource(const OverlayTextStyle& style);
    core::Result<ParsedFontPtr> parsedFont(const FontResourcePtr& res);
    core::Result<ShapeFacePtr> parseShapeFace(const FontResourcePtr& res);
    core::Result<ShapeFacePtr> shapeFont(const OverlayTextStyle& style);
    core::Result<HintedFacePtr> fontFace(const OverlayTextStyle& style);
    // The shaping face of fallback slot 0..9 (Chinese, Korean, Japanese, CJK,
    // Latin, Thai, Arabic, Devanagari, Myanmar, Khmer), loaded once on first use.
    ShapeFacePtr fallbackFace(int slot);
    // Switches a font path off for 3 seconds after a fault inside the font code.
    void markBrokenFont(std::string_view fault, const OverlayTextStyle& style);

    // Shaping: runs of one direction, script and face (the face per character
    // from OverlayFallbackFontMap), each shaped at the text size truncated to
    // whole pixels; the line bounds are the primary face's.
    core::Result<OverlayShapedLine> shapeLineBounds(std::string_view text, bool withFallback,
        const OverlayTextStyle& style);
    core::Result<ShapedLinePx> shapeLine(std::string_view text, const OverlayTextStyle& style);
    OverlayShapeMetrics shapeMetrics(std::string_view text, const OverlayTextStyle& style);
    // Draws the runs left to right in visual order from x on the baseline y.
    void drawRuns(const OverlayShapedLine& line, RGBAImage& image, int x, int baselineY, RGBA color);
    void drawRuns(const OverlayShapedLine& line, AlphaMask& mask, int x, int baselineY);
    // Draws a text with a hinted face, character by character, without shaping.
    void drawPlain(const HintedFace& face, std::string_view text, RGBAImage& image, int x, int baselineY, RGBA color);

private:
    // What a rendered layer was drawn from, kept for the next rendering of
    // the same line typed further.
    struct LayerGlyphs {
        std::weak_ptr<const RGBAImage> image;
        const RGBAImage* raw = nullptr;
        std::string key; // style, kind, height
        std::vector<toolkit::PlacedGlyph> glyphs;
        std::vector<int> inkLeft; // per glyph; INT_MAX without ink
    };
    static constexpr std::size_t kKeptLayerGlyphs = 128;
    // The columns of `basis` to keep under `glyphs`, copied into `img`.
    int keepFromBasis(const RGBAImagePtr& basis, const std::string& key, const std::vector<toolkit::PlacedGlyph>& glyphs,
        const std::vector<int>& inkLeft, RGBAImage& img);
    std::vector<int> inkLefts(const std::vector<toolkit::PlacedGlyph>& glyphs);
    void drawGlyphsFrom(const std::vector<toolkit::PlacedGlyph>& glyphs, RGBAImage& image, RGBA color, int fromColumn);
    template<class Target>
    void drawRunsInto(const OverlayShapedLine& line, Target& target, int x, int baselineY, RGBA color);
    OverlaySize toolkitMeasure(std::string_view text, float size, const TextStyle& ts);
    // A font file read once per path and kept while the engine lives (a file
    // deleted later stays usable).
    FontResourcePtr resourceAt(const std::string& path);
    // Clears the caches when the theme's fonts changed since the last call.
    void noteThemeFonts();
    // The cache keys of a (normalised) style: the full one and the ink
    // extents' one, formatted once per style and kept, since every
    // measurement and every rendered line is looked up by them.
    struct StyleKeys {
        std::string full, ink;
    };
    StyleKeys styleKeys(const OverlayTextStyle& style);

    toolkit::FontSystem& m_fonts;
    const FontFolderRoots m_roots;
    core::Clock& m_clock;
    std::atomic<std::shared_ptr<AppFontTheme>> m_theme;
    std::atomic<std::uint64_t> m_themeGeneration { 0 };

    // One lock around segmentation and shaping (a single shaper at a time).
    std::recursive_mutex m_shapeMu;

    OverlayConcurrentMap<FontResourcePtr> m_resources;
    OverlayConcurrentMap<ShapeFacePtr> m_shapeFaces;
    OverlayConcurrentMap<HintedFacePtr> m_hintedFaces;
    OverlayConcurrentMap<core::TimePoint> m_brokenFonts;
    struct FallbackSlot {
        std::mutex mu;
        bool loaded = false;
        ShapeFacePtr face;
    };
    std::array<FallbackSlot, overlayFallbackSlotCount> m_slots;

    std::mutex m_measureHookMu;
    OverlayToolkitMeasure m_toolkitMeasure;

    OverlayBoundedCache<RGBAImagePtr> m_lineImages { 512 };
    std::mutex m_layerGlyphsMu;
    std::deque<LayerGlyphs> m_layerGlyphs; // newest last
    OverlayBoundedCache<std::vector<std::string>> m_wraps { 256 };
    OverlayBoundedCache<float> m_lineHeights { 64 };
    OverlayBoundedCache<OverlaySize> m_measures { 4096 };
    OverlayConcurrentMap<OverlayInkExtentsValue> m_inks;
    std::mutex m_styleKeysMu;
    std::vector<std::pair<OverlayTextStyle, StyleKeys>> m_styleKeys;
};

} // namespace ui
