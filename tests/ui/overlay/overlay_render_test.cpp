/*
 * Checks the overlay text engine with real font files: measuring, shaping, right-to-left order,
 * fallback faces, rendered layers, caching and use from several threads. The usual path is to
 * build a style, ask the engine for the line height and often the text width, render a line at
 * that size, then reduce the image to its ink box or compare pixels. Text and shadow are separate
 * images, chosen by the bool passed to renderLine. Time moves only through the fixture's clock,
 * and caches are cleared where a test needs results to be computed again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "internal/core/Clock.h"
#include "internal/core/Utf8.h"
#include "internal/ui/overlay/OverlayShaping.h"
#include "tests/ui/overlay/OverlayFixture.h"

using namespace ui;

TEST_F(OverlayFixture, MeasuresWithTheDisplayFont)
{
    auto s = style("NotoSans-Bold.ttf", 36);
    auto m = engine().measureText("Hello", s);
    // The bounds are loose, 72 to 180 pixels for five letters at size 36, so they catch a wrong
    // scale or a missing font without pinning exact metrics.
    EXPECT_GT(m.width, 36 * 2);
    EXPECT_LT(m.width, 36 * 5);
    EXPECT_GE(m.height, 36);
    EXPECT_LT(m.height, 36 * 2);
    EXPECT_GT(engine().measureText("Hello world", s).width, m.width);

    // Size 0 means the default size, so it must measure exactly like size 30.
    auto zero = style("NotoSans-Bold.ttf", 0);
    EXPECT_EQ(engine().measureText("Hello", zero), engine().measureText("Hello", style("NotoSans-Bold.ttf", 30)));
}

TEST_F(OverlayFixture, RendersTextAndShadowLayers)
{
    auto s = style("NotoSans-Bold.ttf", 40);
    s.textColor = { 250, 20, 10, 255 };
    s.shadowColor = { 0, 0, 0, 180 };
    s.shadowEnabled = true;
    s.shadowOffsetX = 3;
    s.shadowOffsetY = 4;
    float h = engine().lineHeight(s);
    auto text = engine().renderLine("Subtitle", false, 400, h, s);
    auto shadow = engine().renderLine("Subtitle", true, 400, h, s);
    ASSERT_EQ(text->width, 400);
    // Image sizes are rounded to the nearest pixel, not cut off: a line height of 54.5 gives 55
    // rows.
    ASSERT_EQ(text->height, static_cast<int>(h + 0.5f));

    // Each threshold is half of its layer's full alpha (255 and 180), so both boxes cut the soft
    // glyph edges at about the same coverage and can be compared to the pixel.
    auto tb = inkBox(*text, 128);
    auto sb = inkBox(*shadow, 90);
    ASSERT_FALSE(tb.empty);
    ASSERT_FALSE(sb.empty);
    // All four sides must move by the offset. Checking only left and top would let a shadow of
    // another size pass.
    EXPECT_EQ(sb.left - tb.left, 3);
    EXPECT_EQ(sb.top - tb.top, 4);
    EXPECT_EQ(sb.right - tb.right, 3);
    EXPECT_EQ(sb.bottom - tb.bottom, 4);
    // Solid ink carries the layer's colour; nothing spills over the top edge.
    bool sawRed = false;
    for (int y = 0; y < text->height; ++y)
        for (int x = 0; x < text->width; ++x)
            if (text->at(x, y).a == 255)
                sawRed = sawRed || text->at(x, y) == RGBA { 250, 20, 10, 255 };
    EXPECT_TRUE(sawRed);
    EXPECT_GT(tb.top, 0);
    EXPECT_LT(tb.bottom, text->height);
    EXPECT_EQ(shadow->at(sb.left + 1, sb.top + 1).r, 0);

    // A blank text gives a transparent image of the asked size.
    auto blank = engine().renderLine("   ", false, 10.4f, 5.6f, s);
    // 10.4 rounds down to 10 and 5.6 rounds up to 6.
    EXPECT_EQ(blank->width, 10);
    EXPECT_EQ(blank->height, 6);
    EXPECT_TRUE(inkBox(*blank).empty);
    // Results are cached.
    EXPECT_EQ(engine().renderLine("Subtitle", false, 400, h, s), text);
}

// The engine keeps each style's cache key once formatted: a style that
// differs from a kept one in any field of the key is measured and painted
// as itself, also after more styles than the engine keeps have come by.
TEST_F(OverlayFixture, EveryStyleFieldOfTheKeyKeepsItsOwnResults)
{
    auto base = style("NotoSans-Bold.ttf", 40);
    base.shadowEnabled = true;
    base.shadowColor = { 0, 0, 0, 180 };
    base.shadowOffsetX = base.shadowOffsetY = 2;
    // Everything a style can influence in one value. Two looks differ as soon as the width, the
    // line height or either layer's pixels differ, so a change that touches only the shadow still
    // counts.
    struct Look {
        float width, height;
        std::vector<std::uint8_t> text, shadow;
        bool operator==(const Look&) const = default;
    };
    // The images have a fixed size of 300 by 60, so a difference in pixels comes from the style
    // and not from the dimensions asked for.
    auto look = [&](const ui::OverlayTextStyle& s) {
        const float h = engine().lineHeight(s);
        return Look { engine().measureText("Subtitle", s).width, h,
            engine().renderLine("Subtitle", false, 300, 60, s)->pixels,
            engine().renderLine("Subtitle", true, 300, 60, s)->pixels };
    };
    // Each entry changes one field of the base style. Two styles wrongly sharing a key would show
    // up as equal looks, and the entry's name tells which field was lost.
    const struct {
        const char* what;
        void (*change)(ui::OverlayTextStyle&);
    } changes[] = {
        { "size", [](ui::OverlayTextStyle& s) { s.textSize = 41; } },
        { "text colour", [](ui::OverlayTextStyle& s) { s.textColor.g = 7; } },
        { "text alpha", [](ui::OverlayTextStyle& s) { s.textColor.a = 200; } },
        { "shadow colour", [](ui::OverlayTextStyle& s) { s.shadowColor.b = 90; } },
        { "shadow across", [](ui::OverlayTextStyle& s) { s.shadowOffsetX = 4; } },
        { "shadow down", [](ui::OverlayTextStyle& s) { s.shadowOffsetY = 5; } },
        { "font file", [](ui::OverlayTextStyle& s) { s.fontPath = std::string(notoDir) + "NotoSerif-Regular.ttf"; } },
        { "compact metrics", [](ui::OverlayTextStyle& s) { s.compactMetrics = true; } },
    };
    const Look first = look(base);
    for (const auto& c : changes) {
        auto s = base;
        c.change(s);
        EXPECT_FALSE(look(s) == first) << c.what;
        // Asked again after every change, because a changed style could also have replaced the
        // base style's kept results.
        EXPECT_TRUE(look(base) == first) << c.what << ": the first style is still itself";
    }
    // Many more styles than the engine keeps keys of.
    for (int i = 0; i < 200; ++i) {
        // Only the red value varies, 0 to 199, which gives 200 different keys with the same shape
        // and size.
        auto s = base;
        s.textColor.r = std::uint8_t(i);
        engine().measureText("Subtitle", s);
    }
    // With the results dropped, the last look has to be computed anew and still match the first
    // one.
    engine().clearCaches();
    EXPECT_TRUE(look(base) == first);
}

TEST_F(OverlayFixture, ArabicLineIsRightToLeftWithNumbersInVisualOrder)
{
    auto s = style("NotoSansArabic-Bold.ttf", 36);
    auto line = engine().shapeLineBounds("عدد 2024 شخص", true, s);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->runs.size(), 3u);
    // Odd levels run right to left and even ones left to right. In a right-to-left paragraph the
    // words get level 1 and the number is nested at level 2.
    EXPECT_EQ(line->runs[0].level, 1);
    EXPECT_EQ(line->runs[1].level, 2);
    EXPECT_EQ(line->runs[2].level, 1);
    // The runs are stored in reading order, while visual lists their indices from left to right:
    // the last word (2) stands leftmost and the first word (0) rightmost.
    EXPECT_EQ(line->visual, (std::vector<std::size_t> { 2, 1, 0 }));

    // Drawn left to right, the number stands left of the first word: the
    // left part of "2024 عدد" is exactly the picture of "2024".
    float h = engine().lineHeight(s);
    auto mixed = engine().renderLine("عدد 2024", false, 300, h, s);
    auto digits = engine().renderLine("2024", false, 300, h, s);
    auto db = inkBox(*digits);
    ASSERT_FALSE(db.empty);
    // Only columns left of the number's right ink edge are compared; beyond it the mixed line goes
    // on with the Arabic word.
    for (int y = 0; y < digits->height; ++y)
        for (int x = 0; x < db.right; ++x)
            ASSERT_EQ(mixed->at(x, y).a, digits->at(x, y).a) << x << "," << y;
    auto mb = inkBox(*mixed);
    EXPECT_GT(mb.right, db.right + 20) << "the Arabic word follows on the right";

    // The first strong letter here is Latin, so the common first-strong rule would give a
    // left-to-right paragraph with "ab" at level 0. Level 2 shows that the Hebrew letter decides,
    // wherever it stands.
    auto rtl = engine().shapeLineBounds("ab ש", true, style("NotoSans-Bold.ttf"));
    ASSERT_TRUE(rtl);
    EXPECT_EQ(rtl->runs.front().level, 2) << "one Hebrew letter makes the paragraph right-to-left";
}

TEST_F(OverlayFixture, ThaiMarksStackAndThaiImagesArePadded)
{
    auto s = style("NotoSansThai-Bold.ttf", 40);
    float h = engine().lineHeight(s);
    auto base = engine().renderLine("ก", false, 200, h, s);
    auto marked = engine().renderLine("กี้", false, 200, h, s);
    // Thai images come out 8 pixels wider and 4 pixels higher than asked for, so callers must take
    // the size from the image and not from their request.
    EXPECT_EQ(base->width, 200 + 8);
    EXPECT_EQ(base->height, static_cast<int>(h + 0.5f) + 4);
    auto bb = inkBox(*base);
    auto mb = inkBox(*marked);
    ASSERT_FALSE(bb.empty);
    // The top edge has to rise by more than 8 pixels. Marks drawn over the consonant or beside it
    // would not lift it that far.
    EXPECT_LT(mb.top, bb.top - 8) << "the vowel and the tone mark sit above the consonant";
    EXPECT_GE(mb.top, 0) << "the marks stay inside the image";
    // The marks are shaped onto the base: the line is no wider than the consonant.
    EXPECT_LE(mb.right - mb.left, bb.right - bb.left + 4);
    auto line = engine().shapeLineBounds("กี้", true, s);
    ASSERT_TRUE(line);
    // A single run means that the consonant and its marks are shaped together, which mark
    // placement depends on.
    ASSERT_EQ(line->runs.size(), 1u);
}

TEST_F(OverlayFixture, FallbackFacesPerCharacter)
{
    auto s = style("NotoSans-Bold.ttf");
    auto line = engine().shapeLineBounds("A 中", true, s);
    ASSERT_TRUE(line);
    // The runs are "A " and "中": a space does not open a run of its own.
    ASSERT_EQ(line->runs.size(), 2u);
    EXPECT_EQ(line->runs[0].face->name(), "NotoSans-Bold.ttf") << "the space stays with the display font";
    EXPECT_EQ(line->runs[1].face->name(), "NotoSansCJK-Bold.ttc#2") << "slot 0: the Chinese bold stand-in";
    // The length is counted in characters, not UTF-8 bytes; "中" takes three bytes.
    EXPECT_EQ(line->runs[1].length, 1u);

    // The second argument allows fallback faces. Without it the display font keeps even the
    // characters it may have no glyph for.
    auto noFallback = engine().shapeLineBounds("A 中", false, s);
    ASSERT_TRUE(noFallback);
    for (const auto& r : noFallback->runs)
        EXPECT_EQ(r.face->name(), "NotoSans-Bold.ttf");

    // A character no face covers goes to the first loaded slot.
    OverlayFallbackFontMap map { engine(), engine().shapeFont(s).value(), true };
    // U+10FFFD is a private use code point. The result is still a face and not null, so shaping
    // has something to work with.
    EXPECT_EQ(map.ResolveFace(0x10FFFD)->name(), "NotoSansCJK-Bold.ttc#2");
    EXPECT_EQ(map.ResolveFace(U'\t')->name(), "NotoSans-Bold.ttf");
    EXPECT_EQ(map.ResolveFace(U'ก')->name(), "NotoSansThai-Bold.ttf");

    auto pic = engine().renderLine("中文字幕", false, 300, engine().lineHeight(s), s);
    EXPECT_FALSE(inkBox(*pic).empty);
}

TEST_F(OverlayFixture, BrokenFontIsSwitchedOffForThreeSeconds)
{
    auto s = style("NotoSans-Bold.ttf");
    ASSERT_EQ(engine().fontResource(s)->name, "NotoSans-Bold.ttf");
    // From here the font counts as broken until the test clock has moved on by three seconds; no
    // real waiting is involved.
    engine().markBrokenFont("test fault", s);
    EXPECT_EQ(engine().fontResource(s), nullptr) << "no theme: no font";
    m_clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(engine().fontResource(s), nullptr);
    // 2999 + 1 = 3000 ms: the font is back at exactly three seconds, not one tick later.
    m_clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(engine().fontResource(s)->name, "NotoSans-Bold.ttf");
}

TEST_F(OverlayFixture, UnusableFontFallsBackToToolkitMeasure)
{
    auto bad = m_root / "junk.ttf";
    // The file exists and can be read, so it is the parsing of the font that has to fail, not the
    // lookup of the path.
    std::ofstream(bad) << "this is not a font";
    OverlayTextStyle s = style("NotoSans-Bold.ttf");
    s.fontPath = bad.string();
    EXPECT_FALSE(engine().shapeFont(s));
    engine().setToolkitMeasure([](std::string_view t, float size, const TextStyle&) {
        return OverlaySize { float(t.size()) * 10, size };
    });
    EXPECT_EQ(engine().measureText("abc", s), (OverlaySize { 30, 36 }));
    // Rendering without a font still returns an image, only without ink, so callers need no null
    // check for this case.
    auto img = engine().renderLine("abc", false, 50, 40, s);
    EXPECT_TRUE(inkBox(*img).empty);
}

TEST_F(OverlayFixture, PlacedGlyphsDrawTheRenderedLine)
{
    // The atlas path draws the glyphs placeLine hands out with the bitmaps of
    // the shared font system; coverage must land where renderLine puts it.
    // Where glyphs overlap the two "over" formulas may round a level apart.
    struct Case {
        const char* file;
        const char* text;
        bool shadow;
    } cases[] = {
        { "NotoSans-Bold.ttf", "Subtitle, 2024", false },
        { "NotoSans-Bold.ttf", "同声传译 live 字幕。", true },
        { "NotoSansThai-Bold.ttf", "ภาษาไทย กี้ ปี่ ฟื้น", false },
        { "NotoSansArabic-Bold.ttf", "عدد 2024 شخص (Hello)", false },
    };
    for (const auto& c : cases) {
        auto s = style(c.file, 40);
        s.shadowOffsetX = 3;
        s.shadowOffsetY = 2;
        float h = engine().lineHeight(s);
        // The 8 extra pixels leave room for the shadow, which is shifted 3 to the right.
        float w = engine().measureText(c.text, s).width + 8;
        auto img = engine().renderLine(c.text, c.shadow, w, h, s);
        auto glyphs = engine().placeLine(c.text, c.shadow, s);
        ASSERT_FALSE(glyphs.empty()) << c.text;
        std::vector<unsigned> alpha(std::size_t(img->width) * img->height, 0);
        for (const auto& g : glyphs) {
            auto bm = engine().fonts().glyphBitmap(*g.font, g.id, g.px);
            for (int y = 0; y < bm->height; ++y)
                for (int x = 0; x < bm->width; ++x) {
                    // A glyph's position is its origin on the baseline. The bitmap starts left
                    // pixels to the right of it and top pixels above it: with g.y = 40 and top =
                    // 29, row 0 lands on row 11 of the image.
                    int px = g.x + bm->left + x, py = g.y - bm->top + y;
                    // Bitmaps may reach past the image, where renderLine has no pixels to compare
                    // with.
                    if (px < 0 || py < 0 || px >= img->width || py >= img->height)
                        continue;
                    unsigned& d = alpha[std::size_t(py) * img->width + px];
                    unsigned a = bm->data[std::size_t(y) * bm->width + x];
                    // "Over" for coverage, with rounding: two overlapping pixels of 128 give 128 +
                    // (128 * 127 + 127) / 255 = 192. Plain addition would overflow the range.
                    d = a + (d * (255 - a) + 127) / 255;
                }
        }
        int worst = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x)
                worst = std::max(worst, std::abs(int(img->at(x, y).a) - int(alpha[std::size_t(y) * img->width + x])));
        EXPECT_LE(worst, 2) << c.text;
    }
    EXPECT_TRUE(engine().placeLine("   ", false, style("NotoSans-Bold.ttf")).empty());
}

TEST_F(OverlayFixture, ThemeFontChangeMeasuresAgain)
{
    // A style without a font path takes the theme's font, so the caches must
    // not outlive a change of the theme's display font.
    auto theme = std::make_shared<AppFontTheme>(nullptr, AppFontTheme::Fonts {});
    engine().setAppFontTheme(theme);
    OverlayTextStyle s = style("NotoSans-Bold.ttf", 36);
    s.fontPath.clear();
    EXPECT_EQ(engine().appFontTheme(), theme);
    EXPECT_FALSE(engine().shapeFont(s)) << "a theme without fonts";
    auto estimate = engine().measureText("Hello", s);
    // The theme is changed in place and setAppFontTheme is not called again, so the engine has to
    // notice the new font by itself. Otherwise the next call would return the old estimate.
    theme->SetDisplayFont(std::string(notoDir) + "NotoSans-Bold.ttf");
    auto measured = engine().measureText("Hello", s);
    EXPECT_NE(measured, estimate);
    // Naming the same file directly must give the same size: how the font was found has no
    // influence on the measure.
    s.fontPath = std::string(notoDir) + "NotoSans-Bold.ttf";
    EXPECT_EQ(engine().measureText("Hello", s), measured);
}

TEST_F(OverlayFixture, DeletedFontFileStaysUsable)
{
    auto copy = m_root / "Copy.ttf";
    std::filesystem::copy_file(std::string(notoDir) + "NotoSans-Bold.ttf", copy);
    OverlayTextStyle s = style("NotoSans-Bold.ttf");
    s.fontPath = copy.string();
    auto before = engine().measureText("Hello", s);
    std::filesystem::remove(copy);
    // Without this the second measure could be a cached size. Now it needs the font itself, whose
    // file is already gone.
    engine().clearCaches();
    EXPECT_EQ(engine().measureText("Hello", s), before);
}

TEST_F(OverlayFixture, LineMetrics)
{
    auto s = style("NotoSans-Bold.ttf", 36);
    auto ink = engine().inkExtents(s);
    ASSERT_TRUE(ink.ok);
    // Extents are relative to the baseline with y pointing down, so the part above it is negative.
    EXPECT_LT(ink.top, 0);
    EXPECT_GT(ink.bottom, 0);
    EXPECT_GT(ink.ascent, 20);
    // Ink height plus 9: a top of -38 and a bottom of 11 would give 38 + 11 + 9 = 58.
    EXPECT_EQ(engine().lineHeight(s), float(ink.bottom - ink.top + 9));
    EXPECT_EQ(engine().topInsetFor(s), float(-ink.top - ink.ascent + 6));

    auto shadowed = s;
    shadowed.shadowOffsetY = 2;
    // The offset counts even while the shadow is off, so switching the shadow does not change the
    // line height and move the lines.
    shadowed.shadowEnabled = false;
    EXPECT_EQ(engine().lineHeight(shadowed), engine().lineHeight(s) + 2);

    auto compact = s;
    compact.compactMetrics = true;
    EXPECT_GT(engine().lineHeight(compact), 36);
    EXPECT_GE(engine().topInsetFor(compact), 4);

    // Without a usable font there is no ink: fixed insets.
    OverlayTextStyle none;
    none.fontPath = (m_root / "missing.ttf").string();
    EXPECT_FALSE(engine().inkExtents(none).ok);
    // Fixed values for a style without ink extents: 16 normally, 4 with compact metrics.
    EXPECT_EQ(engine().topInsetFor(none), 16);
    none.compactMetrics = true;
    EXPECT_EQ(engine().topInsetFor(none), 4);
}

TEST_F(OverlayFixture, MixedScriptsForInspection)
{
    struct Sample {
        const char* name;
        const char* file;
        const char* text;
    } samples[] = {
        { "latin", "NotoSans-Bold.ttf", "Live subtitles, 2024: Ünïcödé ok" },
        { "chinese", "NotoSans-Bold.ttf", "同声传译 live 字幕。" },
        { "thai", "NotoSansThai-Bold.ttf", "ภาษาไทย กี้ ปี่ ฟื้น" },
        { "arabic", "NotoSansArabic-Bold.ttf", "عدد 2024 شخص (Hello)" },
        { "devanagari", "NotoSansDevanagari-Bold.ttf", "हिन्दी नमस्ते श्री कृष्ण" },
        { "myanmar", "NotoSansMyanmar-Bold.ttf", "မြန်မာ ကျေးဇူး" },
        { "khmer", "NotoSansKhmer-Bold.ttf", "ខ្មែរ សួស្តី" },
    };
    for (const auto& smp : samples) {
        auto s = style(smp.file, 40);
        s.shadowEnabled = true;
        s.shadowOffsetX = 2;
        s.shadowOffsetY = 2;
        float h = engine().lineHeight(s);
        float w = engine().measureText(smp.text, s).width + 8;
        auto shadow = engine().renderLine(smp.text, true, w, h, s);
        auto text = engine().renderLine(smp.text, false, w, h, s);
        // The copy keeps the rendered shadow unchanged, since other callers may be handed the same
        // image from the cache.
        RGBAImage both = *shadow;
        // The text colour goes in as opaque and its alpha separately as coverage, so that alpha is
        // applied once.
        for (int y = 0; y < text->height; ++y)
            for (int x = 0; x < text->width; ++x)
                both.blend(x, y, { text->at(x, y).r, text->at(x, y).g, text->at(x, y).b, 255 }, text->at(x, y).a);
        // The only automatic check is that each script leaves ink. The images are for looking at,
        // and are written only when OVERLAY_PNG_DIR is set.
        EXPECT_FALSE(inkBox(*text).empty) << smp.name;
        dumpOverlayPng(both, std::string("overlay_") + smp.name);
    }
}

TEST_F(OverlayFixture, MeasuresAndRendersFromManyThreads)
{
    auto s = style("NotoSans-Bold.ttf", 28);
    std::vector<std::thread> threads;
    std::atomic<int> inked { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Thread and step number make every string different, so the threads keep adding
                // new entries instead of sharing a few.
                std::string text = "Line " + std::to_string(t) + " 字幕 " + std::to_string(i);
                auto m = engine().measureText(text, s);
                engine().wrapText(text + " and more words to wrap here", 160, s);
                auto img = engine().renderLine(text, i % 2 == 0, m.width, engine().lineHeight(s), s);
                if (!inkBox(*img).empty)
                    ++inked;
                if (i == 10 && t == 0)
                    engine().clearCaches();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // 4 threads times 20 lines. The threads only count, and the check waits until all of them are
    // joined.
    EXPECT_EQ(inked.load(), 80);
}

// A line typed a character at a time is rendered from its layer before: the
// kept columns come from that layer, the rest is drawn. Every step must give
// the pixels a fresh engine draws for the whole text, with kerning,
// ligatures, a word changed in the middle, right-to-left text and a layer of
// another colour as the basis.
TEST_F(OverlayFixture, LayerRenderedFromTheOneBeforeEqualsTheWholeRendering)
{
    auto roots = ui::defaultFontFolderRoots();
    roots.programDir = m_root / "prog";
    roots.workingDir = m_root / "work";
    // A second engine with the same fonts but its own results, so the reference pixels cannot come
    // from the engine under test.
    ui::OverlayTextEngine fresh(m_fonts, roots, m_clock);

    auto latin = style("NotoSans-Bold.ttf", 40);
    latin.shadowEnabled = true;
    latin.shadowOffsetX = 3;
    latin.shadowOffsetY = 3;
    auto cjk = latin;
    cjk.fontPath = std::string(cjkDir) + "NotoSansCJK-Bold.ttc";
    auto grey = latin;
    grey.textColor = { 160, 160, 160, 255 };
    const struct {
        const char* name;
        OverlayTextStyle style;
        std::vector<std::string> texts; // each rendered from the one before
        bool typed;                     // each text is typed rune by rune
    } cases[] = {
        { "latin typed", latin, { "AVAWAY office: we go on with the details of Wolf's fjord, 1,024 fi." }, true },
        { "cjk typed", cjk, { "第12句，我们接着讨论投屏窗口的细节和下一步计划。" }, true },
        { "arabic typed", latin, { "مرحبا بكم في الاجتماع 2024" }, true },
        { "word changed", latin, { "the cat sat on the mat", "the bat sat on the mat", "the bat sat", "x" }, false },
        { "other colour", latin, { "live text" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float h = engine().lineHeight(c.style);
        std::vector<std::string> steps;
        for (const auto& t : c.texts) {
            if (!c.typed) {
                steps.push_back(t);
                continue;
            }
            std::string prefix;
            // Each step is a longer prefix: "AVA" gives "A", "AV" and "AVA". Going by clusters
            // keeps a mark together with its base.
            for (const auto& cluster : overlayTextClusters(t))
                steps.push_back(prefix += cluster);
        }
        for (bool shadow : { false, true }) {
            RGBAImagePtr before;
            // This case starts from a grey layer of the same text. The others start from null, so
            // their first step has nothing to build on.
            if (std::string(c.name) == "other colour")
                before = engine().renderLine("live text", shadow, engine().measureText("live text", grey).width, h, grey);
            int keptSteps = 0;
            for (const auto& text : steps) {
                SCOPED_TRACE(text + (shadow ? " (shadow)" : ""));
                const float w = engine().measureText(text, c.style).width;
                auto layer = engine().renderLineFrom(text, shadow, w, h, c.style, before);
                auto whole = fresh.renderLine(text, shadow, w, h, c.style);
                ASSERT_TRUE(layer.image && whole);
                ASSERT_EQ(layer.image->width, whole->width);
                ASSERT_EQ(layer.image->height, whole->height);
                EXPECT_TRUE(layer.image->pixels == whole->pixels);
                if (before) {
                    // Kept columns must exist in both layers. This matters when the text gets
                    // shorter, as from "the bat sat" to "x".
                    EXPECT_LE(layer.keptColumns, std::min(before->width, layer.image->width));
                }
                keptSteps += layer.keptColumns > 0;
                // The result becomes the next basis, so a wrong column would be carried on and
                // show up in later steps too.
                before = layer.image;
            }
            // Arabic is left out because new letters appear on the left and move the earlier ones,
            // so few columns may stay in place.
            if (c.typed && std::string(c.name) != "arabic typed") {
                EXPECT_GT(keptSteps, int(steps.size()) / 2) << "most typed steps keep the columns before";
            }
            if (std::string(c.name) == "other colour") {
                // This holds for the shadow layer too, although both styles share the same shadow
                // colour.
                EXPECT_EQ(keptSteps, 0) << "a layer of another colour is no basis";
            }
        }
    }
}
