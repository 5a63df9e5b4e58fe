/*
 * Checks painting by reading single pixels back from captured windows: shapes, images, generated
 * rasters and clipping. Most tests build objects, place them in a small window, capture it and
 * compare colours at points chosen inside, on or just outside an edge. Uncovered window area is
 * expected to be black, which the blending checks rely on. The last test looks at paint counts
 * instead of pixels.
 */
#include "gui_fixture.h"
#include "toolkit/Image.h"

using namespace gui;

TEST(Paint, RoundedRectangleWithStroke)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto r = std::make_shared<Rectangle>(Color { 255, 0, 0, 255 });
    r->strokeColor = { 255, 255, 255, 255 };
    r->strokeWidth = 4;
    r->cornerRadius = 16;
    r->move({ 20, 20 });
    r->resize({ 100, 60 });
    TestWindow tw({ 200, 120 }, { r });
    auto img = tw.capture();
    // One pixel per layout unit is expected, since the coordinates below are used directly as
    // pixel positions. Any other scale stops the test here.
    ASSERT_EQ(img.width, 200);
    EXPECT_EQ(img.color(70, 50), (Color { 255, 0, 0, 255 })) << "fill";
    EXPECT_EQ(img.color(20, 50), (Color { 255, 255, 255, 255 })) << "stroke on the left edge";
    EXPECT_EQ(img.color(70, 79), (Color { 255, 255, 255, 255 })) << "stroke on the bottom edge";
    // The corner's circle is centred at 36,36 with radius 16. This pixel's centre is 14.5 away on
    // both axes, about 20.5 in all, so it lies outside the curve.
    EXPECT_EQ(img.color(21, 21), (Color { 0, 0, 0, 255 })) << "outside the rounded corner";
    EXPECT_EQ(img.color(10, 50), (Color { 0, 0, 0, 255 })) << "outside";
    // The curve is smoothed: some pixels of the corner are partly covered.
    int partial = 0;
    for (int y = 16; y < 30; ++y)
        for (int x = 16; x < 30; ++x) {
            auto c = img.color(x, y);
            // Red is 255 in both the white stroke and the red fill, and 0 in the background. A
            // value in between can therefore only come from the outer curve, not from where stroke
            // and fill meet.
            if (c.r > 10 && c.r < 245)
                ++partial;
        }
    EXPECT_GT(partial, 3);
}

TEST(Paint, ColourKeyFillIsExactAtItsEdges)
{
    TOOLKIT_REQUIRE_DISPLAY();
    const Color key { 1, 2, 3, 255 };
    auto bg = std::make_shared<Rectangle>(Color { 200, 200, 200, 255 });
    bg->resize({ 100, 60 });
    auto r = std::make_shared<Rectangle>(key);
    // The edges are rounded, not the size: left 10.3 to 10, right 60.7 to 61, top 10.7 to 11,
    // bottom 30.9 to 31. Rounding the width of 50.4 by itself would give 50 columns instead of 51.
    r->move({ 10.3f, 10.7f });
    r->resize({ 50.4f, 20.2f });
    TestWindow tw({ 100, 60 }, { bg, r });
    auto img = tw.capture();
    int keyed = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            auto c = img.color(x, y);
            if (c == key)
                ++keyed;
            else
                ASSERT_EQ(c, (Color { 200, 200, 200, 255 })) << x << "," << y << ": blended edge";
        }
    EXPECT_EQ(keyed, 51 * 20) << "edges rounded to whole pixels: 10..61 by 11..31";
}

TEST(Paint, LineAndTranslucentLayers)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto line = std::make_shared<Line>(Color { 0, 255, 0, 255 });
    line->strokeWidth = 2;
    line->move({ 10, 30 });
    // A line runs across its box, so a height of 0 makes it horizontal, from x 10 to 90 at y 30.
    line->resize({ 80, 0 });
    auto half = std::make_shared<Rectangle>(Color { 255, 255, 255, 128 });
    half->move({ 10, 40 });
    half->resize({ 20, 10 });
    TestWindow tw({ 100, 60 }, { line, half });
    auto img = tw.capture();
    EXPECT_EQ(img.color(50, 30).g, 255);
    EXPECT_EQ(img.color(50, 35).g, 0);
    auto c = img.color(20, 45);
    EXPECT_NEAR(c.r, 128, 2) << "alpha blending over black";
}

TEST(Paint, ImageFillModesAndTranslucency)
{
    TOOLKIT_REQUIRE_DISPLAY();
    // 2×2: red, green / blue, white.
    auto px = std::make_shared<RgbaImage>(2, 2);
    const Color colors[] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 } };
    for (int i = 0; i < 4; ++i) {
        // Pixels go row by row: i = 2 is column 0, row 1, which is blue.
        auto p = px->at(i % 2, i / 2);
        p[0] = colors[i].r, p[1] = colors[i].g, p[2] = colors[i].b, p[3] = colors[i].a;
    }
    auto stretch = std::make_shared<Image>(px);
    stretch->move({ 0, 0 });
    stretch->resize({ 80, 40 });
    auto faded = std::make_shared<Image>(px);
    faded->translucency = 0.5f;
    faded->move({ 100, 0 });
    faded->resize({ 40, 40 });
    auto contain = std::make_shared<Image>(px);
    contain->fillMode = ImageFill::Contain;
    contain->move({ 0, 50 });
    contain->resize({ 80, 40 });
    TestWindow tw({ 160, 100 }, { stretch, faded, contain });
    auto img = tw.capture();
    // The samples lie close to the image's corners, where the colours stay pure even if scaling
    // blends them along the middle.
    EXPECT_TRUE(sameRgb(img.color(5, 5), colors[0], 2));
    EXPECT_TRUE(sameRgb(img.color(75, 5), colors[1], 2));
    EXPECT_TRUE(sameRgb(img.color(5, 35), colors[2], 2));
    EXPECT_TRUE(sameRgb(img.color(75, 35), colors[3], 2));
    EXPECT_TRUE(sameRgb(img.color(103, 3), { 128, 0, 0, 255 }, 3)) << "half translucent over black";
    // Contain keeps the square aspect: 40×40 centred in 80×40.
    EXPECT_TRUE(sameRgb(img.color(10, 70), { 0, 0, 0, 255 }));
    EXPECT_TRUE(sameRgb(img.color(22, 52), colors[0], 2));
}

TEST(Paint, RasterIsGeneratedForThePixelSize)
{
    TOOLKIT_REQUIRE_DISPLAY();
    int calls = 0;
    int lastW = 0, lastH = 0;
    // Fills in only blue and alpha, so the capture must show opaque blue. The size is stored to
    // prove that the generator was asked for 30x20.
    auto raster = std::make_shared<Raster>([&](int w, int h) {
        ++calls;
        lastW = w, lastH = h;
        RgbaImage img(w, h);
        for (size_t i = 0; i < img.pixels.size(); i += 4)
            img.pixels[i + 2] = img.pixels[i + 3] = 255;
        return img;
    });
    raster->resize({ 30, 20 });
    TestWindow tw({ 60, 40 }, { raster });
    auto img = tw.capture();
    EXPECT_EQ(lastW, 30);
    EXPECT_EQ(lastH, 20);
    EXPECT_EQ(img.color(10, 10), (Color { 0, 0, 255, 255 }));
    // Later counts are taken relative to this one, so the test does not fix how often the first
    // capture calls the generator.
    int before = calls;
    tw.capture();
    EXPECT_EQ(calls, before) << "same size: no regeneration";
    raster->resize({ 40, 20 });
    tw.capture();
    EXPECT_EQ(calls, before + 1);
}

TEST(Paint, ClipCutsChildren)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto big = std::make_shared<Rectangle>(Color { 255, 0, 0, 255 });
    big->resize({ 100, 100 });
    auto clip = std::make_shared<Clip>(nullptr, std::vector<ObjectPtr> { big });
    clip->move({ 10, 10 });
    clip->resize({ 20, 20 });
    // Sized again after the clip, so the child is larger than the clip whatever the clip's own
    // resize did to it. Otherwise the point 35,35 could be black without any clipping; the clip
    // ends at 30.
    big->resize({ 100, 100 });
    TestWindow tw({ 80, 80 }, { clip });
    auto img = tw.capture();
    EXPECT_EQ(img.color(15, 15).r, 255);
    EXPECT_EQ(img.color(35, 35).r, 0);
}

TEST(Paint, OnlyChangedWindowsRepaint)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto r = std::make_shared<Rectangle>(Color { 9, 9, 9, 255 });
    TestWindow a({ 40, 40 }, { r });
    TestWindow b({ 40, 40 }, {});
    auto& d = test::TestDriver::instance();
    // Lets the first paints of both windows finish before the counts are taken.
    d.runFrames(3);
    auto pa = a.window->paintCount(), pb = b.window->paintCount();
    d.runFrames(3);
    EXPECT_EQ(a.window->paintCount(), pa);
    r->fillColor = { 200, 0, 0, 255 };
    // fillColor is a plain assignment, and refresh() is what asks for the repaint.
    r->refresh();
    d.runFrames(3);
    // Exactly one more paint over three frames: the change is drawn once and the window then rests
    // again.
    EXPECT_EQ(a.window->paintCount(), pa + 1);
    EXPECT_EQ(b.window->paintCount(), pb);
}
