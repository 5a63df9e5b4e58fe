#include "toolkit/gl/GlyphAtlas.h"

#include "toolkit/gl/GL.h"
#include "toolkit/text/GlyphCache.h"

namespace toolkit {

namespace {
constexpr int kPad = 1; // empty texels between glyphs
}

GlyphAtlas::~GlyphAtlas() = default;

void GlyphAtlas::clear()
{
    for (auto& p : m_pages)
        glDeleteTextures(1, &p.texture);
    m_pages.clear();
    m_slots.clear();
    ++m_generation;
}

void GlyphAtlas::reset()
{
    // Keep the textures; only their contents start over.
    for (auto& p : m_pages)
        p.shelfY = p.shelfH = p.cursorX = 0;
    m_slots.clear();
    ++m_generation;
}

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
    Page p;
    glGenTextures(1, &p.texture);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Undefined texels are never sampled: every slot is written before use.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPageSize, kPageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    m_pages.push_back(p);
    return place(w, h, s);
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
            if (!place(bm->width, bm->height, s))
                return m_slots.emplace(k, Slot {}).first->second; // larger than a page: not drawn
        }
        s.width = bm->width;
        s.height = bm->height;
        const size_t n = size_t(s.width) * s.height;
        const uint8_t* pixels = bm->data.data();
        if (!bm->color) {
            m_scratch.resize(n * 4);
            for (size_t i = 0; i < n; ++i) {
                uint8_t c = bm->data[i];
                m_scratch[i * 4] = m_scratch[i * 4 + 1] = m_scratch[i * 4 + 2] = m_scratch[i * 4 + 3] = c;
            }
            pixels = m_scratch.data();
        }
        glBindTexture(GL_TEXTURE_2D, m_pages[size_t(s.page)].texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, s.x, s.y, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        m_uploaded += n * 4;
    }
    return m_slots.emplace(k, s).first->second;
}

} // namespace toolkit
