#include "tests/ui/stream/StreamFixture.h"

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
