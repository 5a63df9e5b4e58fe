/*
 * Turns a line of UTF-8 text into positioned glyphs and blits them into an image or a mask.
 * shapeLineBounds splits the text into runs of one bidirectional level, script and face, has
 * HarfBuzz shape each run that has a face, and records the left-to-right order of the runs.
 * placeRuns converts those runs from 1/64 pixel units to whole-pixel positions, and the drawing
 * methods fetch the matching bitmaps from m_fonts. Shaping runs under m_shapeMu. drawPlain
 * bypasses all of this and places one glyph per code point in text order.
 */
#include "internal/ui/overlay/OverlayShaping.h"

#include "internal/ui/overlay/OverlayTextEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "internal/core/Utf8.h"

namespace ui {

namespace {

// x is the pen position and y the baseline: g.left shifts the bitmap sideways from the pen and
// g.top lifts it above the baseline. Target columns left of fromColumn are not touched, and
// INT_MIN means there is no such limit.
template<class Target>
void blitGlyph(Target& target, const toolkit::GlyphBitmap& g, int x, int y, RGBA color, int fromColumn = INT_MIN)
{
    // Colour glyphs never come from the overlay's outline-only fonts.
    if (g.color)
        return;
    // With x = 10, g.left = 2 and fromColumn = 15 the bitmap starts at target column 12, so its
    // first 3 columns are skipped. INT_MIN is tested apart because subtracting from it could
    // overflow.
    const int firstCol = fromColumn == INT_MIN ? 0 : std::max(0, fromColumn - (x + g.left));
    for (int row = 0; row < g.height; ++row) {
        const std::uint8_t* src = &g.data[static_cast<std::size_t>(row) * g.width];
        for (int col = firstCol; col < g.width; ++col) {
            if (src[col])
                target.blend(x + g.left + col, y - g.top + row, color, src[col]);
        }
    }
}

bool isArabicOrHebrew(char32_t c)
{
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(static_cast<UChar32>(c), &err);
    return U_SUCCESS(err) && (sc == USCRIPT_ARABIC || sc == USCRIPT_HEBREW);
}

bool sticksToPrevious(char32_t c)
{
    // Marks, joiners and variation selectors belong to the character before
    // them; shaping them with another face would break the cluster.
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Embedding levels per code point from ICU's bidirectional algorithm.
std::vector<std::uint8_t> bidiLevels(const std::u32string& runes, bool rtl)
{
    // If ICU fails, these values are the result: every character gets the base direction's level,
    // and shaping still goes ahead.
    std::vector<std::uint8_t> levels(runes.size(), rtl ? 1 : 0);
    std::u16string u16;
    std::vector<std::int32_t> at; // UTF-16 index of each code point
    at.reserve(runes.size());
    for (char32_t c : runes) {
        at.push_back(static_cast<std::int32_t>(u16.size()));
        // ICU works on UTF-16, so a character above U+FFFF becomes a surrogate pair: U+1F600
        // leaves 0xF600, which gives 0xD83D and 0xDE00. Later characters then have a UTF-16 index
        // higher than their code point index, which is why the levels are looked up through `at`.
        if (c > 0xFFFF) {
            c -= 0x10000;
            u16.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            u16.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            u16.push_back(static_cast<char16_t>(c));
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<std::int32_t>(u16.size()), 0, &err);
    if (U_FAILURE(err) || !bidi)
        return levels;
    // ICU keeps a pointer to this text instead of copying it, so u16 must stay alive and unchanged
    // until ubidi_close.
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(u16.data()), static_cast<std::int32_t>(u16.size()),
        rtl ? 1 : 0, nullptr, &err);
    if (U_SUCCESS(err)) {
        for (std::size_t i = 0; i < runes.size(); ++i)
            levels[i] = ubidi_getLevelAt(bidi, at[i]);
    }
    ubidi_close(bidi);
    return levels;
}

// Scripts per code point; common and inherited characters take the script
// of the text around them (the one before, or the first real one after).
std::vector<UScriptCode> resolveScripts(const std::u32string& runes)
{
    std::vector<UScriptCode> out(runes.size(), USCRIPT_COMMON);
    // INVALID marks characters that come before the first real script. In "(ab)" the opening
    // bracket gets it here and turns Latin in the backward pass, while the closing bracket takes
    // Latin straight away.
    UScriptCode last = USCRIPT_INVALID_CODE;
    for (std::size_t i = 0; i < runes.size(); ++i) {
        UErrorCode err = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(static_cast<UChar32>(runes[i]), &err);
        if (U_FAILURE(err))
            sc = USCRIPT_COMMON;
        if (sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED)
            sc = last;
        else
            last = sc;
        out[i] = sc;
    }
    // Text with no real script at all, such as "12:30", ends up as COMMON throughout.
    UScriptCode next = USCRIPT_COMMON;
    for (std::size_t i = runes.size(); i-- > 0;) {
        if (out[i] == USCRIPT_INVALID_CODE)
            out[i] = next;
        else
            next = out[i];
    }
    return out;
}

// ICU's short names are four-letter ISO 15924 codes such as Latn, which is the form HarfBuzz
// parses. The -1 means the name ends at its terminating NUL.
hb_script_t toHbScript(UScriptCode sc)
{
    const char* name = uscript_getShortName(sc);
    return name ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

// Shapes runes [run.start, run.start + run.length) of `u32` with the run's
// face; the buffer is reused across runs, so it is cleared first.
void shapeRun(hb_buffer_t* buf, const std::vector<std::uint32_t>& u32, UScriptCode script, OverlayRun& run)
{
    hb_buffer_clear_contents(buf);
    // The whole line is passed with the run as a window into it, so HarfBuzz sees the neighbouring
    // characters and Arabic letters can join correctly at run edges. It also makes the cluster
    // values indexes into the whole line, not into the run.
    hb_buffer_add_utf32(buf, u32.data(), static_cast<int>(u32.size()), static_cast<unsigned>(run.start),
        static_cast<int>(run.length));
    hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, toHbScript(script));
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    // Direction and script are already set, so this only fills in the language.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(run.face->fontForSize(run.px), buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    run.glyphs.reserve(n);
    for (unsigned k = 0; k < n; ++k) {
        run.glyphs.push_back({ info[k].codepoint, pos[k].x_advance, pos[k].x_offset, pos[k].y_offset, info[k].cluster });
        run.advance += pos[k].x_advance;
    }
}

// Runs are drawn left to right, so right-to-left embeddings (an Arabic line
// with numbers or Latin names) need their runs put in visual order.
std::vector<std::size_t> visualRunOrder(const std::vector<OverlayRun>& runs)
{
    // For levels {1, 2, 2, 1} ICU returns {3, 1, 2, 0}: the right-to-left line is reversed, but
    // the two left-to-right runs inside it keep their own order.
    std::vector<UBiDiLevel> runLevels;
    for (const auto& r : runs)
        runLevels.push_back(r.level);
    std::vector<std::int32_t> order(runs.size());
    ubidi_reorderVisual(runLevels.data(), static_cast<std::int32_t>(runLevels.size()), order.data());
    std::vector<std::size_t> out;
    for (auto v : order)
        out.push_back(static_cast<std::size_t>(v));
    return out;
}

} // namespace

std::int32_t OverlayShapedLine::advance() const
{
    std::int64_t sum = 0;
    for (const auto& r : runs)
        sum += r.advance;
    return static_cast<std::int32_t>(sum);
}

std::vector<toolkit::PlacedGlyph> placeRuns(const OverlayShapedLine& line, int x, int baselineY)
{
    std::vector<toolkit::PlacedGlyph> out;
    // The pen stays in 1/64 pixel and only the final position is rounded, so errors do not add up.
    // Three glyphs of 480 units (7.5 pixels) land at 0, 8 and 15; rounding each advance would put
    // the third at 16.
    std::int64_t pen = 0;
    for (std::size_t vi : line.visual) {
        const OverlayRun& run = line.runs[vi];
        // A run without a face was not shaped: it has no glyphs and an advance of 0, so skipping
        // it agrees with advance().
        if (!run.face)
            continue;
        for (const auto& g : run.glyphs) {
            int gx = x + static_cast<int>(std::lround(double(pen + g.xOffset) / 64.0));
            // Font offsets point up while image rows count down, hence the subtraction.
            int gy = baselineY - static_cast<int>(std::lround(double(g.yOffset) / 64.0));
            // The font pointer is borrowed from the run's face; a placed glyph does not keep its
            // font alive.
            out.push_back({ &run.face->parsed(), g.id, run.px, gx, gy });
            pen += g.xAdvance;
        }
    }
    return out;
}

template<class Target>
void OverlayTextEngine::drawRunsInto(const OverlayShapedLine& line, Target& target, int x, int baselineY, RGBA color)
{
    const auto glyphs = placeRuns(line, x, baselineY);
    m_fonts.prepareGlyphs(glyphs);
    for (const auto& g : glyphs)
        blitGlyph(target, *m_fonts.glyphBitmap(*g.font, g.id, g.px), g.x, g.y, color);
}

// Fails only when no primary face can be had for the style. Empty text succeeds with no runs and
// zero extents, which callers have to expect. With withFallback false the font map is told not to
// go beyond the primary face.
core::Result<OverlayShapedLine> OverlayTextEngine::shapeLineBounds(std::string_view text, bool withFallback,
    const OverlayTextStyle& style)
{
    ShapeFacePtr primary = TRY(shapeFont(style));
    OverlayShapedLine out;
    if (text.empty())
        return out;
    std::u32string runes = core::utf8::runes(text);
    // One Arabic or Hebrew letter anywhere makes the whole line right-to-left, even if it opens
    // with Latin: in "OK" followed by an Arabic word, "OK" is drawn at the right end.
    bool rtl = false;
    for (char32_t c : runes) {
        if (isArabicOrHebrew(c)) {
            rtl = true;
            break;
        }
    }
    int px = static_cast<int>(effectiveTextSize(style.textSize));
    if (px < 1)
        px = 1;

    std::vector<std::uint8_t> levels = bidiLevels(runes, rtl);
    std::vector<UScriptCode> scripts = resolveScripts(runes);
    OverlayFallbackFontMap map { *this, primary, withFallback };
    std::vector<ShapeFacePtr> faces(runes.size());
    for (std::size_t i = 0; i < runes.size(); ++i) {
        // A mark keeps the face of its base only if that face has a glyph for it; otherwise it is
        // resolved alone and may start a new run.
        if (i > 0 && sticksToPrevious(runes[i]) && faces[i - 1] && faces[i - 1]->hasGlyph(runes[i]))
            faces[i] = faces[i - 1];
        else
            faces[i] = map.ResolveFace(runes[i]);
    }

    // Held until return, so it covers the HarfBuzz shaping and the extents query below. The faces
    // are resolved before it is taken.
    std::lock_guard lock(m_shapeMu);
    hb_buffer_t* buf = hb_buffer_create();
    std::vector<std::uint32_t> u32(runes.begin(), runes.end());
    std::size_t i = 0;
    while (i < runes.size()) {
        // Extends the run while level, script and face all stay the same. Runs without a face are
        // stored too, so together the runs cover every character in logical order.
        std::size_t j = i + 1;
        while (j < runes.size() && levels[j] == levels[i] && scripts[j] == scripts[i] && faces[j] == faces[i])
            ++j;
        OverlayRun run;
        run.face = faces[i];
        run.level = levels[i];
        run.px = px;
        run.start = i;
        run.length = j - i;
        if (run.face)
            shapeRun(buf, u32, scripts[i], run);
        out.runs.push_back(std::move(run));
        i = j;
    }
    hb_buffer_destroy(buf);

    // The extents come from the primary face alone, so fallback glyphs do not change the line's
    // ascent or height.
    hb_font_extents_t ext {};
    hb_font_get_h_extents(primary->fontForSize(px), &ext);
    out.ascent = ext.ascender;
    out.descent = ext.descender;
    out.gap = ext.line_gap;

    out.visual = visualRunOrder(out.runs);
    return out;
}

core::Result<ShapedLinePx> OverlayTextEngine::shapeLine(std::string_view text, const OverlayTextStyle& style)
{
    auto line = TRY(shapeLineBounds(text, true, style));
    // Rounds up to whole pixels: 833 units (just over 13 pixels) give 14, and 832 give exactly 13.
    int ascent = static_cast<int>((line.ascent + 63) / 64);
    return ShapedLinePx { std::move(line), ascent };
}

OverlayShapeMetrics OverlayTextEngine::shapeMetrics(std::string_view text, const OverlayTextStyle& style)
{
    auto line = shapeLineBounds(text, true, style);
    if (!line)
        return {};
    // Rounds up for either sign, so 65 gives 2 and -65 gives -1. Descent is negative, so
    // subtracting it adds the part below the baseline: an ascent of 832 and a descent of -200 make
    // 1032 units, or 17 pixels.
    auto ceil64 = [](std::int64_t v) { return static_cast<int>(v >= 0 ? (v + 63) / 64 : -((-v) / 64)); };
    return { ceil64(line->ascent), true, ceil64(line->advance()), ceil64(std::int64_t(line->ascent) - line->descent) };
}

// Gives one entry per glyph, in the same order. Glyphs that blitGlyph would not paint, such as
// spaces, get INT_MAX so that they drop out when keepFromBasis takes a minimum.
std::vector<int> OverlayTextEngine::inkLefts(const std::vector<toolkit::PlacedGlyph>& glyphs)
{
    std::vector<int> out;
    out.reserve(glyphs.size());
    for (const auto& g : glyphs) {
        auto bm = m_fonts.glyphBitmap(*g.font, g.id, g.px);
        const bool ink = bm && !bm->color && bm->width > 0 && bm->height > 0;
        out.push_back(ink ? g.x + bm->left : INT_MAX);
    }
    return out;
}

void OverlayTextEngine::drawGlyphsFrom(const std::vector<toolkit::PlacedGlyph>& glyphs, RGBAImage& image, RGBA color,
    int fromColumn)
{
    for (const auto& g : glyphs) {
        auto bm = m_fonts.glyphBitmap(*g.font, g.id, g.px);
        // A glyph that ends at or before fromColumn is skipped whole; one that straddles it is
        // painted from that column on.
        if (bm && g.x + bm->left + bm->width > fromColumn)
            blitGlyph(image, *bm, g.x, g.y, color, fromColumn);
    }
}

void OverlayTextEngine::drawRuns(const OverlayShapedLine& line, RGBAImage& image, int x, int baselineY, RGBA color)
{
    drawRunsInto(line, image, x, baselineY, color);
}

void OverlayTextEngine::drawRuns(const OverlayShapedLine& line, AlphaMask& mask, int x, int baselineY)
{
    // Both overloads go through drawRunsInto, so ink measured in a mask sits where the same line
    // would be painted in an image.
    drawRunsInto(line, mask, x, baselineY, RGBA { 255, 255, 255, 255 });
}

// Used when shaping fails: there is no kerning, joining or reordering, and a character missing
// from the face comes out as glyph 0.
void OverlayTextEngine::drawPlain(const HintedFace& face, std::string_view text, RGBAImage& image, int x,
    int baselineY, RGBA color)
{
    int px = static_cast<int>(face.size);
    std::int64_t pen = 0;
    for (char32_t c : core::utf8::runes(text)) {
        FT_UInt g;
        FT_Pos adv = 0;
        {
            // The loaded glyph lives in a slot of the FT_Face that the next load overwrites, so
            // the advance is copied out before the lock is released. If loading fails the advance
            // stays 0 and the pen does not move.
            auto lock = face.font->lockRaster();
            FT_Face f = face.font->ftFaceAt(px * 64);
            g = FT_Get_Char_Index(f, c);
            if (FT_Load_Glyph(f, g, FT_LOAD_DEFAULT) == 0)
                adv = f->glyph->advance.x;
        }
        auto bm = m_fonts.glyphBitmap(*face.font, g, px, true);
        blitGlyph(image, *bm, x + static_cast<int>(pen / 64), baselineY, color);
        pen += adv;
    }
}

} // namespace ui
