#include "internal/ui/windows/StreamLinePainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "internal/core/Strings.h"

namespace ui {

namespace {

// Every premultiplied channel value, by alpha then channel: a glyph layer is
// mostly edge pixels, and a lookup is cheaper than the two divisions.
struct PremultiplyTable {
    std::array<std::array<std::uint8_t, 256>, 256> value {};
    constexpr PremultiplyTable()
    {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                value[a][c] = std::uint8_t(((c * a * 257) / 255) / 256);
    }
};
constexpr PremultiplyTable kPremultiplied;

// Whether four neighbouring straight-alpha pixels are all transparent: a
// layer is mostly empty between and around its glyphs, and one test of its
// alpha bytes skips them four at a time.
bool fourClear(const std::uint8_t* p)
{
    static_assert(std::endian::native == std::endian::little, "alpha is the high byte of each pixel's word");
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0xFF000000FF000000ull) == 0;
}

} // namespace

void drawSegmentNRGBA(toolkit::RgbaImage& dst, const RGBAImage& seg, int x, int y)
{
    drawSegmentNRGBA(dst, seg, x, y, 0);
}

void drawSegmentNRGBA(toolkit::RgbaImage& dst, const RGBAImage& seg, int x, int y, int fromColumn)
{
    const int x0 = std::max({ 0, x, fromColumn }), y0 = std::max(0, y);
    const int x1 = std::min(dst.width, x + seg.width), y1 = std::min(dst.height, y + seg.height);
    if (x0 >= x1)
        return;
    for (int dy = y0; dy < y1; ++dy) {
        const std::uint8_t* s = &seg.pixels[(std::size_t(dy - y) * std::size_t(seg.width) + std::size_t(x0 - x)) * 4];
        std::uint8_t* d = dst.at(x0, dy);
        int dx = x0;
        while (dx < x1) {
            if (dx + 4 <= x1 && fourClear(s)) {
                dx += 4, s += 16, d += 16;
                continue;
            }
            if (const unsigned a = s[3]; a != 0) {
                const auto& row = kPremultiplied.value[a];
                d[0] = row[s[0]];
                d[1] = row[s[1]];
                d[2] = row[s[2]];
                d[3] = std::uint8_t(a);
            }
            ++dx, s += 4, d += 4;
        }
    }
}

int paintedReach(const RGBAImage& seg, int x, int y, int width, int height)
{
    const int c0 = std::max(0, -x), c1 = std::min(seg.width, width - x);
    const int r0 = std::max(0, -y), r1 = std::min(seg.height, height - y);
    int reach = 0;
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* row = &seg.pixels[std::size_t(r) * std::size_t(seg.width) * 4];
        // From the right, down to the reach found so far.
        for (int c = c1 - 1; c >= c0 && x + c + 1 > reach; --c) {
            if (c >= c0 + 3 && fourClear(row + std::size_t(c - 3) * 4)) {
                c -= 3;
                continue;
            }
            if (row[std::size_t(c) * 4 + 3] != 0) {
                reach = x + c + 1;
                break;
            }
        }
    }
    return reach;
}

int paintedColumns(const toolkit::RgbaImage& img)
{
    int right = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = img.width - 1; x >= right; --x)
            if (img.at(x, y)[3] != 0) {
                right = x + 1;
                break;
            }
    return right;
}

toolkit::RgbaImage leftColumns(const toolkit::RgbaImage& img, int columns)
{
    columns = std::clamp(columns, 0, img.width);
    toolkit::RgbaImage out(columns, img.height, img.premultiplied);
    for (int y = 0; y < img.height && columns > 0; ++y)
        std::copy_n(img.at(0, y), std::size_t(columns) * 4, out.at(0, y));
    return out;
}

namespace {

constexpr int kColumnBlock = 64;

int wholeBlocks(int columns) { return (columns + kColumnBlock - 1) / kColumnBlock * kColumnBlock; }

// The layers of a line in painting order (every shadow first, then every
// text, runs side by side), each rendered from the layer in its place in
// `before` when there is one.
std::vector<PaintedStreamLine::Layer> lineLayers(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, int fullWidth, float h, const PaintedStreamLine* before = nullptr)
{
    struct Segment {
        std::string_view text;
        OverlayTextStyle style;
        float width;
    };
    std::vector<Segment> segments;
    const bool oneBlankRun = line.runs.size() == 1 && core::trimSpace(line.runs.front().text).empty();
    if (!oneBlankRun) {
        for (auto& run : line.runs) {
            RGBA color = run.placeholder ? style.placeholderColor : run.live ? style.liveColor : style.committedColor;
            OverlayTextStyle s = overlayStyleForRun(style, color, run.textSize);
            segments.push_back({ run.text, s, std::max(1.0f, engine.measure(run.text, s)) });
        }
    }
    float total = 0;
    for (auto& seg : segments)
        total += seg.width;
    float x0 = 0;
    if (style.fitSingleLine && total > float(fullWidth))
        x0 = float(fullWidth) - total;
    std::vector<PaintedStreamLine::Layer> layers;
    auto addLayers = [&](bool shadow) {
        float x = x0;
        for (auto& seg : segments) {
            const std::size_t at = layers.size();
            const RGBAImagePtr basis = before && at < before->layers.size() ? before->layers[at].image : nullptr;
            if (auto layer = engine.renderLineFrom(seg.text, shadow, seg.width, h, seg.style, basis); layer.image)
                layers.push_back({ std::move(layer.image), int(x + 0.5f), layer.keptColumns });
            x += seg.width;
        }
    };
    if (style.shadowEnabled)
        addLayers(true);
    addLayers(false);
    return layers;
}

// The first column of an image `height` rows high in which the two layers,
// each drawn at (x, 0), give different pixels; at most `limit`.
int firstDifferentColumn(const RGBAImage& a, const RGBAImage& b, int x, int height, int limit)
{
    if (a.height != b.height)
        return 0;
    const int shared = std::min(a.width, b.width);
    limit = std::min(limit, x + shared);
    const int c0 = std::max(0, -x);
    const int rows = std::min(a.height, height);
    for (int r = 0; r < rows && x + c0 < limit; ++r) {
        const std::size_t at = (std::size_t(r) * std::size_t(a.width) + std::size_t(c0)) * 4;
        const std::size_t bt = (std::size_t(r) * std::size_t(b.width) + std::size_t(c0)) * 4;
        const std::size_t bytes = std::size_t(limit - x - c0) * 4;
        if (std::memcmp(&a.pixels[at], &b.pixels[bt], bytes) == 0)
            continue;
        const auto diff = std::mismatch(a.pixels.begin() + std::ptrdiff_t(at), a.pixels.begin() + std::ptrdiff_t(at + bytes),
            b.pixels.begin() + std::ptrdiff_t(bt));
        limit = x + c0 + int((diff.first - (a.pixels.begin() + std::ptrdiff_t(at))) / 4);
    }
    return std::max(0, limit);
}

// Paints the line into an image of the inner width, or (`trimmed`) into one
// only as wide as the layers' painted pixels reach in whole blocks: a short
// line then clears and carries no transparent tail. The columns before
// `keep` are copied from `before`, which holds them already.
toolkit::RgbaImage paintLayers(const std::vector<PaintedStreamLine::Layer>& layers, int fullWidth, int height,
    bool trimmed, const toolkit::RgbaImage* before, int keep)
{
    int width = fullWidth;
    if (trimmed) {
        // Only as wide as the layers paint, found before painting: the line
        // is then painted once, into its final image.
        int reach = 0;
        for (auto& l : layers)
            reach = std::max(reach, paintedReach(*l.image, l.x, 0, fullWidth, height));
        width = std::min(fullWidth, wholeBlocks(reach));
    }
    toolkit::RgbaImage img(width, height, true);
    keep = before ? std::min(keep, width) : 0;
    if (keep > 0)
        for (int y = 0; y < height; ++y)
            std::copy_n(before->at(0, y), std::size_t(keep) * 4, img.at(0, y));
    for (auto& l : layers)
        drawSegmentNRGBA(img, *l.image, l.x, 0, keep);
    return img;
}

toolkit::RgbaImage paintLine(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float iw, float h, bool trimmed)
{
    const int fullWidth = std::max(1, int(iw + 0.5f)), height = std::max(1, int(h + 0.5f));
    return paintLayers(lineLayers(engine, style, line, fullWidth, h), fullWidth, height, trimmed, nullptr, 0);
}

} // namespace

toolkit::RgbaImage renderSourceStreamLine(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float iw, float h)
{
    return paintLine(engine, style, line, iw, h, false);
}

toolkit::RgbaImage renderSourceStreamLineColumns(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float iw, float h)
{
    return paintLine(engine, style, line, iw, h, true);
}

PaintedStreamLine paintSourceStreamLine(const StreamTextEngine& engine, const SourceStreamStyle& style,
    const SourceStreamLine& line, float iw, float h, const PaintedStreamLine* before)
{
    const int fullWidth = std::max(1, int(iw + 0.5f)), height = std::max(1, int(h + 0.5f));
    PaintedStreamLine out;
    out.layers = lineLayers(engine, style, line, fullWidth, h, before);
    // The columns before the first in which any layer differs from the one
    // painted before it (same place, same height) are the same pixels.
    int keep = 0;
    const toolkit::RgbaImage* old = before && before->image ? before->image.get() : nullptr;
    if (old && old->height == height && before->layers.size() == out.layers.size()) {
        keep = old->width;
        for (std::size_t i = 0; i < out.layers.size() && keep > 0; ++i) {
            const auto& was = before->layers[i];
            const auto& now = out.layers[i];
            if (was.x != now.x)
                keep = 0;
            else if (was.image != now.image)
                keep = now.keptColumns > 0 ? std::clamp(now.x + now.keptColumns, 0, keep)
                                           : firstDifferentColumn(*was.image, *now.image, now.x, height, keep);
        }
    }
    toolkit::RgbaImage img = paintLayers(out.layers, fullWidth, height, true, old, keep);
    out.keptColumns = old ? std::min(keep, img.width) : 0;
    if (img.width > 0)
        out.image = std::make_shared<const toolkit::RgbaImage>(std::move(img));
    return out;
}

} // namespace ui
