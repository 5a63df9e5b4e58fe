/*
 * Measures, wraps and renders overlay text, caching the results under keys built from the style
 * and the text. Cached entry points call noteThemeFonts, normalise the style and then build the
 * key, in that order. measureText supplies the widths for wrapText, while inkExtents feeds
 * topInsetFor, which places the baseline for rendering and is matched by lineHeight.
 * renderLineFrom can copy the unchanged left part of an earlier layer instead of drawing it again.
 * Font exceptions end in a toolkit measurement, an empty layer or an empty result, so they do not
 * reach the caller from these paths.
 */
#include "internal/ui/overlay/OverlayText.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/translate/Languages.h"
#include "internal/ui/overlay/OverlayCache.h"
#include "internal/ui/overlay/OverlayFonts.h"
#include "internal/ui/overlay/OverlayShaping.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/textfix/TextClasses.h"

namespace ui {

namespace {

// Characters of ambiguous East Asian width count as narrow. Only the estimate in toolkitMeasure
// depends on this.
bool isWide(char32_t r)
{
    int w = u_getIntPropertyValue(static_cast<UChar32>(r), UCHAR_EAST_ASIAN_WIDTH);
    return w == U_EA_WIDE || w == U_EA_FULLWIDTH;
}

// Putting the effective size into the style lets different raw sizes with the same effective size
// share cache entries. Methods that call each other normalise again, so effectiveTextSize has to
// return its own results unchanged for their keys to agree.
OverlayTextStyle normalized(const OverlayTextStyle& s)
{
    OverlayTextStyle out = s;
    out.textSize = effectiveTextSize(s.textSize);
    return out;
}

// One character from the Thai block is enough; it widens the wrap margin and enlarges the rendered
// layer.
bool hasThai(std::string_view text)
{
    for (char32_t r : core::utf8::runes(text)) {
        if (r >= 0x0E00 && r <= 0x0E7F)
            return true;
    }
    return false;
}

bool isBlank(std::string_view s)
{
    return core::trimSpace(s).empty();
}

std::string trimRight(std::string_view s)
{
    // Trailing white space only; leading blanks were never put on a line.
    std::string_view t = core::trimSpace(s);
    if (t.empty())
        return {};
    // trimSpace returns a view into s, so the pointer difference is the number of leading blanks.
    // For "  ab " it is 2, and the first 2 + 2 bytes, "  ab", are kept.
    std::size_t start = static_cast<std::size_t>(t.data() - s.data());
    return std::string(s.substr(0, start + t.size()));
}

// Keeps trailing blanks, so " ab " becomes "ab ". wrapWords relies on that to hold the next word
// apart.
std::string trimLeft(std::string_view s)
{
    std::string_view t = core::trimSpace(s);
    if (t.empty())
        return {};
    return std::string(s.substr(static_cast<std::size_t>(t.data() - s.data())));
}

bool isMarkRune(char32_t r)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_M_MASK) != 0;
}

// measureInkExtents draws these to find the highest and lowest painted rows. They combine stacked
// marks above with deep marks and descenders below, so dropping one can shrink the line height for
// its script.
const char* const inkSamples[] = {
    "Mg",
    "ÁÉÎgjpqy",
    "A\u0302g",
    "ЙЁруфдщ",
    "靄鬱「」ひらがなカタカナ",
    "뷁똠쀍",
    "กี้ ญู้ ปี่ ฟื้น ฎุ ฏู",
    "भ हूँ श्री कृष्ण ईं",
    "آ إذا الصِّينِيَّةِ إِنَّ مُؤْتَمَر",
    "ဦ မြန်မာ ကျေးဇူး",
    "ភាសាខ្មែរ សួស្តី",
};

// lineHeight measures these when the style is compact or when no ink could be measured.
const char* const heightSamples[] = {
    "Mg", "Ág", "A\u0302g", "भ", "ำ", "ဦ", "ភ", "हूँ", "กี้", "श्री", "कृष्ण",
};

} // namespace

// Colours and shadow settings belong in the key because rendered images are cached under it. Sizes
// and offsets are written with two decimals, so 12.001 and 12.004 share a key. A field added here
// must also be compared in sameKeyFields, or styleKeys would return another style's keys.
std::string overlayStyleCacheKey(const OverlayTextStyle& s)
{
    return core::sprintf("%.2f|%d|%d|%d|%d|%d|%d|%d|%d|%.2f|%.2f|%t|%t|%t|%t|%t|%s|%t", s.textSize, s.textColor.r,
        s.textColor.g, s.textColor.b, s.textColor.a, s.shadowColor.r, s.shadowColor.g, s.shadowColor.b,
        s.shadowColor.a, s.shadowOffsetX, s.shadowOffsetY, s.textStyle.bold, s.textStyle.italic,
        s.textStyle.monospace, s.textStyle.symbol, s.shadowEnabled, s.fontPath, s.compactMetrics);
}

namespace {

// Whether two styles have the same cache keys: every field the keys hold,
// compared as stored.
bool sameKeyFields(const OverlayTextStyle& a, const OverlayTextStyle& b)
{
    // Floats are compared exactly although the keys round them. Styles that differ by less than
    // the rounding only take up two entries with equal strings.
    auto same = [](RGBA x, RGBA y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; };
    return a.textSize == b.textSize && same(a.textColor, b.textColor) && same(a.shadowColor, b.shadowColor)
        && a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY
        && a.textStyle.bold == b.textStyle.bold && a.textStyle.italic == b.textStyle.italic
        && a.textStyle.monospace == b.textStyle.monospace && a.textStyle.symbol == b.textStyle.symbol
        && a.shadowEnabled == b.shadowEnabled && a.compactMetrics == b.compactMetrics && a.fontPath == b.fontPath;
}

// A handful of styles are in use at a time (a window's committed, live and
// placeholder colours, a fitted size); more than this and the list starts over.
constexpr std::size_t kKeptStyleKeys = 64;

} // namespace

// Remembers the formatted keys per style so that a cache lookup does not format a string each
// time. Formatting happens between the two locks, so two threads may both miss and add the same
// style; the first entry is then found, and both hold equal keys.
OverlayTextEngine::StyleKeys OverlayTextEngine::styleKeys(const OverlayTextStyle& style)
{
    {
        std::lock_guard lock(m_styleKeysMu);
        for (const auto& [s, keys] : m_styleKeys)
            if (sameKeyFields(s, style))
                return keys;
    }
    // The second key, used for ink, leaves out colours and shadow because they do not move the
    // glyphs. Styles that differ only in those share one ink measurement.
    StyleKeys keys { overlayStyleCacheKey(style),
        core::sprintf("%s|%.2f|%t|%t", style.fontPath, style.textSize, style.textStyle.bold, style.textStyle.italic) };
    std::lock_guard lock(m_styleKeysMu);
    if (m_styleKeys.size() >= kKeptStyleKeys)
        m_styleKeys.clear();
    m_styleKeys.emplace_back(style, keys);
    return keys;
}

OverlaySize OverlayTextEngine::toolkitMeasure(std::string_view text, float size, const TextStyle& ts)
{
    OverlayToolkitMeasure fn;
    {
        // The hook is copied under the lock and called outside it, so a slow hook does not block
        // setToolkitMeasure, and a hook that calls it does not deadlock.
        std::lock_guard lock(m_measureHookMu);
        fn = m_toolkitMeasure;
    }
    if (fn)
        return fn(text, size, ts);
    // Without a hook the size is estimated: a wide character counts as one text size and others as
    // 0.55 of it. One of each at size 16 gives 24.8, rounded up to 25, and a height of 19.2,
    // rounded up to 20.
    float w = 0;
    for (char32_t r : core::utf8::runes(text))
        w += isWide(r) ? size : size * 0.55f;
    return { std::ceil(w), std::ceil(size * 1.2f) };
}

void OverlayTextEngine::setToolkitMeasure(OverlayToolkitMeasure measure)
{
    std::lock_guard lock(m_measureHookMu);
    m_toolkitMeasure = std::move(measure);
}

// The remembered style keys are kept, since they depend only on style fields and not on the loaded
// fonts.
void OverlayTextEngine::clearCaches()
{
    m_lineImages.clear();
    m_wraps.clear();
    m_lineHeights.clear();
    m_measures.clear();
    m_inks.clear();
    // Their glyphs point into fonts the theme may drop.
    std::lock_guard lock(m_layerGlyphsMu);
    m_layerGlyphs.clear();
}

OverlayCacheSizes OverlayTextEngine::cacheSizes() const
{
    return { m_lineImages.size(), m_wraps.size(), m_lineHeights.size(), m_measures.size(), m_inks.size() };
}

// Tries shaping first, then the plain face's advance and line height, then the toolkit
// measurement.
OverlaySize OverlayTextEngine::measureText(std::string_view text, const OverlayTextStyle& rawStyle)
{
    noteThemeFonts();
    OverlayTextStyle style = normalized(rawStyle);
    std::string key = styleKeys(style).full;
    key += "|M|";
    key += text;
    if (auto cached = m_measures.get(key))
        return *cached;
    OverlaySize size;
    try {
        auto m = shapeMetrics(text, style);
        if (m.ok) {
            size = { float(m.width), float(m.height) };
            // Empty text shapes successfully but has zero extents, so its height is taken from the
            // toolkit.
            if (size.height <= 0)
                size.height = toolkitMeasure(text, style.textSize, style.textStyle).height;
        } else if (auto face = fontFace(style)) {
            size.width = float((*face)->measureAdvance(text));
            size.height = float((*face)->lineHeight());
            if (size.height <= 0)
                size.height = toolkitMeasure(text, style.textSize, style.textStyle).height;
        } else {
            size = toolkitMeasure(text, style.textSize, style.textStyle);
        }
    } catch (const std::exception& e) {
        markBrokenFont(e.what(), style);
        size = toolkitMeasure(text, style.textSize, style.textStyle);
    }
    // Results from the toolkit after a font failure are cached too, and are returned as long as
    // the entry stays in the cache.
    m_measures.store(key, size);
    return size;
}

// Draws each sample into a mask and finds the first and last rows with ink, relative to the
// baseline and negative above it. A sample that cannot be shaped is skipped, while an exception
// discards everything and leaves ok false.
OverlayInkExtentsValue OverlayTextEngine::measureInkExtents(const OverlayTextStyle& rawStyle)
{
    OverlayTextStyle style = normalized(rawStyle);
    OverlayInkExtentsValue v;
    try {
        int b = static_cast<int>(style.textSize * 2);
        for (const char* sample : inkSamples) {
            auto line = shapeLineBounds(sample, false, style);
            if (!line || line->runs.empty())
                continue;
            v.ascent = std::max(v.ascent, static_cast<int>((line->ascent + 63) / 64));
            int adv = static_cast<int>((std::max<std::int64_t>(0, line->advance()) + 63) / 64);
            // The baseline sits at row b + 16, with as many rows below as above. At size 20, b is
            // 40, the mask has 112 rows and the baseline is row 56, so ink first seen in row 38
            // gives a top of -18.
            AlphaMask mask(b + adv + 8, 2 * b + 32);
            drawRuns(*line, mask, 0, b + 16);
            for (int row = 0; row < mask.height; ++row) {
                const auto* p = &mask.pixels[static_cast<std::size_t>(row) * mask.width];
                if (std::any_of(p, p + mask.width, [](std::uint8_t c) { return c != 0; })) {
                    int h = row - b - 16;
                    if (!v.ok) {
                        v.top = v.bottom = h;
                        v.ok = true;
                    } else {
                        v.top = std::min(v.top, h);
                        v.bottom = std::max(v.bottom, h);
                    }
                }
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return v;
}

OverlayInkExtentsValue OverlayTextEngine::inkExtents(const OverlayTextStyle& rawStyle)
{
    noteThemeFonts();
    OverlayTextStyle style = normalized(rawStyle);
    const std::string key = styleKeys(style).ink;
    if (auto cached = m_inks.get(key))
        return *cached;
    // Depends only on the ink key, so text and placeholder styles that differ in colour reuse the
    // value.
    return m_inks.put(key, measureInkExtents(style));
}

// Returns the rows between the layer's top and the font's ascent line; the baseline is then at
// inset + ascent. With an ink top of -24 and an ascent of 19 the normal inset is 24 - 19 + 6 = 11,
// the baseline is row 30 and the highest ink falls in row 6. Compact styles add space only when
// ink rises above the ascent, so the same font gives 9, and an ascent of 26 gives 4.
float OverlayTextEngine::topInsetFor(const OverlayTextStyle& style)
{
    auto ink = inkExtents(style);
    int rise = -ink.top;
    if (style.compactMetrics)
        return float(ink.ok && ink.ascent < rise ? rise - ink.ascent + 4 : 4);
    return float(ink.ok ? rise - ink.ascent + 6 : 16);
}

float OverlayTextEngine::lineHeight(const OverlayTextStyle& rawStyle)
{
    noteThemeFonts();
    OverlayTextStyle style = normalized(rawStyle);
    const std::string key = styleKeys(style).full;
    if (auto cached = m_lineHeights.get(key))
        return *cached;
    // Only a shadow that falls downward needs more height.
    float extra = style.shadowOffsetY > 0 ? style.shadowOffsetY : 0;
    float h;
    auto ink = inkExtents(style);
    if (!style.compactMetrics && ink.ok) {
        // The 9 is 1 because both end rows count, 6 for the inset above the ink and 2 for space
        // below it. A top of -24 and a bottom of 7 are 32 rows of ink and give 40.
        h = float(ink.bottom - ink.top + 9) + extra;
    } else {
        float tallest = 0;
        for (const char* s : heightSamples)
            tallest = std::max(tallest, measureText(s, style).height);
        h = tallest + 2 + topInsetFor(style) + extra;
    }
    m_lineHeights.store(key, h);
    return h;
}

// False asks for the roomier metrics based on ink. That is the answer for an unknown language and
// for the listed ones, whose scripts put marks above or below the letters; a key that is not two
// letters long counts as compact without consulting the list.
bool languageUsesCompactLineMetrics(std::string_view language)
{
    std::string key = core::toLower(core::trimSpace(translate::NormalizeLanguage(language)));
    if (key.empty())
        return false;
    if (key.size() != 2)
        return true;
    static const char* const tall[] = { "ar", "bn", "fa", "hi", "km", "lo", "mr", "my", "ne", "th", "ur" };
    for (const char* t : tall) {
        if (key == t)
            return false;
    }
    return true;
}

RGBAImagePtr OverlayTextEngine::renderLine(std::string_view text, bool shadow, float width, float height,
    const OverlayTextStyle& style)
{
    return renderLineFrom(text, shadow, width, height, style, nullptr).image;
}

// Copies the left columns that img shares with basis and returns how many there are; 0 means the
// caller has to draw everything. It needs equal heights and a recorded glyph list for basis under
// the same key. inkLeft must match glyphs entry for entry.
int OverlayTextEngine::keepFromBasis(const RGBAImagePtr& basis, const std::string& key,
    const std::vector<toolkit::PlacedGlyph>& glyphs, const std::vector<int>& inkLeft, RGBAImage& img)
{
    if (!basis || basis->height != img.height)
        return 0;
    int keep = std::min(img.width, basis->width);
    {
        std::lock_guard lock(m_layerGlyphsMu);
        // The raw address is a quick filter, but a freed image's address can be reused, so the
        // weak pointer must also still lead to basis. The search runs from the newest record back.
        auto was = std::find_if(m_layerGlyphs.rbegin(), m_layerGlyphs.rend(),
            [&](const LayerGlyphs& l) { return l.raw == basis.get() && l.image.lock() == basis; });
        if (was == m_layerGlyphs.rend() || was->key != key)
            return 0;
        // Glyphs drawn in the same order over the same pixels give the same
        // pixels: every column left of the ink of the first glyph that
        // differs (and of every glyph after it, in either layer) holds what
        // the glyphs both layers share drew there.
        std::size_t same = 0;
        const auto& old = was->glyphs;
        while (same < glyphs.size() && same < old.size() && glyphs[same].font == old[same].font
            && glyphs[same].id == old[same].id && glyphs[same].px == old[same].px && glyphs[same].x == old[same].x
            && glyphs[same].y == old[same].y)
            ++same;
        // Going from "cat" to "car" the first two glyphs match, so keep becomes the smaller ink
        // left of "t" and "r". If only an "o" is appended and its ink starts at column 41, columns
        // 0 to 40 are kept.
        for (std::size_t i = same; i < inkLeft.size(); ++i)
            keep = std::min(keep, inkLeft[i]);
        for (std::size_t i = same; i < was->inkLeft.size(); ++i)
            keep = std::min(keep, was->inkLeft[i]);
    }
    if (keep <= 0)
        return 0;
    // The images may differ in width, so each row is copied with its own stride, at 4 bytes per
    // pixel.
    for (int y = 0; y < img.height; ++y)
        std::copy_n(&basis->pixels[std::size_t(y) * std::size_t(basis->width) * 4], std::size_t(keep) * 4,
            &img.pixels[std::size_t(y) * std::size_t(img.width) * 4]);
    return keep;
}

// The returned count is the number of left columns taken over from basis. A cache hit reports 0
// because the cached image was not compared with this basis.
RenderedLineLayer OverlayTextEngine::renderLineFrom(std::string_view text, bool shadow, float width, float height,
    const OverlayTextStyle& rawStyle, const RGBAImagePtr& basis)
{
    noteThemeFonts();
    OverlayTextStyle style = normalized(rawStyle);
    bool thai = hasThai(text);
    const std::string styleKey = styleKeys(style).full;
    std::string key = styleKey;
    key += '|';
    key += text;
    key += core::sprintf("|%.2f|%.2f|%t|%t", width, height, shadow, thai);
    if (auto cached = m_lineImages.get(key))
        return { *cached, 0 };
    int w = std::max(1, static_cast<int>(width + 0.5f));
    int h = std::max(1, static_cast<int>(height + 0.5f));
    // At size 20 a Thai layer gains 4 columns and 2 rows.
    if (thai) {
        w += static_cast<int>(0.2f * style.textSize);
        h += static_cast<int>(0.1f * style.textSize);
    }
    auto img = std::make_shared<RGBAImage>(w, h);
    int kept = 0;
    std::optional<LayerGlyphs> drawn;
    // Blank text gets an image with nothing drawn in it and no glyph record, so it cannot serve as
    // a basis later.
    if (!isBlank(text)) {
        RGBA color = shadow ? style.shadowColor : style.textColor;
        // Only the shadow layer is offset; both layers otherwise use the same baseline, so they
        // line up when stacked.
        int ox = shadow ? static_cast<int>(style.shadowOffsetX + 0.5f) : 0;
        int oy = shadow ? static_cast<int>(style.shadowOffsetY + 0.5f) : 0;
        try {
            int inset = static_cast<int>(topInsetFor(style));
            if (auto line = shapeLine(text, style)) {
                auto glyphs = placeRuns(line->line, ox, line->ascent + oy + inset);
                m_fonts.prepareGlyphs(glyphs);
                auto inkLeft = inkLefts(glyphs);
                // A Thai layer is wider and taller than its text: never
                // painted from another.
                const std::string layerKey = core::sprintf("%s|%.2f|%t", styleKey, height, shadow);
                // The key covers style, height and shadow but not width or text, because those are
                // what may change between a basis and the new layer.
                if (!thai)
                    kept = keepFromBasis(basis, layerKey, glyphs, inkLeft, *img);
                drawGlyphsFrom(glyphs, *img, color, kept);
                // The glyph lists are moved into the record, so this has to come after drawing.
                // Text drawn by drawPlain below leaves no record.
                if (!thai)
                    drawn = LayerGlyphs { {}, nullptr, layerKey, std::move(glyphs), std::move(inkLeft) };
            } else if (auto face = fontFace(style)) {
                drawPlain(**face, text, *img, ox, oy + inset + (*face)->ascent(), color);
            }
        } catch (const std::exception& e) {
            markBrokenFont(e.what(), style);
            // The image may be half drawn, so a fresh one replaces it. The copied columns are gone
            // with it, so kept and the record are reset as well.
            img = std::make_shared<RGBAImage>(w, h);
            kept = 0;
            drawn.reset();
        }
    }
    RGBAImagePtr out = img;
    if (drawn) {
        // The record holds the image weakly, so it does not keep the pixels alive. Once the limit
        // is reached, the oldest record goes first.
        drawn->image = out;
        drawn->raw = out.get();
        std::lock_guard lock(m_layerGlyphsMu);
        if (m_layerGlyphs.size() >= kKeptLayerGlyphs)
            m_layerGlyphs.pop_front();
        m_layerGlyphs.push_back(std::move(*drawn));
    }
    m_lineImages.store(key, out);
    return { out, kept };
}

// Uses the same offsets, inset and baseline as renderLineFrom, so a painter that draws glyphs
// itself puts them where the rendered layer has them. Blank text and failed shaping both give an
// empty list, with no plain drawing as a substitute.
std::vector<toolkit::PlacedGlyph> OverlayTextEngine::placeLine(std::string_view text, bool shadow,
    const OverlayTextStyle& rawStyle)
{
    noteThemeFonts();
    OverlayTextStyle style = normalized(rawStyle);
    if (isBlank(text))
        return {};
    int ox = shadow ? static_cast<int>(style.shadowOffsetX + 0.5f) : 0;
    int oy = shadow ? static_cast<int>(style.shadowOffsetY + 0.5f) : 0;
    try {
        int inset = static_cast<int>(topInsetFor(style));
        if (auto line = shapeLine(text, style))
            return placeRuns(line->line, ox, line->ascent + oy + inset);
    } catch (const std::exception& e) {
        markBrokenFont(e.what(), style);
    }
    return {};
}

// A cluster is one code point plus the combining marks after it, so "e" followed by U+0301 stays
// whole when a long word is cut. Joined together, the clusters give the text back.
std::vector<std::string> overlayTextClusters(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t w = 0;
        core::utf8::decode(text.substr(i), w);
        std::size_t j = i + w;
        while (j < text.size()) {
            std::size_t mw = 0;
            char32_t m = core::utf8::decode(text.substr(j), mw);
            if (!isMarkRune(m))
                break;
            j += mw;
        }
        out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Each word keeps the blanks that follow it, so the pieces join back to the original text: "  ab
// cd" gives "  ", "ab " and "cd". Only spaces and tabs separate words; a no-break space stays
// inside one.
std::vector<std::string> splitWords(std::string_view text)
{
    std::vector<std::string> out;
    std::string cur;
    bool afterBlank = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t w = 0;
        char32_t r = core::utf8::decode(text.substr(i), w);
        bool blank = r == ' ' || r == '\t';
        if (!blank && afterBlank) {
            out.push_back(std::move(cur));
            // A moved-from string has unspecified contents, so it is cleared before reuse.
            cur.clear();
            afterBlank = false;
        }
        if (blank)
            afterBlank = true;
        cur.append(text.substr(i, w));
        i += w;
    }
    if (!cur.empty())
        out.push_back(std::move(cur));
    return out;
}

// The pieces are views into text, which has to outlive them. They cover it completely and in
// order, and if ICU fails the whole text comes back as one piece.
std::vector<std::string_view> lineBreakPieces(std::string_view text)
{
    if (text.empty())
        return {};
    // An iterator per call: ICU keeps the rules and dictionaries loaded, so
    // building one costs a few microseconds, and no state outlives the call.
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), err));
    if (U_FAILURE(err) || !it)
        return { text };
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
    if (U_FAILURE(err)) {
        utext_close(ut);
        return { text };
    }
    it->setText(ut, err);
    std::vector<std::string_view> out;
    std::size_t start = 0;
    if (U_SUCCESS(err)) {
        // UTF-8 text gives its boundaries as byte offsets.
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
            std::size_t end = static_cast<std::size_t>(b);
            if (end <= start || end > text.size())
                continue;
            out.push_back(text.substr(start, end - start));
            start = end;
        }
    }
    utext_close(ut);
    // Picks up whatever follows the last boundary, or the whole text if setText failed.
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// This line break class covers scripts such as Thai, Lao, Khmer and Burmese, which do not put
// spaces between words, so ICU needs a dictionary to find the breaks.
bool breaksByDictionary(char32_t r)
{
    return u_getIntPropertyValue(static_cast<UChar32>(r), UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT;
}

std::vector<ScriptSegment> splitScriptSegments(std::string_view text)
{
    std::vector<ScriptSegment> out;
    bool prevLatin = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t w = 0;
        char32_t r = core::utf8::decode(text.substr(i), w);
        bool latin;
        // Blanks stay with the segment before them, so a space does not split it; blanks at the
        // very start count as not Latin. Punctuation counts as Latin up to U+2FFF, which leaves
        // ideographic marks such as U+3001 outside that rule.
        if (r == ' ' || r == '\t')
            latin = prevLatin;
        else
            latin = textfix::isSpacedWordRune(r)
                || (r <= 0x2FFF && (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_P_MASK) != 0);
        if (out.empty() || out.back().latin != latin)
            out.push_back({ "", latin });
        out.back().text.append(text.substr(i, w));
        prevLatin = latin;
        i += w;
    }
    return out;
}

// A single letter is enough, so Chinese text with one Latin name counts. Digits and punctuation
// have no script of their own and do not.
bool isLatinOrCyrillicText(std::string_view text)
{
    for (char32_t r : core::utf8::runes(text)) {
        UErrorCode err = U_ZERO_ERROR;
        UScriptCode sc = uscript_getScript(static_cast<UChar32>(r), &err);
        if (U_SUCCESS(err) && (sc == USCRIPT_LATIN || sc == USCRIPT_CYRILLIC))
            return true;
    }
    return false;
}

// At size 20 the margin is 12 for Thai, 7 for other scripts and 4 for Latin or Cyrillic, where
// 0.15 would give only 3. Thai is tested first, so mixed Thai and Latin text gets the larger
// margin.
float overlayWrapSafetyMargin(std::string_view text, float textSize)
{
    float m;
    if (hasThai(text))
        m = 0.6f * textSize;
    else if (isLatinOrCyrillicText(text))
        m = 0.15f * textSize;
    else
        m = 0.35f * textSize;
    return std::max(m, 4.0f);
}

namespace {

// Latin and Cyrillic text breaks between words; a word wider than a line is
// cut between clusters. Returns the unfinished last line.
template <class Width>
std::string wrapWords(const std::string& part, float usable, const Width& width, std::vector<std::string>& lines)
{
    std::string cur;
    for (const std::string& word : splitWords(part)) {
        std::string cand = cur + word;
        // The test for an empty cur keeps an empty line from being pushed ahead of a wide word.
        if (!cur.empty() && width(cand) > usable) {
            lines.push_back(trimRight(cur));
            // The word starts the new line without leading blanks but
            // keeps its trailing ones, so the next word stays apart.
            cur = trimLeft(word);
            // Measured without the trailing blanks, so they alone do not cause a cut. The last
            // part of a cut word stays in cur, and the next word can join it.
            if (width(core::trimSpace(cur)) > usable) {
                std::string longWord = std::move(cur);
                cur.clear();
                for (const std::string& cl : overlayTextClusters(longWord)) {
                    if (!cur.empty() && width(cur + cl) > usable) {
                        lines.push_back(trimRight(cur));
                        cur.clear();
                    }
                    cur += cl;
                }
            }
            continue;
        }
        // Blanks at the start of a paragraph are dropped.
        if (cur.empty() && isBlank(word))
            continue;
        cur = std::move(cand);
    }
    return cur;
}

template <class Width>
std::string wrapPieces(const std::string& part, float usable, const Width& width, std::vector<std::string>& lines)
{
    std::string cur;
    auto addCluster = [&](const std::string& cl) {
        // A cluster wider than the line still goes onto a line by itself, because only a non-empty
        // cur is flushed. That way cutting moves on even when usable is 1.
        if (!cur.empty() && width(cur + cl) > usable) {
            lines.push_back(trimRight(cur));
            cur.clear();
        }
        if (cur.empty() && isBlank(cl))
            return;
        cur += cl;
    };
    // Whole words where they fit; a word wider than a line alone is
    // cut between clusters.
    for (std::string_view piece : lineBreakPieces(part)) {
        if (!cur.empty() && width(cur + std::string(piece)) > usable) {
            lines.push_back(trimRight(cur));
            cur.clear();
        }
        // Reached with an empty cur either at the start or after the flush above, so a piece is
        // cut only if it does not fit on a fresh line. The remainder stays in cur for the next
        // piece.
        if (cur.empty() && width(core::trimSpace(piece)) > usable) {
            for (const std::string& cl : overlayTextClusters(piece))
                addCluster(cl);
            continue;
        }
        if (cur.empty())
            cur = trimLeft(piece);
        else
            cur += piece;
    }
    return cur;
}

} // namespace

// Splits at newlines first and wraps each part separately. An empty part gives an empty line, so
// "a\n\nb" gives three lines, while a part made only of blanks adds none.
std::vector<std::string> OverlayTextEngine::wrapText(std::string_view text, float maxWidth,
    const OverlayTextStyle& rawStyle)
{
    noteThemeFonts();
    OverlayTextStyle style = normalized(rawStyle);
    if (maxWidth < 1)
        maxWidth = 480;
    // The margin is taken off before wrapping: a width of 300 with Chinese text at size 20 leaves
    // 293. The lower limit of 1 covers widths smaller than the margin.
    float usable = std::max(1.0f, maxWidth - overlayWrapSafetyMargin(text, style.textSize));
    bool thai = hasThai(text);
    bool latin = isLatinOrCyrillicText(text);
    std::string key = styleKeys(style).full;
    key += core::sprintf("|%.2f|", usable);
    key += text;
    key += core::sprintf("|%t|%t", thai, latin);
    if (auto cached = m_wraps.get(key))
        return *cached;

    // Widths come from measureText, so they include fallback faces as rendering does, and repeated
    // candidates are answered from its cache.
    auto width = [&](std::string_view s) { return measureText(s, style).width; };
    std::vector<std::string> lines;
    for (const std::string& part : core::split(text, "\n")) {
        if (part.empty()) {
            lines.emplace_back();
            continue;
        }
        // The choice is made once for the whole text, so all its paragraphs wrap the same way.
        // Both helpers push finished lines and return the last one, which is added here.
        std::string cur = latin ? wrapWords(part, usable, width, lines) : wrapPieces(part, usable, width, lines);
        if (!cur.empty())
            lines.push_back(trimRight(cur));
    }
    m_wraps.store(key, lines);
    return lines;
}

} // namespace ui
