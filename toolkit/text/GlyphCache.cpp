/*
 * Renders single glyphs with FreeType into bitmaps and blends them into premultiplied RGBA images.
 * rasteriseGlyph leases a face from the font, loads the glyph and copies its pixels into room
 * taken from a GlyphStore, or from the heap without one; the bitmap then shares ownership of that
 * memory. blitGlyph gets its bitmaps through the active font system. Threads using one store share
 * its current block under a mutex, and the block after it is prepared by makeSpare once claimSpare
 * has answered true.
 */
#include "toolkit/text/GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <new>

#include "toolkit/text/FontSystem.h"
#include "toolkit/text/TextPainter.h"

namespace toolkit {

namespace {

// Colour emoji fonts carry bitmaps at fixed strikes; pick the smallest strike
// not below the wanted size, else the largest.
int pickStrike(FT_Face ft, int px)
{
    // y_ppem is 26.6 fixed point, hence the shifts. With strikes 32, 64 and 128, a px of 40 moves
    // from 32 to 64 and stays there, while 200 climbs to 128. The index is valid only if the face
    // has a strike, which rasteriseGlyph checks first.
    int best = 0;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
        int s = int(ft->available_sizes[i].y_ppem >> 6);
        int b = int(ft->available_sizes[best].y_ppem >> 6);
        if ((s >= px && (b < px || s < b)) || (b < px && s > b))
            best = i;
    }
    return best;
}

} // namespace

struct GlyphStore::Block {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // `touch`: every page written once now (see claimSpare).
    explicit Block(size_t n, bool touch = false)
        : size(n)
    {
        // Anonymous pages come zeroed; populating them here takes the faults
        // in one call instead of one trap per page as glyphs are written.
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (touch ? 0 : MAP_POPULATE), -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        bytes = static_cast<uint8_t*>(p);
        // Volatile keeps the compiler from dropping writes of zero to memory that is already zero.
        if (touch)
            for (size_t i = 0; i < n; i += 4096)
                static_cast<volatile uint8_t*>(p)[i] = 0;
    }
    ~Block() { munmap(bytes, size); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

GlyphStore::Piece GlyphStore::allocate(size_t n)
{
    // Rounds up to 16 bytes: 0 and 1 become 16, 17 becomes 32, so offsets within a block stay
    // 16-byte aligned.
    n = (std::max<size_t>(n, 1) + 15) & ~size_t(15);
    // Above 64 KiB a request bypasses the shared block, so less than 64 KiB is left unused at the
    // end of a block that gets replaced.
    if (n > kBlockBytes / 8) {
        auto own = std::make_shared<Block>(n);
        return { own->bytes, own };
    }
    std::lock_guard lk(m_mu);
    if (!m_block || m_used + n > m_block->size) {
        if (m_spare) {
            m_block = std::move(m_spare);
            ++m_sparesUsed;
        } else {
            m_block = std::make_shared<Block>(kBlockBytes);
        }
        // Reached only once the new block exists: if mapping throws, the old block and its fill
        // mark still match.
        m_used = 0;
        m_spareWanted = true;
    }
    // The owner keeps the whole block mapped, even after the store has moved on to another.
    Piece piece { m_block->bytes + m_used, m_block };
    m_used += n;
    return piece;
}

bool GlyphStore::claimSpare()
{
    std::lock_guard lk(m_mu);
    bool claim = m_spareWanted && !m_spare;
    // Cleared on either outcome, so each started block makes at most one caller responsible for
    // the spare.
    m_spareWanted = false;
    return claim;
}

void GlyphStore::makeSpare()
{
    // Mapped and written before taking the lock, so allocate is not held up meanwhile. If another
    // thread delivered a spare first, this one is unmapped on return.
    auto block = std::make_shared<Block>(kBlockBytes, true);
    std::lock_guard lk(m_mu);
    if (!m_spare)
        m_spare = std::move(block);
}

size_t GlyphStore::sparesUsed() const
{
    std::lock_guard lk(m_mu);
    return m_sparesUsed;
}

namespace {

// Room for `n` pixel bytes of `bm`, from the store when there is one.
uint8_t* pixelRoom(GlyphBitmap& bm, size_t n, GlyphStore* store)
{
    uint8_t* bytes;
    if (store) {
        auto piece = store->allocate(n);
        bytes = piece.bytes;
        bm.storage = std::move(piece.owner);
    } else {
        // Zeroed like the store's pieces, so a pixel that is never written stays transparent.
        auto own = std::shared_ptr<uint8_t[]>(new uint8_t[std::max<size_t>(n, 1)]());
        bytes = own.get();
        bm.storage = std::move(own);
    }
    bm.data = { bytes, n };
    return bytes;
}

} // namespace

std::shared_ptr<const GlyphBitmap> rasteriseGlyph(
    ParsedFont& font, unsigned glyph, int px, bool hinted, GlyphStore* store)
{
    // Held until return: the rendered bitmap lives in the face's glyph slot, which the next load
    // overwrites.
    auto lease = font.leaseRaster();
    FT_Face ft = lease.face();
    auto bm = std::make_shared<GlyphBitmap>();
    float scale = 1;
    FT_Int32 flags = FT_LOAD_RENDER | (hinted ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING);
    if (font.outlinesOnly())
        flags |= FT_LOAD_NO_BITMAP;
    if (font.colorBitmaps() && ft->num_fixed_sizes > 0 && !FT_IS_SCALABLE(ft)) {
        int strike = pickStrike(ft, px);
        FT_Select_Size(ft, strike);
        scale = float(px) / float(ft->available_sizes[strike].y_ppem >> 6);
        // Replaces the flags built above, so FT_LOAD_NO_BITMAP cannot hide the strikes.
        flags = FT_LOAD_RENDER | FT_LOAD_COLOR;
    } else {
        lease.at(px * 64);
    }
    if (FT_Load_Glyph(ft, glyph, flags) != 0)
        return bm;
    const FT_Bitmap& b = ft->glyph->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_BGRA) {
        // Strike 128 drawn at px 32 has scale 0.25, so a 136 by 128 bitmap becomes 34 by 32.
        // Neither side drops below one pixel.
        int w = std::max(1, int(std::lround(b.width * scale))), h = std::max(1, int(std::lround(b.rows * scale)));
        bm->color = true;
        bm->width = w;
        bm->height = h;
        bm->left = int(std::lround(ft->glyph->bitmap_left * scale));
        bm->top = int(std::lround(ft->glyph->bitmap_top * scale));
        uint8_t* out = pixelRoom(*bm, size_t(w) * h * 4, store);
        // Box filter from the strike down to the wanted size.
        for (int yy = 0; yy < h; ++yy) {
            for (int xx = 0; xx < w; ++xx) {
                // At scale 0.25 output column 3 averages source columns 12 to 15. When enlarging,
                // the max keeps one source column: at scale 2, column 0 would otherwise cover 0 to
                // 0.
                int sx0 = int(xx / scale), sx1 = std::max(sx0 + 1, int((xx + 1) / scale));
                int sy0 = int(yy / scale), sy1 = std::max(sy0 + 1, int((yy + 1) / scale));
                unsigned acc[4] = {}, n = 0;
                for (int sy = sy0; sy < sy1 && sy < int(b.rows); ++sy)
                    for (int sx = sx0; sx < sx1 && sx < int(b.width); ++sx) {
                        const uint8_t* p = b.buffer + sy * b.pitch + sx * 4;
                        // FreeType delivers BGRA, the bitmap holds RGBA, so red and blue trade
                        // places.
                        acc[0] += p[2];
                        acc[1] += p[1];
                        acc[2] += p[0];
                        acc[3] += p[3];
                        ++n;
                    }
                uint8_t* o = out + (size_t(yy) * w + xx) * 4;
                // n is 0 when the source has no pixels but the size was raised to 1; the zeroed
                // output then stays.
                for (int c = 0; c < 4 && n; ++c)
                    o[c] = uint8_t(acc[c] / n);
            }
        }
        return bm;
    }
    bm->width = int(b.width);
    bm->height = int(b.rows);
    bm->left = ft->glyph->bitmap_left;
    bm->top = ft->glyph->bitmap_top;
    uint8_t* out = pixelRoom(*bm, size_t(bm->width) * bm->height, store);
    for (int yy = 0; yy < bm->height; ++yy) {
        // Rows are pitch bytes apart in FreeType's buffer but packed at width bytes in ours, so
        // they are copied one at a time.
        const uint8_t* row = b.buffer + yy * b.pitch;
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(out + ptrdiff_t(yy) * bm->width, row, size_t(bm->width));
            continue;
        }
        for (int xx = 0; xx < bm->width; ++xx) {
            uint8_t v;
            // One bit per pixel, highest bit first: column 10 is byte 1, mask 0x20.
            if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                v = (row[xx >> 3] & (0x80 >> (xx & 7))) ? 255 : 0;
            else
                v = row[xx];
            out[size_t(yy) * bm->width + xx] = v;
        }
    }
    return bm;
}

namespace {

// Source channels are premultiplied, so none exceeds a and the sums stay within 255. Adding 127
// rounds the division to nearest.
inline void over(uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned a)
{
    unsigned inv = 255 - a;
    d[0] = uint8_t(r + (d[0] * inv + 127) / 255);
    d[1] = uint8_t(g + (d[1] * inv + 127) / 255);
    d[2] = uint8_t(b + (d[2] * inv + 127) / 255);
    d[3] = uint8_t(a + (d[3] * inv + 127) / 255);
}

} // namespace

std::shared_ptr<const GlyphBitmap> glyphBitmap(ParsedFont& font, unsigned glyph, int px)
{
    return activeFonts().glyphBitmap(font, glyph, px);
}

uint64_t glyphRasterCount() { return activeFonts().glyphRasterCount(); }

void blitGlyph(RgbaImage& dst, ParsedFont& font, unsigned glyph, int px, int x, int y, Color color)
{
    auto bm = glyphBitmap(font, glyph, px);
    // Image rows grow downwards while top counts up from the baseline: y 100 with top 30 starts at
    // row 70.
    const int ox = x + bm->left, oy = y - bm->top;
    for (int yy = 0; yy < bm->height; ++yy) {
        int dy = oy + yy;
        if (dy < 0 || dy >= dst.height)
            continue;
        for (int xx = 0; xx < bm->width; ++xx) {
            int dx = ox + xx;
            if (dx < 0 || dx >= dst.width)
                continue;
            uint8_t* d = dst.at(dx, dy);
            if (bm->color) {
                const uint8_t* s = &bm->data[(size_t(yy) * bm->width + xx) * 4];
                if (s[3])
                    over(d, s[0], s[1], s[2], s[3]);
                continue;
            }
            unsigned cov = bm->data[size_t(yy) * bm->width + xx];
            if (!cov)
                continue;
            // Coverage scales the alpha, then the alpha premultiplies the colour: coverage 128
            // with alpha 255 gives 128, and red 200 becomes 100.
            unsigned a = (cov * color.a + 127) / 255;
            over(d, (color.r * a + 127) / 255, (color.g * a + 127) / 255, (color.b * a + 127) / 255, a);
        }
    }
}

} // namespace toolkit
