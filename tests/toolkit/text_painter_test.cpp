/*
 * Checks how text is split into shaped runs, placed, measured and rasterised, without opening a
 * window. Run positions are seen through walk(), pixels through images drawn in memory, and
 * caching through counters of rasterised glyphs that must not rise on a repeat. Tests that need
 * particular faces take them from ScriptFaces and are skipped when the fonts are missing. The last
 * two cover glyphs rasterised ahead of the paint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "text_fixture.h"
#include "toolkit/Container.h"
#include "toolkit/Text.h"
#include "toolkit/gl/Painter.h"
#include "toolkit/text/FontCache.h"
#include "toolkit/text/FontSystem.h"
#include "toolkit/text/TextPainter.h"
#include "toolkit/UiContext.h"

using namespace toolkit;

namespace {

// What a test keeps of one run: its start, its number of glyphs and whether one of them is missing
// from the faces.
struct Emitted {
    float x;
    size_t glyphs;
    bool missing;
};

// Records every run walkText emits, in the order of the calls, at text size 14. The total metrics
// are passed on only when `m` is given.
std::vector<Emitted> walk(const FaceList& faces, std::string_view text, TextStyle style = {}, float scale = 1,
    TextMetrics* m = nullptr)
{
    std::vector<Emitted> out;
    auto r = walkText(faces, text, 14, style, scale, [&](const ShapedRun& run, float x) {
        out.push_back({ x, run.glyphs.size(), run.missingGlyph() });
    });
    if (m)
        *m = r;
    return out;
}

} // namespace

TEST(TextPainter, LatinWordIsOneRasteriserCall)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto e = walk({ f.latin }, "Hello");
    ASSERT_EQ(e.size(), 1u);
    // One glyph for each letter, all in a single run starting at 0.
    EXPECT_EQ(e[0].glyphs, 5u);
    EXPECT_EQ(e[0].x, 0);
}

TEST(TextPainter, TabsMoveToTheNextStop)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    struct Case {
        int tabWidth;
        float scale;
        float stop;
    };
    // A stop every 10 × scale × (tab width, or 4 when 0 or less).
    const Case cases[] = { { 0, 1, 40 }, { -3, 1, 40 }, { 2, 1, 20 }, { 0, 2, 80 } };
    for (auto& c : cases) {
        TextMetrics m;
        auto e = walk(f.interfaceList(), "ab\tc", { .tabWidth = c.tabWidth }, c.scale, &m);
        // The tab emits no run of its own: "ab" is the first and "c" the second, so the second's x
        // is the stop itself.
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[1].x, c.stop) << c.tabWidth << " " << c.scale;
    }
    // Past a stop, a tab goes to the following one.
    auto e = walk({ f.latin }, "WWWWWWWWWW\tc");
    ASSERT_EQ(e.size(), 2u);
    // The wide word ends beyond the first stop, so the text after it must land on a later multiple
    // of 40.
    EXPECT_EQ(std::fmod(e[1].x, 40.f), 0);
    EXPECT_GT(e[1].x, 40);
}

TEST(TextPainter, TabInsideTheSecondRunOfMixedText)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    // The Thai run holds the tab only if the Thai face maps it; either way the
    // text after the tab starts at the stop.
    auto e = walk(f.interfaceList(), "中ไทย\tไทย");
    // At least the Chinese character and the Thai on each side of the tab; the last run is
    // therefore the text after the tab in either case.
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(std::fmod(e.back().x, 40.f), 0);
    EXPECT_GT(e.back().x, e[e.size() - 2].x);
}

TEST(TextPainter, CarriageReturnsAreDropped)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    // Covers a carriage return inside the text and one at its very end.
    auto a = measureText(f.interfaceList(), "one\r\ntwo\r\n", 14, {});
    auto b = measureText(f.interfaceList(), "one\ntwo\n", 14, {});
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
}

TEST(TextPainter, LineMetricsComeFromThePrimaryFace)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto m = measureText({ f.latin, f.cjk }, "中", 20, {});
    // Face metrics are in 1/64 units: the size goes in as 20 * 64 and the results are divided by
    // 64. The character itself comes from the CJK face, yet the line's height must be the Latin
    // one's.
    auto fm = faceMetrics(*f.latin, 20 * 64);
    EXPECT_EQ(m.height, float(fm.ascent + fm.descent + fm.lineGap) / 64);
    EXPECT_EQ(m.baseline, float(fm.ascent) / 64);
}

TEST(TextPainter, MissingGlyphIsDrawnAsReplacementAndTextContinuesAfterIt)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    FaceList faces { f.latin, f.thai };
    // U+10FFFD is a private-use character, which neither face is expected to map; the "b" after it
    // must start a run of its own, further right.
    auto e = walk(faces, "\U0010FFFDb");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(e[0].missing);
    EXPECT_FALSE(e[1].missing);
    EXPECT_GT(e[1].x, 0);

    RgbaImage missing(60, 40, true), replacement(60, 40, true);
    drawString(missing, "\U0010FFFD", { 255, 255, 255, 255 }, faces, 20, 1, {});
    drawString(replacement, "\uFFFD", { 255, 255, 255, 255 }, faces, 20, 1, {});
    EXPECT_EQ(missing.pixels, replacement.pixels);
    bool ink = false;
    // Starts at 3 and steps by 4 to read the alpha bytes alone. Two blank images would be equal as
    // well, so some ink has to be shown.
    for (size_t i = 3; i < missing.pixels.size(); i += 4)
        ink |= missing.pixels[i] != 0;
    EXPECT_TRUE(ink);
}

TEST(TextPainter, GlyphsAreRasterisedOncePerSize)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    renderString("cache me", { 0, 0, 0, 255 }, { f.latin }, 17, 1, {});
    auto before = glyphRasterCount();
    // Only the colour differs from the first call, so glyphs must be cached apart from the colour
    // they are drawn in.
    renderString("cache me", { 255, 0, 0, 255 }, { f.latin }, 17, 1, {});
    EXPECT_EQ(glyphRasterCount(), before);
}

TEST(FontCache, FaceListsAndSizesAreCachedUntilCleared)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto a = faceListForStyle({});
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(faceListForStyle({}).front(), a.front());
    auto s1 = renderedTextSize("measure", 14, {});
    EXPECT_GT(s1.size.width, 0);
    EXPECT_GT(s1.baseline, 0);
    EXPECT_EQ(renderedTextSize("measure", 14, {}).size, s1.size);
    auto gen = fontCacheGeneration();
    clearFontCache();
    EXPECT_GT(fontCacheGeneration(), gen);
    // A new face object after clearing shows that the list was built again and not handed out from
    // the cache.
    EXPECT_NE(faceListForStyle({}).front(), a.front());
}

TEST(TextPainter, ColourEmojiKeepsItsColours)
{
    toolkit::OwnUiContext ui;
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto emoji = systemFace("NotoColorEmoji.ttf");
    if (!emoji)
        GTEST_SKIP() << "emoji font missing";
    auto img = renderString("\U0001F600", { 255, 255, 255, 255 }, { f.latin, emoji }, 24, 1, {});
    int coloured = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            auto c = img.color(x, y);
            // Adds 1 for each nearly opaque pixel whose red exceeds its blue by more than 60.
            // White text has the two equal and would count none.
            coloured += c.a > 200 && c.r > c.b + 60;
        }
    EXPECT_GT(coloured, 20) << "a yellow face, not white coverage";
}

// A line of new glyphs is rasterised ahead on helper threads, each with a
// FreeType face of its own: every glyph once, and pixels equal to rasterising
// one by one in another font system.
TEST(TextPainter, GlyphsRasterisedAheadTogetherMatchOneByOne)
{
    auto res = loadResourceFromPath("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    if (!res)
        GTEST_SKIP() << "Noto CJK missing (run scripts/setup)";
    // Two font systems with caches of their own, so the second cannot pick up bitmaps the first
    // has made.
    FontSystem ahead, oneByOne;
    auto fa = ahead.parsedFont("cjk", *res);
    auto fb = oneByOne.parsedFont("cjk", *res);
    ASSERT_TRUE(fa && fb);
    std::vector<PlacedGlyph> line;
    // 64 consecutive Chinese characters; with the repeat added after the loop the line has 65
    // entries but 64 different glyphs.
    for (char32_t c = 0x4E00; c < 0x4E00 + 64; ++c)
        line.push_back({ fa->get(), (*fa)->glyphFor(c), 48, 0, 0 });
    line.push_back(line.front()); // a glyph twice in one line is rasterised once
    ahead.prepareGlyphs(line);
    EXPECT_EQ(ahead.glyphCount(), 64u);
    EXPECT_EQ(ahead.glyphRasterCount(), 64u);
    for (auto& g : line) {
        // Served from what prepareGlyphs left behind, as the unchanged count after the loop
        // proves; the other system rasterises each glyph at this request.
        auto a = ahead.glyphBitmap(*g.font, g.id, 48);
        auto b = oneByOne.glyphBitmap(**fb, g.id, 48);
        // Size and offsets are compared before the pixels, since equal coverage at another offset
        // would still draw the glyph in the wrong place.
        ASSERT_EQ(std::tie(a->width, a->height, a->left, a->top), std::tie(b->width, b->height, b->left, b->top));
        ASSERT_TRUE(std::equal(a->data.begin(), a->data.end(), b->data.begin(), b->data.end()));
    }
    EXPECT_EQ(ahead.glyphRasterCount(), 64u);
    // Helpers may each open a face, but their number stays within the font's limit.
    EXPECT_LE((*fa)->rasterFaceCount(), ParsedFont::kRasterFaces);
}

// While the GL warm-up runs, a window's first paint has its glyphs
// rasterised ahead: those of every shown text, once, and none of a hidden
// one, so that the paint itself finds them all.
TEST(TextPainter, PrefetchRasterisesTheGlyphsOfShownTextsOnly)
{
    toolkit::OwnUiContext ui;
    // hardware_concurrency may also return 0 when the number is unknown, which skips the test as
    // well.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "glyphs are rasterised ahead only with helper threads";
    auto shown = std::make_shared<Text>("abcdefghijklmnop", Color { 0, 0, 0, 255 });
    // The same 16 letters in reverse, so both shown texts together need 16 glyphs, not 32. The
    // hidden text's capitals would add 16 others.
    auto again = std::make_shared<Text>("ponmlkjihgfedcba", Color { 0, 0, 0, 255 });
    auto hidden = std::make_shared<Text>("ABCDEFGHIJKLMNOP", Color { 0, 0, 0, 255 });
    hidden->hide();
    Container root(nullptr, { shown, again, hidden });
    auto& fonts = activeFonts();
    // The count runs on for the life of the font system, so the checks use the difference from
    // here.
    const auto before = fonts.glyphRasterCount();
    Painter painter;
    painter.prefetchGlyphs(root, 1);
    EXPECT_EQ(fonts.glyphRasterCount() - before, 16u);
    painter.prefetchGlyphs(root, 1);
    EXPECT_EQ(fonts.glyphRasterCount() - before, 16u) << "rasterised twice";
    // Once shown, its 16 capitals are added and the 16 small letters are not done again: 32 in
    // all.
    hidden->show();
    painter.prefetchGlyphs(root, 1);
    EXPECT_EQ(fonts.glyphRasterCount() - before, 32u);
}
