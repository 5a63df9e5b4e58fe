#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "toolkit/text/Face.h"
#include "toolkit/text/GlyphCache.h"

namespace toolkit {

// Glyph bitmaps packed into a few shared RGBA textures (pages), so a text is
// drawn as one batch of textured quads and a changed line uploads only the
// glyphs no earlier line used. Coverage glyphs are stored as premultiplied
// white and tinted by the vertex colour; colour glyphs keep their colours.
// The pages are capped: when they are full the atlas starts over, and what
// is drawn next uploads its glyphs again. Main thread only (prepare() aside),
// with a GL context of the shared group current.
class GlyphAtlas {
public:
    static constexpr int kPageSize = 1024;
    static constexpr int kMaxPages = 4;

    struct Slot {
        int page = -1;
        int x = 0, y = 0, width = 0, height = 0;
        int left = 0, top = 0; // from the pen position; top is rows above the baseline
        bool color = false;
    };

    GlyphAtlas() = default;
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // The slot of a glyph, rasterised and placed on first use. An empty
    // glyph (a space) has width 0 and no page. New glyphs reach their page
    // at the next flush(), which must come before drawing with it.
    const Slot& slot(ParsedFont& font, unsigned glyph, int px);
    // Uploads the glyphs placed since the last flush: one upload per shelf
    // they share, not one per glyph (on a software renderer each upload to a
    // texture in use costs a synchronisation).
    void flush();
    bool contains(const ParsedFont& font, unsigned glyph, int px) const
    {
        return m_slots.contains(GlyphKey { &font, glyph, px });
    }
    unsigned pageTexture(int page) const { return m_pages[size_t(page)].texture; }
    // Incremented whenever the atlas starts over: slots taken before are void.
    uint64_t generation() const { return m_generation; }

    // Makes the first page now, while nothing else draws: a software
    // renderer zeroes its 4 MB when it is made, which the first paint would
    // otherwise wait for. The one call that may run off the UI thread, with
    // a context of the group current and the UI thread not yet painting.
    void prepare();

    size_t pageCount() const { return m_pages.size(); }
    size_t bytes() const { return m_pages.size() * size_t(kPageSize) * kPageSize * 4; }
    size_t glyphCount() const { return m_slots.size(); }
    uint64_t uploadedBytes() const { return m_uploaded; }
    uint64_t uploadCalls() const { return m_uploadCalls; }
    void clear();

private:
    struct Page {
        unsigned texture = 0;
        int shelfY = 0, shelfH = 0, cursorX = 0;
    };
    bool place(int w, int h, Slot& s);
    void addPage();
    void reset();

    struct Pending {
        Slot slot;
        std::shared_ptr<const GlyphBitmap> bitmap;
    };
    std::vector<Pending> m_pending;

    std::vector<Page> m_pages;
    std::unordered_map<GlyphKey, Slot, GlyphKeyHash> m_slots;
    uint64_t m_generation = 0;
    uint64_t m_uploaded = 0;
    uint64_t m_uploadCalls = 0;
    std::vector<uint8_t> m_scratch;
};

} // namespace toolkit
