#include "toolkit/text/FontSystem.h"

#include <algorithm>
#include <thread>

#include "toolkit/Log.h"
#include "toolkit/Theme.h"
#include "toolkit/UiContext.h"
#include "toolkit/text/BuiltinFonts.h"

namespace toolkit {

namespace {

// Threads that rasterise beside the drawing thread: one fewer than the cores,
// at most three (a line's glyphs split further gain little).
size_t rasterHelpers()
{
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min<size_t>(cores - 1, 3) : 0;
}

} // namespace

FontSystem::FontSystem()
    : m_ft(makeFtLibrary())
{
    if (size_t n = rasterHelpers())
        m_rasterWorkers = std::make_unique<core::TaskRunner>(core::TaskRunner::Options { .maxWorkers = n });
}

FontSystem::~FontSystem()
{
    if (m_rasterWorkers)
        m_rasterWorkers->shutdown();
}

void FontSystem::prepareGlyphs(std::span<const PlacedGlyph> glyphs)
{
    if (!m_rasterWorkers || glyphs.size() < kParallelFrom)
        return;
    std::vector<const PlacedGlyph*> missing;
    {
        std::shared_lock lk(m_glyphMu);
        for (const auto& g : glyphs) {
            if (!g.font || m_glyphs.contains(GlyphKey { g.font, g.id, g.px, false }))
                continue;
            auto same = [&](const PlacedGlyph* m) { return m->font == g.font && m->id == g.id && m->px == g.px; };
            if (std::find_if(missing.begin(), missing.end(), same) == missing.end())
                missing.push_back(&g);
        }
    }
    if (missing.size() < kParallelFrom)
        return;
    // Every participant takes the next glyph until none is left: the caller
    // starts at once, and helpers join as soon as they wake, so a helper that
    // wakes late costs nothing.
    std::atomic<size_t> next { 0 };
    auto work = [this, &missing, &next] {
        for (size_t i = next++; i < missing.size(); i = next++)
            glyphBitmap(*missing[i]->font, missing[i]->id, missing[i]->px, false);
    };
    core::TaskBatch batch(*m_rasterWorkers);
    const size_t helpers = std::min(missing.size() / 4, rasterHelpers());
    for (size_t h = 0; h < helpers; ++h)
        batch.post("glyph_raster", core::ShutdownFate::Skip, work);
    work();
    // Helpers still inside a glyph are waited for; those not started run
    // here and find nothing left.
    batch.wait();
}

size_t FontSystem::MetricsHash::operator()(const MetricsKey& k) const
{
    return std::hash<std::string> {}(k.text) ^ std::hash<float> {}(k.size) * 31 ^ hashStyle(k.style) * 131;
}

size_t FontSystem::ParsedHash::operator()(const ParsedKey& k) const
{
    return std::hash<std::string> {}(k.key) ^ (size_t(k.options.faceIndex + 1) * 0x9E3779B97F4A7C15ull)
        ^ std::hash<float> {}(k.options.weight) * 31 ^ size_t(k.options.outlinesOnly);
}

core::Result<std::shared_ptr<ParsedFont>> FontSystem::parsedFont(
    const std::string& key, const ResourcePtr& res, const FaceOptions& options)
{
    ParsedKey k { key, options };
    {
        std::shared_lock lk(m_parsedMu);
        if (auto it = m_parsed.find(k); it != m_parsed.end())
            return it->second;
    }
    auto parsed = TRY(ParsedFont::parse(res, m_ft, options));
    std::unique_lock lk(m_parsedMu);
    return m_parsed.emplace(std::move(k), std::move(parsed)).first->second;
}

FacePtr FontSystem::loadMeasureFont(const ResourcePtr& res)
{
    if (!res)
        return nullptr;
    auto parsed = parsedFont(res->name + "|" + std::to_string(res->size()), res);
    if (!parsed) {
        logError("font load error", parsed.error());
        return nullptr;
    }
    return std::make_shared<Face>(*parsed);
}

std::shared_ptr<const GlyphBitmap> FontSystem::glyphBitmap(ParsedFont& font, unsigned glyph, int px, bool hinted)
{
    GlyphKey k { &font, glyph, px, hinted };
    {
        std::shared_lock lk(m_glyphMu);
        if (auto it = m_glyphs.find(k); it != m_glyphs.end())
            return it->second;
    }
    auto bm = rasteriseGlyph(font, glyph, px, hinted, &m_glyphStore);
    m_rasterCount.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lk(m_glyphMu);
    // Bitmaps are shared pointers: dropping the map frees none in use.
    if (m_glyphs.size() >= kGlyphLimit)
        m_glyphs.clear();
    return m_glyphs.emplace(k, std::move(bm)).first->second;
}

size_t FontSystem::glyphCount() const
{
    std::shared_lock lk(m_glyphMu);
    return m_glyphs.size();
}

void FontSystem::setFallbackFonts(std::vector<ResourcePtr> fonts)
{
    std::erase(fonts, nullptr);
    {
        std::unique_lock lk(m_fallbackMu);
        m_fallback = std::move(fonts);
    }
    clearStyles();
}

std::vector<ResourcePtr> FontSystem::fallbackFonts() const
{
    std::shared_lock lk(m_fallbackMu);
    return m_fallback;
}

FaceList FontSystem::fallbackFaces()
{
    FaceList out;
    for (auto& res : fallbackFonts()) {
        FacePtr face;
        {
            std::shared_lock lk(m_fallbackMu);
            if (auto it = m_fallbackFaces.find(res->name); it != m_fallbackFaces.end())
                face = it->second;
        }
        if (!face) {
            face = loadMeasureFont(res);
            if (!face)
                continue;
            std::unique_lock lk(m_fallbackMu);
            m_fallbackFaces[res->name] = face;
        }
        out.push_back(std::move(face));
    }
    return out;
}

FaceList FontSystem::buildFaceList(const TextStyle& style)
{
    FaceList list;
    FacePtr builtin = loadMeasureFont(builtinFont(style));
    FacePtr themed = loadMeasureFont(currentTheme()->font(style));
    if (!themed)
        themed = builtin ? std::make_shared<Face>(*builtin) : nullptr;
    if (themed)
        list.push_back(themed);
    if (builtin)
        list.push_back(builtin);
    for (auto& f : fallbackFaces())
        list.push_back(f);
    if (auto emoji = loadMeasureFont(builtinEmojiFont()))
        list.push_back(emoji);
    return list;
}

FaceList FontSystem::faceListForStyle(const TextStyle& style)
{
    {
        std::lock_guard lk(m_styleMu);
        if (auto it = m_faces.find(style); it != m_faces.end())
            return it->second;
    }
    FaceList list = buildFaceList(style);
    std::lock_guard lk(m_styleMu);
    return m_faces.emplace(style, std::move(list)).first->second;
}

ShapedTextPtr FontSystem::shapedTextFor(std::string_view text, float size, const TextStyle& style)
{
    MetricsKey key { std::string(text), size, style };
    {
        std::lock_guard lk(m_styleMu);
        // An entry without a baseline was shaped without fonts: try again.
        if (auto it = m_shaped.find(key); it != m_shaped.end() && it->second->metrics.baseline != 0)
            return it->second;
    }
    ShapedTextPtr shaped = shapeText(faceListForStyle(style), text, size, style);
    std::lock_guard lk(m_styleMu);
    // Live texts (recognition results) would grow the cache without end.
    if (m_shaped.size() >= 4096)
        m_shaped.clear();
    m_shaped[std::move(key)] = shaped;
    return shaped;
}

TextSize FontSystem::renderedTextSize(std::string_view text, float size, const TextStyle& style)
{
    const TextMetrics& m = shapedTextFor(text, size, style)->metrics;
    return { { m.width, m.height }, m.baseline };
}

void FontSystem::clearStyles()
{
    std::lock_guard lk(m_styleMu);
    m_faces.clear();
    m_shaped.clear();
    m_generation.fetch_add(1);
}

FontSystem& activeFonts() { return currentUiContext().fonts(); }

} // namespace toolkit
