#include "tests/ui/stream/StreamFixture.h"
#include "tests/ui/overlay/OverlayFixture.h"

#include "internal/ui/stream/StreamTextEngine.h"
#include "internal/ui/windows/StreamLinePainter.h"

using namespace ui;

TEST_F(StreamTest, PaintedRunsHaveNoGap)
{
    SourceStreamStyle s = threeLines();
    s.committedColor = { 255, 255, 255, 255 };
    s.liveColor = { 255, 230, 140, 255 };
    SourceStreamLine line { { { "ab ", false, false, 0 }, { "cd", true, false, 0 } } };
    auto img = renderSourceStreamLine(engine, s, trimSourceStreamLineRight(line), 376, 40);
    EXPECT_EQ(img.width, 376);
    EXPECT_EQ(img.height, 40);
    EXPECT_TRUE(img.premultiplied);
    EXPECT_EQ(img.color(31, 10), (RGBA { 255, 255, 255, 255 }));
    EXPECT_EQ(img.color(32, 10), (RGBA { 255, 230, 140, 255 })) << "the live run starts where \"ab\" ends";
    EXPECT_EQ(img.color(64, 10).a, 0);

    auto blank = renderSourceStreamLine(engine, s, SourceStreamLine { { { "  ", false, false, 0 } } }, 376, 40);
    for (std::size_t i = 3; i < blank.pixels.size(); i += 4)
        ASSERT_EQ(blank.pixels[i], 0);

    // Shadows go under every text; a line too wide for a fitted single line
    // keeps its end.
    s.shadowEnabled = true;
    s.shadowColor = { 0, 0, 0, 255 };
    s.fitSingleLine = true;
    auto wide = renderSourceStreamLine(engine, s, SourceStreamLine { { { std::string(30, 'x'), false, false, 0 } } },
        376, 40);
    EXPECT_EQ(wide.color(375, 5), (RGBA { 255, 255, 255, 255 }));
    EXPECT_EQ(wide.color(0, 5), (RGBA { 255, 255, 255, 255 }));
}

TEST(StreamLinePainter, PremultipliesWithoutBlending)
{
    toolkit::RgbaImage dst(4, 1, true);
    dst.at(1, 0)[0] = 9, dst.at(1, 0)[3] = 9;
    dst.at(2, 0)[0] = 7, dst.at(2, 0)[3] = 7;
    RGBAImage seg(2, 1);
    seg.pixels = { 200, 100, 50, 128, 1, 2, 3, 0 };
    drawSegmentNRGBA(dst, seg, 1, 0);
    EXPECT_EQ(dst.color(1, 0), (RGBA { 100, 50, 25, 128 }));
    EXPECT_EQ(dst.color(2, 0), (RGBA { 7, 0, 0, 7 })) << "transparent pixels change nothing";
    drawSegmentNRGBA(dst, seg, 3, 0); // cut at the edge
    EXPECT_EQ(dst.color(3, 0), (RGBA { 100, 50, 25, 128 }));

    // Edges of the premultiplication: opaque colour passes unchanged, the
    // faintest alpha keeps only what survives the integer steps.
    const struct {
        RGBA in, out;
    } edges[] = {
        { { 255, 128, 1, 255 }, { 255, 128, 1, 255 } },
        { { 255, 255, 255, 1 }, { 1, 1, 1, 1 } },
        { { 254, 128, 0, 1 }, { 0, 0, 0, 1 } },
        { { 255, 100, 3, 254 }, { 254, 99, 2, 254 } },
    };
    for (const auto& e : edges) {
        toolkit::RgbaImage one(1, 1, true);
        RGBAImage px(1, 1);
        px.pixels = { e.in.r, e.in.g, e.in.b, e.in.a };
        drawSegmentNRGBA(one, px, 0, 0);
        EXPECT_EQ(one.color(0, 0), e.out) << int(e.in.r) << "," << int(e.in.g) << "," << int(e.in.b) << "," << int(e.in.a);
    }

    // Only the painted columns are kept for the screen.
    EXPECT_EQ(paintedColumns(dst), 4);
    toolkit::RgbaImage sparse(6, 2, true);
    EXPECT_EQ(paintedColumns(sparse), 0);
    sparse.at(1, 0)[3] = 1;
    sparse.at(3, 1)[3] = 1;
    EXPECT_EQ(paintedColumns(sparse), 4);
    auto cut = leftColumns(sparse, 4);
    EXPECT_EQ(cut.width, 4);
    EXPECT_TRUE(cut.premultiplied);
    EXPECT_EQ(cut.color(3, 1).a, 1);
    EXPECT_EQ(cut.color(1, 0).a, 1);
}


// The screen's copy of a line is the full painting cut after its last painted
// column (in whole blocks of 64), whatever the runs, shadow or fitting.
TEST_F(StreamTest, ScreenColumnsMatchTheFullPainting)
{
    struct Case {
        const char* what;
        SourceStreamLine line;
        bool shadow, fit;
        float width;
    };
    const Case cases[] = {
        { "short committed and live", { { { "ab", false, false, 0 }, { "cd", true, false, 0 } } }, false, false, 376 },
        { "blank", { { { "  ", false, false, 0 } } }, false, false, 376 },
        { "shadowed", { { { "shadow", false, false, 0 } } }, true, false, 376 },
        { "placeholder, larger run", { { { "wait", false, true, 30 } } }, true, false, 100.4f },
        { "wider than the line, fitted", { { { std::string(30, 'x'), false, false, 0 } } }, true, true, 376 },
        { "wider than the line, cut", { { { std::string(30, 'x'), false, false, 0 } } }, false, false, 376 },
        { "ending on a block's edge", { { { std::string(8, 'x'), false, false, 0 } } }, false, false, 376 },
        { "a shadow past a block's edge", { { { std::string(8, 'x'), false, false, 0 } } }, true, false, 376 },
        { "the shadow past the line's end", { { { std::string(25, 'x'), false, false, 0 } } }, true, false, 376 },
        { "several runs, the last blank", { { { "ab", false, false, 0 }, { "c", true, false, 20 }, { "  ", true, false, 0 } } }, true, false, 376 },
    };
    for (const auto& c : cases) {
        SourceStreamStyle s = threeLines();
        s.shadowEnabled = c.shadow;
        s.shadowColor = { 0, 0, 0, 200 };
        s.shadowOffsetX = s.shadowOffsetY = 2;
        s.fitSingleLine = c.fit;
        auto full = renderSourceStreamLine(engine, s, c.line, c.width, 40);
        auto expected = leftColumns(full, std::min(full.width, (paintedColumns(full) + 63) / 64 * 64));
        auto got = renderSourceStreamLineColumns(engine, s, c.line, c.width, 40);
        EXPECT_EQ(got.width, expected.width) << c.what;
        EXPECT_EQ(got.height, expected.height) << c.what;
        EXPECT_TRUE(got.premultiplied) << c.what;
        EXPECT_TRUE(got.pixels == expected.pixels) << c.what;
    }
}

// A layer is copied with its transparent runs skipped four pixels at a time,
// and the screen's width is found from the layers before painting: both must
// give what a pixel-by-pixel copy of the whole layer gives, wherever the
// painted pixels sit against the skipped groups and the image's edges.
TEST(StreamLinePainter, SkippingAndReachMatchAPixelByPixelCopy)
{
    auto reference = [](toolkit::RgbaImage& dst, const RGBAImage& seg, int x, int y) {
        for (int sy = 0; sy < seg.height; ++sy)
            for (int sx = 0; sx < seg.width; ++sx) {
                const int dx = x + sx, dy = y + sy;
                if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height)
                    continue;
                RGBA c = seg.at(sx, sy);
                if (c.a == 0)
                    continue;
                toolkit::RgbaImage one(1, 1, true);
                RGBAImage px(1, 1);
                px.pixels = { c.r, c.g, c.b, c.a };
                drawSegmentNRGBA(one, px, 0, 0);
                std::copy_n(one.at(0, 0), 4, dst.at(dx, dy));
            }
    };
    // Painted pixels (column, row) of a 13 x 3 layer.
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> painted;
    } layers[] = {
        { "nothing", {} },
        { "first and last column", { { 0, 0 }, { 12, 2 } } },
        { "one in each group of four", { { 1, 0 }, { 6, 1 }, { 11, 2 } } },
        { "the last of a group and the first of the next", { { 3, 1 }, { 4, 1 } } },
        { "only in the tail after the last whole group", { { 12, 0 } } },
        { "a run across groups", { { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 }, { 9, 0 } } },
    };
    const struct {
        int x, y;
    } places[] = { { 0, 0 }, { 3, 1 }, { -5, 0 }, { -13, 0 }, { 9, -1 }, { 17, 0 }, { 20, 0 }, { 2, 3 } };
    for (const auto& l : layers) {
        RGBAImage seg(13, 3);
        int n = 1;
        for (auto [c, r] : l.painted) {
            auto* p = &seg.pixels[(std::size_t(r) * 13 + std::size_t(c)) * 4];
            p[0] = std::uint8_t(40 * n), p[1] = 200, p[2] = std::uint8_t(n), p[3] = std::uint8_t(60 + 30 * n);
            ++n;
        }
        for (const auto& at : places) {
            toolkit::RgbaImage got(21, 3, true), want(21, 3, true);
            // What lies below stays where the layer is transparent.
            for (auto* img : { &got, &want })
                for (int x = 0; x < img->width; x += 5)
                    img->at(x, 1)[3] = img->at(x, 1)[0] = 9;
            drawSegmentNRGBA(got, seg, at.x, at.y);
            reference(want, seg, at.x, at.y);
            EXPECT_TRUE(got.pixels == want.pixels) << l.what << " at " << at.x << "," << at.y;
            toolkit::RgbaImage alone(21, 3, true);
            drawSegmentNRGBA(alone, seg, at.x, at.y);
            EXPECT_EQ(paintedReach(seg, at.x, at.y, 21, 3), paintedColumns(alone)) << l.what << " at " << at.x << "," << at.y;
        }
    }
}

// A line painted from the slot's last painting shows the same pixels as the
// line painted whole: typed a character at a time (where shaping changes the
// glyphs before the new one: Arabic joining, Thai marks), revised shorter,
// moved by a fitted single line, with a run of its own for the live text.
class StreamLineRepaint : public OverlayFixture { };

TEST_F(StreamLineRepaint, PaintingFromTheLastOneGivesTheWholePaintingsPixels)
{
    OverlayStreamTextEngine text(engine());
    const struct {
        const char* font;
        const char* typed;
        bool fit;
    } cases[] = {
        { "NotoSans-Bold.ttf", "The committee will now vote, AV WA fi.", false },
        { "NotoSansArabic-Bold.ttf", "ستصوت اللجنة الآن على اقتراح 2024", false },
        { "NotoSansThai-Bold.ttf", "วันนี้เรามาประชุมกันเพื่อหารือ", false },
        { "NotoSans-Bold.ttf", "A fitted line grows past the window's width and moves left.", true },
    };
    for (const auto& c : cases) {
        SourceStreamStyle s;
        s.textSize = 36;
        s.visibleLines = 3;
        s.shadowEnabled = true;
        s.shadowColor = { 0, 0, 0, 220 };
        s.shadowOffsetX = s.shadowOffsetY = 2;
        s.committedColor = { 255, 255, 255, 255 };
        s.liveColor = { 255, 230, 140, 255 };
        s.fitSingleLine = c.fit;
        s.fontPath = std::string(notoDir) + c.font;
        const float width = c.fit ? 400 : 1200, height = text.lineHeight(overlayStyleForRun(s, s.committedColor, 0));
        // Typed, then revised: the live end replaced by a shorter one.
        std::vector<SourceStreamLine> lines;
        const std::string typed = c.typed;
        for (std::size_t n = 1; n <= core::utf8::runeCount(typed); ++n)
            lines.push_back({ { { std::string(core::utf8::firstRunes(typed, n)), false, false, 0 } } });
        const std::string half(core::utf8::firstRunes(typed, core::utf8::runeCount(typed) / 2));
        lines.push_back({ { { half, false, false, 0 }, { "…", true, false, 0 } } });
        lines.push_back({ { { half, false, false, 0 }, { "…more", true, false, 0 } } });
        lines.push_back({ { { "  ", false, false, 0 } } });
        lines.push_back({ { { half, false, false, 0 } } });
        PaintedStreamLine last;
        for (const auto& line : lines) {
            last = paintSourceStreamLine(text, s, line, width, height, &last);
            const auto whole = renderSourceStreamLineColumns(text, s, line, width, height);
            const std::string what = std::string(c.font) + " " + sourceStreamLineText(line);
            if (whole.width == 0) {
                EXPECT_EQ(last.image, nullptr) << what;
                continue;
            }
            ASSERT_NE(last.image, nullptr) << what;
            EXPECT_EQ(last.image->width, whole.width) << what;
            EXPECT_EQ(last.image->height, whole.height) << what;
            EXPECT_TRUE(last.image->pixels == whole.pixels) << what;
        }
    }
}
