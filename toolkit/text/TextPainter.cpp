/*
 * Shapes a string once with HarfBuzz into a scale-free list of glyph pieces, then lays that list
 * out at any scale for measuring, placing or drawing. shapeText splits the text into runs and
 * hands the stretches between tabs to shapePart. replayText alone moves the pen across the pieces,
 * so a measured width and the drawn positions come from the same steps. placeGlyphs turns pen
 * positions into whole pixels, and drawString and renderString blit the result.
 */
#include "toolkit/text/TextPainter.h"

#include "toolkit/text/FontSystem.h"

#include <hb.h>

#include <cmath>

#include "internal/core/Utf8.h"
#include "toolkit/text/GlyphCache.h"
#include "toolkit/text/Runs.h"

namespace toolkit {

namespace {

// Converts a size to 26.6 fixed point, 64 steps to the unit: 13.3 gives 851.2, rounded to 851.
int to26(float size) { return int(std::lround(size * 64)); }

// Shapes one part and records it in sub-runs: glyphs the face has go
// together; a missing glyph (id 0) goes alone so it can be drawn as U+FFFD.
void shapePart(const ShapingInput& part, const FacePtr& face, std::vector<ShapedText::Piece>& out, size_t& glyphCount)
{
    // The info and pos arrays below belong to this buffer, so the glyphs are copied into pieces
    // before it is destroyed.
    hb_buffer_t* buf = hb_buffer_create();
    const auto& text = *part.text;
    // The whole text is passed with an offset and a length rather than just the slice, so HarfBuzz
    // sees the neighbouring characters as context. Letters that join, as in Arabic, can then take
    // the right form at the edge of a part.
    hb_buffer_add_codepoints(buf, reinterpret_cast<const hb_codepoint_t*>(text.data()), int(text.size()),
        unsigned(part.runStart), part.runEnd - part.runStart);
    hb_buffer_set_direction(buf, part.direction == Direction::RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (part.script)
        hb_buffer_set_script(buf, hb_script_from_iso15924_tag(part.script));
    // Fills in just the properties still unset, so the direction set above stays and the script is
    // guessed only when the part has none.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face->font().sizedFont(part.size), buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    glyphCount += n;

    ShapedText::Piece pending;
    pending.run.face = face.get();
    // Closes the pending piece, if it holds glyphs, and starts a fresh one on the same face.
    auto flush = [&] {
        if (pending.run.glyphs.empty())
            return;
        out.push_back(std::move(pending));
        pending = {};
        pending.run.face = face.get();
    };
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, the codepoint field holds a glyph index of the face, no longer a
        // character.
        ShapedGlyph g { info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset };
        if (g.id == 0) {
            // Flushing before and after leaves the missing glyph alone in its piece, which is what
            // missingGlyph() tests for. Glyphs 5, 0, 7 become three pieces.
            flush();
            pending.run.glyphs.push_back(g);
            pending.advance = g.xAdvance;
            flush();
            continue;
        }
        pending.run.glyphs.push_back(g);
        pending.advance += g.xAdvance;
    }
    flush();
    hb_buffer_destroy(buf);
}

} // namespace

ShapedTextPtr shapeText(const FaceList& faces, std::string_view text, float size, const TextStyle& style)
{
    auto shaped = std::make_shared<ShapedText>();
    shaped->tabWidth = style.tabWidth;
    // Without a face there is nothing to measure with: the result has no pieces and zero metrics,
    // and placeGlyphs returns an empty list for it.
    if (faces.empty())
        return shaped;
    // The pieces point to faces by raw pointer, so the result holds the face list itself.
    shaped->faces = faces;
    std::u32string cps = core::utf8::runes(text);
    std::erase(cps, U'\r');

    const int size26 = to26(size);
    FaceMetrics fm = faceMetrics(*faces.front(), size26);
    shaped->metrics.height = float(fm.ascent + fm.descent + fm.lineGap) / 64.f;
    shaped->metrics.baseline = float(fm.ascent) / 64.f;

    ShapingInput whole;
    // The inputs refer to cps by pointer and index into it, so it must stay alive and unchanged
    // until the last part is shaped.
    whole.text = &cps;
    whole.runStart = 0;
    whole.runEnd = int(cps.size());
    whole.face = faces.front();
    whole.size = size26;
    auto runs = splitRuns(faces, whole);

    auto& pieces = shaped->pieces;
    for (auto& run : runs) {
        int start = run.runStart;
        // Cuts the run at its tabs. For "ab\tc" it shapes 0 to 2, adds a tab piece, and leaves 3
        // to 4 to the code after the loop. Adjacent tabs give adjacent tab pieces with no empty
        // part between them.
        for (int i = run.runStart; i < run.runEnd; ++i) {
            if (cps[i] != U'\t')
                continue;
            if (i > start) {
                ShapingInput part = run;
                part.runStart = start;
                part.runEnd = i;
                shapePart(part, run.face, pieces, shaped->glyphCount);
            }
            ShapedText::Piece tab;
            tab.tab = true;
            pieces.push_back(std::move(tab));
            start = i + 1;
        }
        if (start < run.runEnd) {
            ShapingInput part = run;
            part.runStart = start;
            shapePart(part, run.face, pieces, shaped->glyphCount);
        }
    }
    // The width comes from a replay rather than a sum of advances, because a tab's width depends
    // on where the pen stands.
    shaped->metrics.width = replayText(*shaped, 1, [](const ShapedRun&, float) { });
    return shaped;
}

float replayText(const ShapedText& shaped, float scale, const RunCallback& emit)
{
    float x = 0;
    const float spaceWidth = 10 * scale;
    const float tabStop = spaceWidth * float(shaped.tabWidth > 0 ? shaped.tabWidth : 4);
    for (auto& p : shaped.pieces) {
        if (p.tab) {
            // Goes to the next stop strictly after the pen. With stops 40 apart, a pen at 25 moves
            // to 40, and one already at 40 moves to 80.
            x = std::trunc((x + tabStop) / tabStop) * tabStop;
            continue;
        }
        emit(p.run, x);
        x += float(p.advance) / 64.f * scale;
    }
    return x;
}

TextMetrics walkText(const FaceList& faces, std::string_view text, float size, const TextStyle& style, float scale,
    const RunCallback& emit)
{
    auto shaped = shapeText(faces, text, size, style);
    TextMetrics m = shaped->metrics;
    m.width = replayText(*shaped, scale, emit);
    return m;
}

TextMetrics measureText(const FaceList& faces, std::string_view text, float size, const TextStyle& style)
{
    return shapeText(faces, text, size, style)->metrics;
}

void prepareGlyphs(std::span<const PlacedGlyph> glyphs) { activeFonts().prepareGlyphs(glyphs); }

// The glyphs returned carry bare font pointers taken from the faces, so the faces must outlive
// them.
std::vector<PlacedGlyph> placeGlyphs(const ShapedText& shaped, float size, float scale)
{
    std::vector<PlacedGlyph> out;
    if (shaped.faces.empty())
        return out;
    const Face& primary = *shaped.faces.front();
    // The raster size is a whole number of pixels: size 13 at scale 1.25 is 16.25, so 16. Advances
    // still use the exact scale.
    const int px = int(std::trunc(size * scale));
    if (px <= 0)
        return out;
    out.reserve(shaped.glyphCount);
    const int y = int(std::ceil(float(faceMetrics(primary, px * 64).ascent) / 64.f));
    replayText(shaped, scale, [&](const ShapedRun& run, float x) {
        const int x0 = int(std::trunc(x));
        if (run.missingGlyph()) {
            // Glyph 0 belongs to whichever face failed, so the replacement character is taken from
            // the primary face instead.
            out.push_back({ &primary.font(), primary.font().glyphFor(U'\uFFFD'), px, x0, y });
            return;
        }
        int pen = 0;
        for (auto& g : run.glyphs) {
            // The pen stays in unscaled 26.6 units and is rounded per glyph, so rounding errors do
            // not add up along the run. An offset of 512 at scale 1.5 is 12 pixels.
            int gx = x0 + int(std::lround(float(pen + g.xOffset) / 64.f * scale));
            // HarfBuzz offsets grow upwards and image rows grow downwards, hence the minus.
            int gy = y - int(std::lround(float(g.yOffset) / 64.f * scale));
            out.push_back({ &run.face->font(), g.id, px, gx, gy });
            pen += g.xAdvance;
        }
    });
    return out;
}

namespace {

void drawPlaced(RgbaImage& dst, const std::vector<PlacedGlyph>& glyphs, int top, Color color)
{
    for (auto& g : glyphs)
        blitGlyph(dst, *g.font, g.id, g.px, g.x, top + g.y, color);
}

} // namespace

void drawString(RgbaImage& dst, std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style)
{
    drawPlaced(dst, placeGlyphs(*shapeText(faces, text, size, style), size, scale), 0, color);
}

RgbaImage renderString(std::string_view text, Color color, const FaceList& faces, float size, float scale,
    const TextStyle& style, int* marginOut)
{
    auto shaped = shapeText(faces, text, size, style);
    const float width = replayText(*shaped, scale, [](const ShapedRun&, float) { });
    // Half the pixel size, rounded up: size 13 at scale 1 gives 7 rows above and 7 below.
    const int margin = int(std::ceil(size * scale * 0.5f));
    int w = int(std::ceil(width)) + 2, h = int(std::ceil(shaped->metrics.height * scale)) + 2 * margin;
    // The height can come out as 0, for instance with no faces and size 0, so both sides are kept
    // at 1 or more.
    RgbaImage img(std::max(w, 1), std::max(h, 1), true);
    drawPlaced(img, placeGlyphs(*shaped, size, scale), margin, color);
    if (marginOut)
        *marginOut = margin;
    return img;
}

} // namespace toolkit
