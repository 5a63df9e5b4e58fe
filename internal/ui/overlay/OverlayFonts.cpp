#include "internal/ui/overlay/OverlayFonts.h"

#include <array>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "internal/core/Format.h"
#include "internal/core/Log.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayTextEngine.h"

namespace ui {

namespace {

// Cache keys use the full path, so two different files that share a file
// name in different folders never share a face.
std::string resourceKey(const FontResourcePtr& res)
{
    return res->path.empty() ? res->name : res->path;
}

// The resource as the toolkit's font layer reads it; the bytes stay owned by
// the overlay's resource.
toolkit::ResourcePtr toolkitResource(const FontResourcePtr& res)
{
    auto r = std::make_shared<toolkit::Resource>();
    r->name = res->name;
    r->owner = res->data;
    r->bytes = res->data->bytes;
    return r;
}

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

// The hinted face at its size; call with the font's raster lock held.
FT_Face hintedAt(const HintedFace& h)
{
    return h.font->ftFaceAt(static_cast<int>(h.size * 64));
}

} // namespace

int HintedFace::measureAdvance(std::string_view text) const
{
    auto lock = font->lockRaster();
    FT_Face f = hintedAt(*this);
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
    auto lock = font->lockRaster();
    return static_cast<int>((hintedAt(*this)->size->metrics.height + 63) / 64);
}

int HintedFace::ascent() const
{
    auto lock = font->lockRaster();
    return static_cast<int>((hintedAt(*this)->size->metrics.ascender + 63) / 64);
}

OverlayTextEngine::OverlayTextEngine(toolkit::FontSystem& fonts, FontFolderRoots roots, core::Clock& clock)
    : m_fonts(fonts)
    , m_roots(std::move(roots))
    , m_clock(clock)
{
}

OverlayTextEngine::~OverlayTextEngine() = default;

void OverlayTextEngine::setAppFontTheme(std::shared_ptr<AppFontTheme> theme)
{
    m_theme.store(std::move(theme));
    clearCaches();
}

void OverlayTextEngine::noteThemeFonts()
{
    auto theme = m_theme.load();
    std::uint64_t gen = theme ? theme->fontGeneration() : 0;
    if (m_themeGeneration.exchange(gen) != gen)
        clearCaches();
}

FontResourcePtr OverlayTextEngine::fontResource(const OverlayTextStyle& style)
{
    std::string path(core::trimSpace(style.fontPath));
    if (!path.empty()) {
        if (auto marked = m_brokenFonts.get(path)) {
            if (m_clock.now() - *marked < std::chrono::seconds(3))
                path.clear();
            else
                m_brokenFonts.erase(path);
        }
    }
    if (!path.empty()) {
        if (auto res = resourceAt(path))
            return res;
    }
    if (auto theme = appFontTheme())
        return theme->Font(style.textStyle);
    return nullptr;
}

FontResourcePtr OverlayTextEngine::resourceAt(const std::string& path)
{
    if (auto cached = m_resources.get(path))
        return *cached;
    auto res = loadFontResource(path, &m_fonts.files());
    if (!res)
        return nullptr;
    return m_resources.put(path, std::move(res));
}

core::Result<ParsedFontPtr> OverlayTextEngine::parsedFont(const FontResourcePtr& res)
{
    if (!res || !res->data)
        return core::fail(ErrFontResourceNil);
    toolkit::FaceOptions options;
    options.faceIndex = res->faceIndex;
    options.weight = overlayFontWeight;
    options.outlinesOnly = true;
    auto parsed = m_fonts.parsedFont("overlay:" + resourceKey(res), toolkitResource(res), options);
    if (!parsed)
        return core::fail(core::sprintf("font: cannot parse %s (%s)", res->name, parsed.error().message()));
    return *parsed;
}

core::Result<ShapeFacePtr> OverlayTextEngine::parseShapeFace(const FontResourcePtr& res)
{
    if (!res)
        return core::fail(ErrFontResourceNil);
    std::string key = resourceKey(res);
    if (auto cached = m_shapeFaces.get(key))
        return *cached;
    auto parsed = TRY(parsedFont(res));
    return m_shapeFaces.put(key, std::make_shared<ShapeFace>(res, std::move(parsed)));
}

core::Result<ShapeFacePtr> OverlayTextEngine::shapeFont(const OverlayTextStyle& style)
{
    return parseShapeFace(fontResource(style));
}

core::Result<HintedFacePtr> OverlayTextEngine::fontFace(const OverlayTextStyle& style)
{
    auto res = fontResource(style);
    if (!res)
        return core::fail(ErrFontResourceNil);
    float size = effectiveTextSize(style.textSize);
    std::string key = core::sprintf("%s|%.2f", resourceKey(res), size);
    if (auto cached = m_hintedFaces.get(key))
        return *cached;
    auto parsed = TRY(parsedFont(res));
    auto face = std::make_shared<const HintedFace>(HintedFace { res, parsed, size });
    return m_hintedFaces.put(key, std::move(face));
}

ShapeFacePtr OverlayTextEngine::fallbackFace(int slot)
{
    if (slot < 0 || slot >= overlayFallbackSlotCount)
        return nullptr;
    auto& s = m_slots[static_cast<std::size_t>(slot)];
    std::lock_guard lock(s.mu);
    if (s.loaded)
        return s.face;
    s.loaded = true;
    auto dirs = displayFontDirs(m_roots);
    for (auto& d : candidateDirs(m_roots))
        dirs.push_back(d);
    std::string path = firstExistingFont(dirs, slotNames[static_cast<std::size_t>(slot)]);
    if (path.empty())
        return nullptr;
    auto res = resourceAt(path);
    if (!res)
        return nullptr;
    if (auto face = parseShapeFace(res))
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
        auto f = engine.fallbackFace(i);
        if (!f)
            continue;
        if (f->hasGlyph(c))
            return f;
        if (!firstLoaded)
            firstLoaded = f;
    }
    return firstLoaded ? firstLoaded : primary;
}

void OverlayTextEngine::markBrokenFont(std::string_view fault, const OverlayTextStyle& style)
{
    std::string path(core::trimSpace(style.fontPath));
    if (path.empty())
        return;
    m_brokenFonts.erase(path);
    m_brokenFonts.put(path, m_clock.now());
    core::logf("overlay font disabled after render panic: %s (%v)", path, fault);
}

} // namespace ui
