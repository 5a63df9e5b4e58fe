#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/core/TaskRunner.h"
#include "toolkit/Geometry.h"
#include "toolkit/Resource.h"
#include "toolkit/text/Face.h"
#include "toolkit/text/FontFiles.h"
#include "toolkit/text/GlyphCache.h"
#include "toolkit/text/TextPainter.h"
#include "toolkit/text/TextStyle.h"

namespace toolkit {

struct TextSize {
    Size size;
    float baseline = 0;
};

// Everything the text painters keep about fonts: parsed faces, rasterised
// glyphs, the per-style face lists, the fallback fonts and the shaped texts
// measured so far. The application owns one and hands it to whatever draws
// text (the toolkit's painter, the subtitle overlay); a test builds its own.
// Safe from any thread.
class FontSystem {
public:
    FontSystem();
    ~FontSystem();
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    // The font files every part of the application reads its fonts from.
    FontFiles& files() { return *m_files; }
    // For holders that may outlive this font system (themes kept by tasks).
    std::shared_ptr<FontFiles> sharedFiles() const { return m_files; }

    // A font parsed once per `key` and options, shared from then on; a
    // failure is not remembered, so the next use tries again.
    core::Result<std::shared_ptr<ParsedFont>> parsedFont(
        const std::string& key, const ResourcePtr& res, const FaceOptions& options = {});
    // A face on the font keyed by name and byte length; null for a null
    // resource or a font that does not parse (logged as "font load error").
    FacePtr loadMeasureFont(const ResourcePtr& res);

    // The bitmap of a glyph, rasterised once per font, glyph, size and
    // hinting. The cache drops everything when it passes its glyph limit.
    std::shared_ptr<const GlyphBitmap> glyphBitmap(ParsedFont& font, unsigned glyph, int px, bool hinted = false);
    static constexpr size_t kGlyphLimit = 16384;
    // Rasterises the (unhinted) glyphs the cache lacks before a line draws
    // them one by one, on several threads when enough are new to pay for
    // it: FreeType takes about 25 us for one 48 px ideograph, so a line of
    // new ones would otherwise cost a millisecond on the drawing thread.
    void prepareGlyphs(std::span<const PlacedGlyph> glyphs);
    static constexpr size_t kParallelFrom = 8;
    // How long a helper waits, spinning, for the next line after its last
    // one: lines drawn back to back (many windows changing in one frame)
    // find it running instead of waking it.
    static constexpr std::chrono::microseconds kHelperWarm { 1000 };
    // Glyphs rasterised into the cache (a glyph two threads raced for counts
    // once).
    uint64_t glyphRasterCount() const { return m_rasterCount.load(std::memory_order_relaxed); }
    size_t glyphCount() const;

    // Fonts consulted (after a style's own fonts) for characters those lack.
    void setFallbackFonts(std::vector<ResourcePtr> fonts);
    std::vector<ResourcePtr> fallbackFonts() const;
    // One face per parsable fallback font, in list order, each parsed once.
    FaceList fallbackFaces();

    // The style's face list: the theme's font (or the built-in one when the
    // theme's cannot be parsed), the built-in font, the fallback faces, the
    // built-in colour emoji font. The first entry is the primary face.
    FaceList faceListForStyle(const TextStyle& style);
    // The text shaped with the style's face list, cached with its measured
    // size, so measuring and drawing a line shape it once.
    ShapedTextPtr shapedTextFor(std::string_view text, float size, const TextStyle& style);
    TextSize renderedTextSize(std::string_view text, float size, const TextStyle& style);
    // Forgets face lists and shaped texts (the theme changed); parsed fonts
    // and glyphs stay.
    void clearStyles();
    // Incremented by every clearStyles, so texture caches keyed on text can
    // tell that the same text now draws differently.
    uint64_t generation() const { return m_generation.load(); }

private:
    struct MetricsKey {
        std::string text;
        float size;
        TextStyle style;
        bool operator==(const MetricsKey&) const = default;
    };
    struct MetricsHash {
        size_t operator()(const MetricsKey& k) const;
    };
    struct StyleHash {
        size_t operator()(const TextStyle& s) const { return hashStyle(s); }
    };
    struct ParsedKey {
        std::string key;
        FaceOptions options;
        bool operator==(const ParsedKey&) const = default;
    };
    struct ParsedHash {
        size_t operator()(const ParsedKey& k) const;
    };
    FaceList buildFaceList(const TextStyle& style);
    struct RasterJob;
    size_t rasterise(RasterJob& job); // how many glyphs this thread took
    // A helper's task: takes every line's job published while it is warm,
    // and ends when none came for kHelperWarm.
    void helpRasterise(std::stop_token stop);

    std::shared_ptr<FontFiles> m_files = std::make_shared<FontFiles>();
    FtLibraryPtr m_ft;

    mutable std::shared_mutex m_parsedMu;
    std::unordered_map<ParsedKey, std::shared_ptr<ParsedFont>, ParsedHash> m_parsed;

    mutable std::shared_mutex m_glyphMu;
    std::unordered_map<GlyphKey, std::shared_ptr<const GlyphBitmap>, GlyphKeyHash> m_glyphs;
    std::atomic<uint64_t> m_rasterCount { 0 };
    GlyphStore m_glyphStore;
    std::unique_ptr<core::TaskRunner> m_rasterWorkers; // none on a single core
    std::mutex m_jobMu;
    std::shared_ptr<RasterJob> m_job; // the line being rasterised ahead, if any
    std::atomic<uint64_t> m_jobSeq { 0 }; // counts jobs published
    std::atomic<size_t> m_warmHelpers { 0 }; // helper tasks posted and not ended
    std::unique_ptr<core::TaskRunner> m_storeWorker; // makes the glyph store's spare block

    mutable std::shared_mutex m_fallbackMu;
    std::vector<ResourcePtr> m_fallback;
    std::unordered_map<std::string, FacePtr> m_fallbackFaces;

    std::mutex m_styleMu;
    std::unordered_map<TextStyle, FaceList, StyleHash> m_faces;
    std::unordered_map<MetricsKey, ShapedTextPtr, MetricsHash> m_shaped;
    std::atomic<uint64_t> m_generation { 1 };
};

// The font system of the calling thread's UiContext.
FontSystem& activeFonts();

} // namespace toolkit
