#include "toolkit/text/FontSystem.h"

#include <algorithm>
#include <chrono>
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
    if (size_t n = rasterHelpers()) {
        m_rasterWorkers = std::make_unique<core::TaskRunner>(core::TaskRunner::Options { .maxWorkers = n });
        // Its own thread, so that writing a block never holds up a helper.
        m_storeWorker = std::make_unique<core::TaskRunner>(core::TaskRunner::Options { .maxWorkers = 1 });
    }
}

FontSystem::~FontSystem()
{
    if (m_rasterWorkers)
        m_rasterWorkers->shutdown();
    if (m_storeWorker)
        m_storeWorker->shutdown();
}

// The new glyphs of one line, taken one at a time by whoever is free.
struct FontSystem::RasterJob {
    struct Glyph {
        std::shared_ptr<ParsedFont> font; // alive while a late helper holds the job
        unsigned id;
        int px;
    };
    std::vector<Glyph> glyphs;
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<size_t> next { 0 };
};

size_t FontSystem::rasterise(RasterJob& job)
{
    size_t taken = 0;
    for (size_t i = job.next++; i < job.glyphs.size(); i = job.next++, ++taken) {
        const auto& g = job.glyphs[i];
        glyphBitmap(*g.font, g.id, g.px, false);
        job.done[i].store(true, std::memory_order_release);
    }
    return taken;
}

void FontSystem::prepareGlyphs(std::span<const PlacedGlyph> glyphs)
{
    if (!m_rasterWorkers || glyphs.size() < kParallelFrom)
        return;
    auto job = std::make_shared<RasterJob>();
    {
        std::shared_lock lk(m_glyphMu);
        for (const auto& g : glyphs) {
            if (!g.font || m_glyphs.contains(GlyphKey { g.font, g.id, g.px, false }))
                continue;
            auto same = [&](const RasterJob::Glyph& m) { return m.font.get() == g.font && m.id == g.id && m.px == g.px; };
            if (std::find_if(job->glyphs.begin(), job->glyphs.end(), same) == job->glyphs.end())
                job->glyphs.push_back({ g.font->shared_from_this(), g.id, g.px });
        }
    }
    const size_t n = job->glyphs.size();
    if (n < kParallelFrom)
        return;
    job->done = std::make_unique<std::atomic<bool>[]>(n);
    // Every participant takes the next glyph until none is left: the caller
    // starts at once, and helpers join as soon as they wake, so a helper that
    // wakes late costs nothing.
    {
        std::lock_guard lk(m_jobMu);
        m_job = job;
    }
    m_jobSeq.fetch_add(1);
    // Helpers still warm from an earlier line take this one at once; only
    // the missing ones are woken.
    const size_t helpers = std::min(n / 4, rasterHelpers());
    for (size_t warm = m_warmHelpers.load(); warm < helpers; ++warm) {
        m_warmHelpers.fetch_add(1);
        if (!m_rasterWorkers->post("glyph_raster", core::ShutdownFate::Cancel, [this](std::stop_token stop) { helpRasterise(stop); }))
            m_warmHelpers.fetch_sub(1);
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const size_t mine = rasterise(*job);
    // Glyphs helpers are still inside: a running helper finishes one sooner
    // than this thread could start it again, but one the scheduler paused
    // may not for milliseconds. So wait (spinning: a sleep would cost more
    // than the wait) about one glyph's time, as this thread measured it or
    // about 25 us for a 48 px ideograph, then rasterise what is still
    // missing here; the first copy finished is kept.
    const Clock::duration perGlyph = mine ? (Clock::now() - start) / long(mine) : std::chrono::microseconds(30);
    const auto giveUp = Clock::now() + perGlyph + perGlyph / 2;
    for (size_t i = 0; i < n; ++i) {
        while (!job->done[i].load(std::memory_order_acquire) && Clock::now() < giveUp) {
        }
        if (!job->done[i].load(std::memory_order_acquire))
            glyphBitmap(*job->glyphs[i].font, job->glyphs[i].id, job->glyphs[i].px, false);
    }
    std::lock_guard lk(m_jobMu);
    if (m_job == job)
        m_job.reset();
}

void FontSystem::helpRasterise(std::stop_token stop)
{
    using Clock = std::chrono::steady_clock;
    uint64_t taken = 0;
    auto idleSince = Clock::now();
    while (!stop.stop_requested()) {
        if (uint64_t seq = m_jobSeq.load(); seq != taken) {
            taken = seq;
            std::shared_ptr<RasterJob> job;
            {
                std::lock_guard lk(m_jobMu);
                job = m_job;
            }
            if (job)
                rasterise(*job);
            idleSince = Clock::now();
            continue;
        }
        if (Clock::now() - idleSince < kHelperWarm) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        // Leaving: a line published before the count drops is still seen
        // here; one published after it posts a helper of its own.
        m_warmHelpers.fetch_sub(1);
        if (m_jobSeq.load() == taken)
            return;
        m_warmHelpers.fetch_add(1);
    }
    m_warmHelpers.fetch_sub(1);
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
    if (m_storeWorker && m_glyphStore.claimSpare())
        m_storeWorker->post("glyph_store_spare", core::ShutdownFate::Skip, [this] { m_glyphStore.makeSpare(); });
    std::unique_lock lk(m_glyphMu);
    // Bitmaps are shared pointers: dropping the map frees none in use.
    if (m_glyphs.size() >= kGlyphLimit)
        m_glyphs.clear();
    // Two threads may have rasterised the same glyph; the first one stays.
    auto [it, added] = m_glyphs.emplace(k, std::move(bm));
    if (added)
        m_rasterCount.fetch_add(1, std::memory_order_relaxed);
    return it->second;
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
