#include "toolkit/text/TextPainter.h"

#include <hb.h>

#include <cmath>

#include "internal/core/Utf8.h"
#include "toolkit/text/GlyphCache.h"
#include "toolkit/text/Runs.h"

namespace toolkit {

namespace {

int to26(float size) { return int(std::lround(size * 64)); }

// Shapes one part and hands it out in sub-runs: glyphs the face has go
// together; a missing glyph (id 0) goes alone so it can be drawn as U+FFFD.
void shapeCallback(const ShapingInput& part, float scale, float& x, const RunCallback& emit)
{
    hb_buffer_t* buf = hb_buffer_create();
    const auto& text = *part.text;
    hb_buffer_add_codepoints(buf, reinterpret_cast<const hb_codepoint_t*>(text.data()), int(text.size()),
        unsigned(part.runStart), part.runEnd - part.runStart);
    hb_buffer_set_direction(buf, part.direction == Direction::RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (part.script)
        hb_buffer_set_script(buf, hb_script_from_iso15924_tag(part.script));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(part.face->font().sizedFont(part.size), buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);

    ShapedRun pending { part.face.get(), {} };
    int pendingAdvance = 0;
    auto flush = [&] {
        if (pending.glyphs.empty())
            return;
        emit(pending, x);
        x += float(pendingAdvance) / 64.f * scale;
        pending.glyphs.clear();
        pendingAdvance = 0;
    };
    for (unsigned i = 0; i < n; ++i) {
        ShapedGlyph g { info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset };
        if (g.id == 0) {
            flush();
            pending.glyphs.push_back(g);
            pendingAdvance = g.xAdvance;
            flush();
            continue;
        }
        pending.glyphs.push_back(g);
        pendingAdvance += g.xAdvance;
    }
    flush();
    hb_buffer_destroy(buf);
}

} // namespace

TextMetrics walkText(const FaceList& faces, std::string_view text, float size, const TextStyle& style, float scale,
    const RunCallback& emit)
{
    TextMetrics m;
    if (faces.empty())
        return m;
    std::u32string cps = core::utf8::runes(text);
    std::erase(cps, U'\r');

    const int size26 = to26(size);
    FaceMetrics fm = faceMetrics(*faces.front(), size26);
    m.height = float(fm.ascent + fm.descent + fm.lineGap) / 64.f;
    m.baseline = float(fm.ascent) / 64.f;

    ShapingInput whole;
    whole.text = &cps;
    whole.runStart = 0;
    whole.runEnd = int(cps.size());
    whole.face = faces.front();
    whole.size = size26;
    auto runs = splitRuns(faces, whole);

    float x = 0;
    const float spaceWidth = 10 * scale;
    const float tabStop = spaceWidth * float(style.tabWidth > 0 ? style.tabWidth : 4);
    for (auto& run : runs) {
        int start = run.runStart;
        for (int i = run.runStart; i < run.runEnd; ++i) {
            if (cps[i] != U'\t')
                continue;
            if (i > start) {
                ShapingInput part = run;
                part.runStart = start;
                part.runEnd = i;
                shapeCallback(part, scale, x, emit);
            }
            x = std::trunc((x + tabStop) / tabStop) * tabStop;
            start = i + 1;
        }
        if (start < run.runEnd) {
            ShapingInput part = run;
            part.runStart = start;
            shapeCallback(part, scale, x, emit);
        }
    }
    m.width = x;
    return m;
}

TextMetrics measureText(const FaceList& faces, std::string_view text, float size, const TextStyle& style)
{
    return walkText(faces, text, size, style, 1, [](const ShapedRun&, float) { });
}

namespace {
void drawStringAt(RgbaImage& dst, std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style, int top)
{
    if (faces.empty())
        return;
    const Face& primary = *faces.front();
    const int px = int(std::trunc(size * scale));
    if (px <= 0)
        return;
    const int y = top + int(std::ceil(float(faceMetrics(primary, px * 64).ascent) / 64.f));
    const unsigned replacement = primary.font().glyphFor(U'\uFFFD');
    walkText(faces, text, size, style, scale, [&](const ShapedRun& run, float x) {
        const int x0 = int(std::trunc(x));
        if (run.missingGlyph()) {
            blitGlyph(dst, primary.font(), replacement, px, x0, y, color);
            return;
        }
        int pen = 0;
        for (auto& g : run.glyphs) {
            int gx = x0 + int(std::lround(float(pen + g.xOffset) / 64.f * scale));
            int gy = y - int(std::lround(float(g.yOffset) / 64.f * scale));
            blitGlyph(dst, run.face->font(), g.id, px, gx, gy, color);
            pen += g.xAdvance;
        }
    });
}

} // namespace

void drawString(RgbaImage& dst, std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style)
{
    drawStringAt(dst, text, color, faces, size, scale, style, 0);
}

RgbaImage renderString(std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style, int* marginOut)
{
    TextMetrics m = walkText(faces, text, size, style, scale, [](const ShapedRun&, float) { });
    const int margin = int(std::ceil(size * scale * 0.5f));
    int w = int(std::ceil(m.width)) + 2, h = int(std::ceil(m.height * scale)) + 2 * margin;
    RgbaImage img(std::max(w, 1), std::max(h, 1), true);
    drawStringAt(img, text, color, faces, size, scale, style, margin);
    if (marginOut)
        *marginOut = margin;
    return img;
}

} // namespace toolkit
