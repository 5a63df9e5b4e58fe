#pragma once

#include "toolkit/image/RgbaImage.h"
#include "toolkit/text/Face.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace toolkit {

// A rasterised glyph: its bitmap and where it sits from the pen position
// (left bearing, rows above the baseline).
struct GlyphBitmap {
    int width = 0, height = 0, left = 0, top = 0;
    bool color = false;
    std::span<const uint8_t> data; // coverage (1 byte) or premultiplied RGBA (4 bytes)
    std::shared_ptr<const void> storage; // keeps `data` alive
};

// Pixel storage for glyph bitmaps, carved from large blocks whose pages are
// mapped in one go. A glyph seen for the first time otherwise costs a heap
// allocation and a page fault per few glyphs, which together weighed as much
// as rasterising the glyph. A block is returned to the system when the last
// bitmap carved from it is dropped. Safe from any thread.
class GlyphStore {
public:
    static constexpr size_t kBlockBytes = size_t(512) << 10;
    struct Piece {
        uint8_t* bytes = nullptr;
        std::shared_ptr<const void> owner;
    };
    // `n` bytes, zeroed; larger requests get a block of their own.
    Piece allocate(size_t n);

    // On a virtual machine the first write to a page can cost tens of
    // microseconds however it was mapped (7-50 us measured on ours, against
    // 0.05 us for a later write): as much as rasterising a glyph. So the
    // block after the current one is mapped and written ahead, off the
    // drawing thread. True once after each block is started while no spare
    // is ready; the caller then has makeSpare() run on another thread.
    bool claimSpare();
    void makeSpare();
    // Blocks started from a spare made ahead.
    size_t sparesUsed() const;

private:
    struct Block;
    mutable std::mutex m_mu;
    std::shared_ptr<Block> m_block;
    size_t m_used = 0;
    std::shared_ptr<Block> m_spare;
    bool m_spareWanted = false;
    size_t m_sparesUsed = 0;
};

// A glyph of one parsed font at one pixel size: what bitmaps and atlas slots
// are keyed by. A hinted glyph is grid-fitted at that size (72 dpi).
struct GlyphKey {
    const ParsedFont* font;
    unsigned glyph;
    int px;
    bool hinted = false;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const
    {
        return std::hash<const void*> {}(k.font) ^ (size_t(k.glyph) * 0x9E3779B97F4A7C15ull) ^ (size_t(k.px) << 40)
            ^ size_t(k.hinted);
    }
};

// Rasterises a glyph without caching (the font system caches), its pixels in
// `store` when given; a glyph that cannot be loaded gives an empty bitmap.
std::shared_ptr<const GlyphBitmap> rasteriseGlyph(
    ParsedFont& font, unsigned glyph, int px, bool hinted, GlyphStore* store = nullptr);

// The bitmap of a glyph of `font` at pixel size `px` from the active font
// system's cache.
std::shared_ptr<const GlyphBitmap> glyphBitmap(ParsedFont& font, unsigned glyph, int px);

// Draws one glyph of `font` at pixel size `px` with its origin at (x, y) of
// the premultiplied image, blending "over" what is there. Outline glyphs are
// tinted with `color`; colour bitmap glyphs (emoji) keep their own colours,
// scaled from the nearest strike. Bitmaps are cached per font, glyph and size.
void blitGlyph(RgbaImage& dst, ParsedFont& font, unsigned glyph, int px, int x, int y, Color color);

} // namespace toolkit
