/*
 * Finds a place for glyph bitmaps on shared texture pages and sends them to GL in batches. A
 * lookup that misses rasterises the glyph, reserves a rectangle on a shelf and queues the bitmap;
 * nothing reaches the texture until the queue is flushed, so flushing has to come between the
 * lookups and the draw. When no page has room, the slot table and the queue are emptied and the
 * generation number goes up, which tells holders of older slots to look them up again.
 */
#include "toolkit/gl/GlyphAtlas.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "toolkit/gl/GL.h"
#include "toolkit/text/GlyphCache.h"

namespace toolkit {

namespace {
constexpr int kPad = 1; // empty texels between glyphs
}

// Makes no GL calls, so it needs no current context; the textures are deleted by clear().
GlyphAtlas::~GlyphAtlas() = default;

void GlyphAtlas::clear()
{
    for (auto& p : m_pages)
        glDeleteTextures(1, &p.texture);
    m_pages.clear();
    m_slots.clear();
    m_pending.clear();
    ++m_generation;
}

void GlyphAtlas::reset()
{
    // Keep the textures; only their contents start over.
    for (auto& p : m_pages)
        p.shelfY = p.shelfH = p.cursorX = 0;
    m_slots.clear();
    // Their places now belong to what comes next.
    m_pending.clear();
    ++m_generation;
}

// First fit over the pages, filling a shelf left to right and opening the next one below it. On
// success only the page, x and y of `s` are written; on failure `s` is untouched.
bool GlyphAtlas::place(int w, int h, Slot& s)
{
    if (w + kPad > kPageSize || h + kPad > kPageSize)
        return false;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        Page& p = m_pages[i];
        if (p.cursorX + w + kPad > kPageSize) {
            p.shelfY += p.shelfH;
            p.shelfH = 0;
            p.cursorX = 0;
        }
        // A page is passed over when the shelf, grown to take this glyph, would cross its lower
        // edge: with shelfY 1000, a height of 20 needs 1021 rows and fits, while 24 needs 1025 and
        // does not.
        if (p.shelfY + std::max(p.shelfH, h + kPad) > kPageSize)
            continue;
        s.page = int(i);
        s.x = p.cursorX;
        s.y = p.shelfY;
        p.cursorX += w + kPad;
        p.shelfH = std::max(p.shelfH, h + kPad);
        return true;
    }
    if (m_pages.size() >= size_t(kMaxPages))
        return false;
    addPage();
    // Recurses once at most: the new page is empty and the size check above has passed, so the
    // glyph fits there.
    return place(w, h, s);
}

void GlyphAtlas::addPage()
{
    Page p;
    glGenTextures(1, &p.texture);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    // The default minifying filter expects mipmaps, and with only level 0 defined the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Undefined texels are never sampled: every slot is written before use.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPageSize, kPageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_pages.push_back(p);
}

void GlyphAtlas::prepare()
{
    if (m_pages.empty())
        addPage();
}

const GlyphAtlas::Slot& GlyphAtlas::slot(ParsedFont& font, unsigned glyph, int px)
{
    GlyphKey k { &font, glyph, px };
    if (auto it = m_slots.find(k); it != m_slots.end())
        return it->second;
    auto bm = glyphBitmap(font, glyph, px);
    Slot s;
    s.left = bm->left;
    s.top = bm->top;
    s.color = bm->color;
    if (bm->width > 0 && bm->height > 0) {
        if (!place(bm->width, bm->height, s)) {
            reset();
            // If this fails too, the empty slot is stored under the key, so that later lookups of
            // the glyph end at the map instead of emptying the atlas again.
            if (!place(bm->width, bm->height, s))
                return m_slots.emplace(k, Slot {}).first->second; // larger than a page: not drawn
        }
        s.width = bm->width;
        s.height = bm->height;
        m_pending.push_back({ s, bm });
    }
    // The reference survives later insertions, since unordered_map never moves its elements, but
    // not a reset() or clear().
    return m_slots.emplace(k, s).first->second;
}

void GlyphAtlas::flush()
{
    if (m_pending.empty())
        return;
    // Glyphs of one batch on one shelf lie side by side to the right of all
    // earlier ones, so the band they span (gaps and room under shorter
    // glyphs included) holds nothing else and goes up in one piece.
    std::stable_sort(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
        return std::tie(a.slot.page, a.slot.y, a.slot.x) < std::tie(b.slot.page, b.slot.y, b.slot.x);
    });
    // Rows in the scratch buffer are packed tightly; an alignment of 8 left by other code would
    // make GL read 16 bytes for a 12-byte row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t first = 0; first < m_pending.size();) {
        const Slot& head = m_pending[first].slot;
        size_t end = first;
        int x1 = head.x, h = 0;
        for (; end < m_pending.size() && m_pending[end].slot.page == head.page && m_pending[end].slot.y == head.y; ++end) {
            x1 = std::max(x1, m_pending[end].slot.x + m_pending[end].slot.width);
            h = std::max(h, m_pending[end].slot.height);
        }
        const int w = x1 - head.x;
        // Zeroed so that the gaps are transparent, also over texels left from before a reset.
        // Glyphs at x 0 (width 10) and x 11 (width 8) give a band 19 wide with column 10 empty.
        m_scratch.assign(size_t(w) * h * 4, 0);
        for (size_t i = first; i < end; ++i) {
            const Slot& s = m_pending[i].slot;
            const GlyphBitmap& bm = *m_pending[i].bitmap;
            for (int row = 0; row < s.height; ++row) {
                uint8_t* out = &m_scratch[(size_t(row) * w + (s.x - head.x)) * 4];
                if (bm.color) {
                    std::memcpy(out, &bm.data[size_t(row) * s.width * 4], size_t(s.width) * 4);
                    continue;
                }
                // Coverage as premultiplied white.
                const uint8_t* in = &bm.data[size_t(row) * s.width];
                for (int x = 0; x < s.width; ++x)
                    std::memset(out + x * 4, in[x], 4);
            }
        }
        glBindTexture(GL_TEXTURE_2D, m_pages[size_t(head.page)].texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, head.x, head.y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_scratch.data());
        m_uploaded += size_t(w) * h * 4;
        ++m_uploadCalls;
        first = end;
    }
    m_pending.clear();
}

} // namespace toolkit
