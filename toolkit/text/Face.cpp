#include "toolkit/text/Face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

#include <shared_mutex>
#include <unordered_map>

#include "toolkit/Log.h"

namespace toolkit {

namespace {

std::mutex g_ftLibMu;
FT_Library ftLibrary()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

std::string ftErrorText(FT_Error e)
{
    if (const char* s = FT_Error_String(e))
        return s;
    return "FreeType error " + std::to_string(e);
}

// The interface is in Simplified Chinese, so from a CJK collection we take
// the face named "... SC" rather than the collection's first (Japanese) one.
unsigned pickCollectionFace(hb_blob_t* blob)
{
    unsigned count = hb_face_count(blob);
    for (unsigned i = 0; count > 1 && i < count; ++i) {
        hb_face_t* f = hb_face_create(blob, i);
        char buf[128];
        unsigned len = sizeof buf;
        unsigned n = hb_ot_name_get_utf8(f, HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1), &len, buf);
        hb_face_destroy(f);
        std::string_view fam(buf, std::min(n, unsigned(sizeof buf - 1)));
        if (fam.ends_with(" SC"))
            return i;
    }
    return 0;
}

struct Caches {
    std::shared_mutex mu;
    std::unordered_map<std::string, std::shared_ptr<ParsedFont>> parsed;
};
Caches& caches()
{
    static Caches c;
    return c;
}

} // namespace

ParsedFont::~ParsedFont()
{
    if (m_ft) {
        std::lock_guard lk(g_ftLibMu);
        FT_Done_Face(m_ft);
    }
    for (auto& [size, font] : m_sized)
        hb_font_destroy(font);
    hb_font_destroy(m_lookup);
    hb_face_destroy(m_hbFace);
    hb_blob_destroy(m_blob);
}

core::Result<std::shared_ptr<ParsedFont>> ParsedFont::parse(const ResourcePtr& res)
{
    if (!res || res->size() == 0)
        return core::fail("empty font data");
    std::shared_ptr<ParsedFont> f(new ParsedFont());
    f->m_res = res;
    auto data = res->data();
    f->m_blob = hb_blob_create(data.data(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    unsigned index = pickCollectionFace(f->m_blob);
    f->m_hbFace = hb_face_create(f->m_blob, index);
    if (hb_face_get_glyph_count(f->m_hbFace) == 0)
        return core::fail("not a TrueType or OpenType font");
    f->m_upem = hb_face_get_upem(f->m_hbFace);
    f->m_lookup = hb_font_create(f->m_hbFace);
    hb_font_make_immutable(f->m_lookup);
    {
        std::lock_guard lk(g_ftLibMu);
        FT_Face ft = nullptr;
        FT_Error e = FT_New_Memory_Face(ftLibrary(), reinterpret_cast<const FT_Byte*>(data.data()), FT_Long(data.size()),
            FT_Long(index), &ft);
        if (e)
            return core::fail(ftErrorText(e));
        f->m_ft = ft;
        f->m_color = FT_HAS_COLOR(ft);
    }
    return f;
}

hb_font_t* ParsedFont::sizedFont(int size26)
{
    std::lock_guard lk(m_sizedMu);
    for (auto& [size, font] : m_sized)
        if (size == size26)
            return font;
    hb_font_t* font = hb_font_create(m_hbFace);
    hb_font_set_scale(font, size26, size26);
    hb_font_make_immutable(font);
    m_sized.emplace_back(size26, font);
    return font;
}

bool ParsedFont::hasGlyph(char32_t c) const { return glyphFor(c) != 0; }

unsigned ParsedFont::glyphFor(char32_t c) const
{
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(m_lookup, c, &g))
        return 0;
    return g;
}

FacePtr loadMeasureFont(const ResourcePtr& res)
{
    if (!res)
        return nullptr;
    std::string key = res->name + "|" + std::to_string(res->size());
    auto& c = caches();
    {
        std::shared_lock lk(c.mu);
        if (auto it = c.parsed.find(key); it != c.parsed.end())
            return std::make_shared<Face>(it->second);
    }
    auto parsed = ParsedFont::parse(res);
    if (!parsed) {
        logError("font load error", parsed.error());
        return nullptr;
    }
    {
        std::unique_lock lk(c.mu);
        c.parsed[key] = *parsed;
    }
    return std::make_shared<Face>(*parsed);
}

FaceMetrics faceMetrics(const Face& face, int size26)
{
    hb_font_extents_t ext {};
    hb_font_get_h_extents(face.font().sizedFont(size26), &ext);
    return { int(ext.ascender), int(-ext.descender), int(ext.line_gap) };
}

} // namespace toolkit
