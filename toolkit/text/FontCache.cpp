#include "toolkit/text/FontCache.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "toolkit/Theme.h"
#include "toolkit/text/BuiltinFonts.h"
#include "toolkit/text/Fallback.h"
#include "toolkit/text/TextPainter.h"

namespace toolkit {

namespace {

struct MetricsKey {
    std::string text;
    float size;
    TextStyle style;
    bool operator==(const MetricsKey&) const = default;
};
struct MetricsHash {
    size_t operator()(const MetricsKey& k) const
    {
        return std::hash<std::string> {}(k.text) ^ std::hash<float> {}(k.size) * 31 ^ hashStyle(k.style) * 131;
    }
};
struct StyleHash {
    size_t operator()(const TextStyle& s) const { return hashStyle(s); }
};

std::mutex g_mu;
std::unordered_map<TextStyle, FaceList, StyleHash> g_faces;
std::unordered_map<MetricsKey, ShapedTextPtr, MetricsHash> g_shaped;
std::atomic<uint64_t> g_generation { 1 };

FaceList buildFaceList(const TextStyle& style)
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

} // namespace

FaceList faceListForStyle(const TextStyle& style)
{
    {
        std::lock_guard lk(g_mu);
        if (auto it = g_faces.find(style); it != g_faces.end())
            return it->second;
    }
    FaceList list = buildFaceList(style);
    std::lock_guard lk(g_mu);
    return g_faces.emplace(style, std::move(list)).first->second;
}

ShapedTextPtr shapedTextFor(std::string_view text, float size, const TextStyle& style)
{
    MetricsKey key { std::string(text), size, style };
    {
        std::lock_guard lk(g_mu);
        // An entry without a baseline was shaped without fonts: try again.
        if (auto it = g_shaped.find(key); it != g_shaped.end() && it->second->metrics.baseline != 0)
            return it->second;
    }
    ShapedTextPtr shaped = shapeText(faceListForStyle(style), text, size, style);
    std::lock_guard lk(g_mu);
    // Live texts (recognition results) would grow the cache without end.
    if (g_shaped.size() >= 4096)
        g_shaped.clear();
    g_shaped[std::move(key)] = shaped;
    return shaped;
}

TextSize renderedTextSize(std::string_view text, float size, const TextStyle& style)
{
    const TextMetrics& m = shapedTextFor(text, size, style)->metrics;
    return { { m.width, m.height }, m.baseline };
}

void clearFontCache()
{
    std::lock_guard lk(g_mu);
    g_faces.clear();
    g_shaped.clear();
    g_generation.fetch_add(1);
}

uint64_t fontCacheGeneration() { return g_generation.load(); }

} // namespace toolkit
