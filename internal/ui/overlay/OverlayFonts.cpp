#include "internal/ui/overlay/OverlayFonts.h"

#include <array>
#include <atomic>
#include <cmath>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb-ot.h>
#include <hb.h>

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayCache.h"

namespace ui {

namespace {

constexpr hb_tag_t wghtTag = HB_TAG('w', 'g', 'h', 't');
constexpr double boldWeight = 700;

FT_Library g_ft = nullptr;

FT_Library ftLibrary()
{
    if (!g_ft)
        FT_Init_FreeType(&g_ft);
    return g_ft;
}

OverlayConcurrentMap<ShapeFacePtr> g_shapeFaces;
OverlayConcurrentMap<ParsedFontPtr> g_parsedFonts;
OverlayConcurrentMap<HintedFacePtr> g_hintedFaces;
OverlayConcurrentMap<core::TimePoint> g_brokenFonts;

std::atomic<core::Clock*> g_clock { nullptr };

core::Clock& fontClock()
{
    auto c = g_clock.load();
    return c ? *c : core::Clock::steady();
}

// Cache keys use the full path, so two different files that share a file
// name in different folders never share a face.
std::string resourceKey(const FontResourcePtr& res)
{
    return res->path.empty() ? res->name : res->path;
}

struct FallbackSlot {
    std::mutex mu;
    bool loaded = false;
    ShapeFacePtr face;
};
std::array<FallbackSlot, overlayFallbackSlotCount> g_slots;

const std::array<std::vector<std::string>, overlayFallbackSlotCount> slotNames = { {
    { "NotoSansSC-Bold.ttf", "msyhbd.ttc" },
    { "koreaBold.ttf", "malgunbd.ttf" },
    { "JP-Bold.ttf", "YuGothB.ttc" },
    { "NotoSansCJKsc-Regular.ttf", "NotoSansCJKsc-Regular.otf", "malgun.ttf", "msyh.ttc" },
    { "NotoSans-Bold.ttf", "NotoSans-Regular.ttf" },
    { "Thai-Bold.ttf", "NotoSansThai-Variable.ttf", "NotoSansThai-Regular.ttf", "tahoma.ttf" },
    { "NotoSansArabic-VariableFont_wdth,wght.ttf", "NotoSansArabic-Regular.ttf", "tahoma.ttf" },
    { "NotoSansDevanagari-Variable.ttf", "mangal.ttf" },
    { "NotoSansMyanmar-Variable.ttf", "Myanmar-Text.ttf", "mmrtext.ttf" },
    { "NotoSansKhmer-Variable.ttf", "KhmerUI.ttf" },
} };

} // namespace

std::recursive_mutex& overlayFontMutex()
{
    static std::recursive_mutex mu;
    return mu;
}

ParsedFont::~ParsedFont()
{
    if (m_face) {
        std::lock_guard lock(overlayFontMutex());
        FT_Done_Face(m_face);
    }
}

core::Result<ParsedFontPtr> ParsedFont::parse(const FontResourcePtr& res)
{
    if (!res || !res->data)
        return core::fail(ErrFontResourceNil);
    FT_Library lib = ftLibrary();
    if (!lib)
        return core::fail("font: FreeType is not available");
    const auto* bytes = reinterpret_cast<const FT_Byte*>(res->data->data());
    auto size = static_cast<FT_Long>(res->data->size());
    FT_Face face = nullptr;
    // A collection's named face first; when that fails, the bytes as a single
    // font; the collection's error is the one reported.
    FT_Error err = FT_New_Memory_Face(lib, bytes, size, res->faceIndex, &face);
    if (err && res->faceIndex != 0) {
        FT_Error single = FT_New_Memory_Face(lib, bytes, size, 0, &face);
        if (!single)
            err = 0;
    }
    if (err || !face)
        return core::fail(core::sprintf("font: cannot parse %s (FreeType error %d)", res->name, int(err)));
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return core::fail(core::sprintf("font: %s has no outlines", res->name));
    }
    std::shared_ptr<ParsedFont> pf(new ParsedFont());
    pf->m_resource = res;
    pf->m_face = face;
    if (FT_HAS_MULTIPLE_MASTERS(face)) {
        FT_MM_Var* mm = nullptr;
        if (FT_Get_MM_Var(face, &mm) == 0 && mm) {
            std::vector<FT_Fixed> coords(mm->num_axis);
            for (FT_UInt i = 0; i < mm->num_axis; ++i) {
                coords[i] = mm->axis[i].def;
                if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
                    FT_Fixed w = static_cast<FT_Fixed>(boldWeight * 65536);
                    coords[i] = std::clamp(w, mm->axis[i].minimum, mm->axis[i].maximum);
                    pf->m_variable = true;
                }
            }
            if (pf->m_variable)
                FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
            FT_Done_MM_Var(lib, mm);
        }
    }
    return pf;
}

ShapeFace::~ShapeFace()
{
    std::lock_guard lock(overlayFontMutex());
    if (m_sized)
        hb_font_destroy(m_sized);
    if (m_probe)
        hb_font_destroy(m_probe);
    if (m_hbFace)
        hb_face_destroy(m_hbFace);
}

core::Result<ShapeFacePtr> ShapeFace::create(const FontResourcePtr& res)
{
    auto parsed = TRY(overlayParsedFont(res));
    std::lock_guard lock(overlayFontMutex());
    std::shared_ptr<ShapeFace> sf(new ShapeFace());
    sf->m_parsed = parsed;
    // The blob borrows the resource's bytes; the face keeps the resource alive.
    hb_blob_t* blob = hb_blob_create(res->data->data(), static_cast<unsigned>(res->data->size()),
        HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    FT_Face ft = parsed->face();
    sf->m_hbFace = hb_face_create(blob, static_cast<unsigned>(ft->face_index & 0xFFFF));
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(sf->m_hbFace) == 0)
        return core::fail(core::sprintf("font: %s has no glyphs", res->name));
    sf->m_probe = hb_font_create(sf->m_hbFace);
    hb_variation_t v { wghtTag, float(boldWeight) };
    hb_font_set_variations(sf->m_probe, &v, 1);
    return sf;
}

bool ShapeFace::hasGlyph(char32_t c) const
{
    hb_codepoint_t g = 0;
    return m_probe && hb_font_get_nominal_glyph(m_probe, c, &g) && g != 0;
}

hb_font_t* ShapeFace::fontForSize(int px)
{
    if (m_sized && m_sizedPx == px)
        return m_sized;
    if (m_sized)
        hb_font_destroy(m_sized);
    m_sized = hb_font_create(m_hbFace);
    hb_font_set_scale(m_sized, px * 64, px * 64);
    hb_font_set_ppem(m_sized, static_cast<unsigned>(px), static_cast<unsigned>(px));
    hb_variation_t v { wghtTag, float(boldWeight) };
    hb_font_set_variations(m_sized, &v, 1);
    m_sizedPx = px;
    return m_sized;
}

int HintedFace::measureAdvance(std::string_view text) const
{
    std::lock_guard lock(overlayFontMutex());
    FT_Face f = font->face();
    FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
    long adv = 0;
    for (char32_t c : core::utf8::runes(text)) {
        FT_UInt g = FT_Get_Char_Index(f, c);
        if (FT_Load_Glyph(f, g, FT_LOAD_DEFAULT) == 0)
            adv += f->glyph->advance.x;
    }
    return static_cast<int>((adv + 63) / 64);
}

int HintedFace::lineHeight() const
{
    std::lock_guard lock(overlayFontMutex());
    FT_Face f = font->face();
    FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
    return static_cast<int>((f->size->metrics.height + 63) / 64);
}

int HintedFace::ascent() const
{
    std::lock_guard lock(overlayFontMutex());
    FT_Face f = font->face();
    FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
    return static_cast<int>((f->size->metrics.ascender + 63) / 64);
}

FontResourcePtr overlayFontResource(const OverlayTextStyle& style)
{
    std::string path(core::trimSpace(style.fontPath));
    if (!path.empty()) {
        if (auto marked = g_brokenFonts.get(path)) {
            if (fontClock().now() - *marked < std::chrono::seconds(3))
                path.clear();
            else
                g_brokenFonts.erase(path);
        }
    }
    if (!path.empty()) {
        if (auto res = loadFontResource(path))
            return res;
    }
    if (auto theme = currentAppFontTheme())
        return theme->Font(style.textStyle);
    return nullptr;
}

core::Result<ParsedFontPtr> overlayParsedFont(const FontResourcePtr& res)
{
    if (!res)
        return core::fail(ErrFontResourceNil);
    std::string key = resourceKey(res);
    if (auto cached = g_parsedFonts.get(key))
        return *cached;
    std::unique_lock lock(overlayFontMutex());
    auto parsed = TRY(ParsedFont::parse(res));
    lock.unlock();
    return g_parsedFonts.put(key, std::move(parsed));
}

core::Result<ShapeFacePtr> overlayParseShapeFace(const FontResourcePtr& res)
{
    if (!res)
        return core::fail(ErrFontResourceNil);
    std::string key = resourceKey(res);
    if (auto cached = g_shapeFaces.get(key))
        return *cached;
    auto face = TRY(ShapeFace::create(res));
    return g_shapeFaces.put(key, std::move(face));
}

core::Result<ShapeFacePtr> overlayShapeFont(const OverlayTextStyle& style)
{
    return overlayParseShapeFace(overlayFontResource(style));
}

core::Result<HintedFacePtr> overlayFontFace(const OverlayTextStyle& style)
{
    auto res = overlayFontResource(style);
    if (!res)
        return core::fail(ErrFontResourceNil);
    float size = effectiveTextSize(style.textSize);
    std::string key = core::sprintf("%s|%.2f", resourceKey(res), size);
    if (auto cached = g_hintedFaces.get(key))
        return *cached;
    auto parsed = TRY(overlayParsedFont(res));
    auto face = std::make_shared<const HintedFace>(HintedFace { parsed, size });
    return g_hintedFaces.put(key, std::move(face));
}

ShapeFacePtr overlayFallbackFace(int slot)
{
    if (slot < 0 || slot >= overlayFallbackSlotCount)
        return nullptr;
    auto& s = g_slots[static_cast<std::size_t>(slot)];
    std::lock_guard lock(s.mu);
    if (s.loaded)
        return s.face;
    s.loaded = true;
    auto dirs = displayFontDirs();
    for (auto& d : candidateDirs())
        dirs.push_back(d);
    std::string path = firstExistingFont(dirs, slotNames[static_cast<std::size_t>(slot)]);
    if (path.empty())
        return nullptr;
    auto res = loadFontResource(path);
    if (!res)
        return nullptr;
    if (auto face = overlayParseShapeFace(res))
        s.face = *face;
    return s.face;
}

ShapeFacePtr OverlayFallbackFontMap::ResolveFace(char32_t c) const
{
    if (!primary)
        return nullptr;
    if (!withFallback || primary->hasGlyph(c))
        return primary;
    if (core::isSpace(c) || (c < 0x100 && (c < 0x20 || (c >= 0x7F && c < 0xA0))))
        return primary;
    ShapeFacePtr firstLoaded;
    for (int i = 0; i < overlayFallbackSlotCount; ++i) {
        auto f = overlayFallbackFace(i);
        if (!f)
            continue;
        if (f->hasGlyph(c))
            return f;
        if (!firstLoaded)
            firstLoaded = f;
    }
    return firstLoaded ? firstLoaded : primary;
}

void overlayMarkBrokenFont(std::string_view fault, const OverlayTextStyle& style)
{
    std::string path(core::trimSpace(style.fontPath));
    if (path.empty())
        return;
    g_brokenFonts.erase(path);
    g_brokenFonts.put(path, fontClock().now());
    core::logf("overlay font disabled after render panic: %s (%v)", path, fault);
}

void setOverlayFontClock(core::Clock* clock)
{
    g_clock.store(clock);
}

void resetOverlayFallbackSlotsForTest()
{
    for (auto& s : g_slots) {
        std::lock_guard lock(s.mu);
        s.loaded = false;
        s.face.reset();
    }
}

} // namespace ui
