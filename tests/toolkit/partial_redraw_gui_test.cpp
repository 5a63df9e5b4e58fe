#include <functional>

#include "gui_fixture.h"
#include "toolkit/Container.h"
#include "toolkit/Image.h"
#include "toolkit/Text.h"

using namespace gui;

namespace {

const Color kKey { 1, 2, 3, 255 };

// An undecorated, keyed window holding one object of every kind, some
// overlapping, and a hidden one.
struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<Rectangle> panel, keyPatch, spare;
    std::shared_ptr<Text> text;
    std::shared_ptr<Line> line;
    std::shared_ptr<Raster> raster;
    std::shared_ptr<Icon> icon;
    ObjectPtr overlay;
    int rasterCalls = 0;

    Scene()
    {
        auto& d = test::TestDriver::instance();
        auto bg = std::make_shared<Rectangle>(kKey);
        bg->resize({ 360, 120 });
        panel = std::make_shared<Rectangle>(Color { 40, 40, 40, 255 });
        panel->cornerRadius = 8;
        panel->strokeColor = { 255, 255, 255, 255 };
        panel->strokeWidth = 2;
        panel->move({ 10, 10 });
        panel->resize({ 150, 60 });
        keyPatch = std::make_shared<Rectangle>(kKey);
        keyPatch->move({ 200, 10 });
        keyPatch->resize({ 40, 30 });
        text = std::make_shared<Text>("字幕 subtitle 1", Color { 255, 255, 255, 255 });
        text->textSize = 20;
        text->move({ 20, 20 });
        text->resize({ 300, 30 });
        line = std::make_shared<Line>(Color { 0, 255, 0, 255 });
        line->strokeWidth = 2;
        line->move({ 10, 90 });
        line->resize({ 200, 0 });
        raster = std::make_shared<Raster>([this](int w, int h) {
            RgbaImage img(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = img.pixels.data() + (size_t(y) * w + x) * 4;
                    p[0] = uint8_t(((x / 4 + y / 4 + rasterCalls) % 2) * 255);
                    p[2] = 128;
                    p[3] = 255;
                }
            ++rasterCalls;
            return img;
        });
        raster->move({ 300, 80 });
        raster->resize({ 16, 16 });
        icon = std::make_shared<Icon>("info", Color { 255, 200, 0, 255 });
        icon->move({ 250, 60 });
        icon->resize({ 24, 24 });
        spare = std::make_shared<Rectangle>(Color { 0, 0, 255, 128 });
        spare->move({ 100, 40 });
        spare->resize({ 80, 50 });
        spare->hide();
        auto root = std::make_shared<Container>(
            nullptr, std::vector<ObjectPtr> { bg, panel, keyPatch, text, line, raster, icon, spare });
        window = d.app().CreateUndecoratedWindow("partial");
        window->setPadded(false);
        window->setContent(root);
        window->resize({ 360, 120 });
        window->setKeyColour(kKey);
        window->show();
        d.runFrames(3);
        // A paint at a new size swaps whole and leaves the back buffer
        // unknown; the next one at that size makes it the base for parts.
        window->repaintWhole();
        d.runFrames(1);
    }
    ~Scene() { window->close(); }

    void addOverlay()
    {
        auto veil = std::make_shared<Rectangle>(Color { 255, 255, 255, 96 });
        veil->move({ 150, 30 });
        veil->resize({ 120, 60 });
        overlay = std::make_shared<Container>(nullptr, std::vector<ObjectPtr> { veil });
        window->canvas().addOverlay(overlay);
    }
};

std::string firstDifference(const RgbaImage& a, const RgbaImage& b)
{
    if (a.width != b.width || a.height != b.height)
        return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            Color p = a.color(x, y), q = b.color(x, y);
            if (p != q)
                return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.r) + " " + std::to_string(p.g)
                    + " " + std::to_string(p.b) + " " + std::to_string(p.a) + " against " + std::to_string(q.r) + " "
                    + std::to_string(q.g) + " " + std::to_string(q.b) + " " + std::to_string(q.a);
        }
    return "";
}

struct Change {
    const char* name;
    std::function<void(Scene&)> before; // set-up painted before the change
    std::function<void(Scene&)> change;
};

} // namespace

// After each kind of change the window redraws only part of itself, and what
// its back buffer then holds is exactly what a whole repaint gives, alpha of
// the keyed pass included.
TEST(PartialRedraw, EqualsWholeRepaint)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    if (!d.driver().subBufferCopy())
        GTEST_SKIP() << "the display cannot present part of a window";
    const std::vector<Change> changes {
        { "text changed", {}, [](Scene& s) { s.text->text = "字幕 subtitle 2"; } },
        { "text shorter", {}, [](Scene& s) { s.text->text = "字幕"; } },
        { "text longer", {}, [](Scene& s) { s.text->text = "字幕 subtitle 1 and then some more"; } },
        { "object moved", {}, [](Scene& s) { s.panel->move({ 30, 34 }); } },
        { "object hidden", {}, [](Scene& s) { s.panel->hide(); } },
        { "object shown", {}, [](Scene& s) { s.spare->show(); } },
        { "colour", {}, [](Scene& s) { s.panel->fillColor = { 200, 0, 0, 255 }; } },
        { "key patch filled", {}, [](Scene& s) { s.keyPatch->fillColor = { 90, 90, 90, 255 }; } },
        { "line moved", {}, [](Scene& s) { s.line->move({ 20, 100 }); } },
        { "raster regenerated", {}, [](Scene& s) { s.raster->refresh(); } },
        { "overlay on", {}, [](Scene& s) { s.addOverlay(); } },
        { "overlay off", [](Scene& s) { s.addOverlay(); },
            [](Scene& s) { s.window->canvas().removeOverlay(s.overlay); } },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        Scene s;
        if (c.before) {
            c.before(s);
            s.window->content()->refresh();
            d.runFrames(2);
        }
        const auto presents = s.window->presentCount();
        c.change(s);
        s.window->content()->refresh();
        d.runFrames(1);
        EXPECT_EQ(s.window->presentCount(), presents + 1);
        const PixelRect redrawn = s.window->lastRedrawn();
        EXPECT_GT(redrawn.width * redrawn.height, 0);
        EXPECT_LT(redrawn.width * redrawn.height, 360 * 120 / 2) << "a part, not the window";
        // The first read takes the back buffer as the partial paint left it
        // (nothing changed since); reading drops what the buffers hold, so
        // the second is a whole repaint.
        auto partial = d.capture(*s.window);
        auto whole = d.capture(*s.window);
        ASSERT_EQ(partial.width, 360);
        EXPECT_EQ(firstDifference(partial, whole), "");
    }
}

TEST(PartialRedraw, UnchangedPaintPresentsNothing)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    Scene s;
    const auto paints = s.window->paintCount(), presents = s.window->presentCount();
    s.window->canvas().setNeedsLayout();
    d.runFrames(2);
    EXPECT_EQ(s.window->paintCount(), paints + 1);
    EXPECT_EQ(s.window->presentCount(), presents);
    EXPECT_EQ(s.window->lastRedrawn(), PixelRect {});
    // A lost screen (an expose) brings the whole window back.
    s.window->repaintWhole();
    d.runFrames(1);
    EXPECT_EQ(s.window->presentCount(), presents + 1);
    EXPECT_EQ(s.window->lastRedrawn(), (PixelRect { 0, 0, 360, 120 }));
}

TEST(PartialRedraw, WithoutPartialPresentsEveryPaintIsWhole)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    Scene s;
    d.driver().setPartialRedraw(false);
    s.text->text = "字幕 2";
    s.text->refresh();
    d.runFrames(1);
    const PixelRect redrawn = s.window->lastRedrawn();
    auto img = d.capture(*s.window);
    d.driver().setPartialRedraw(true);
    EXPECT_EQ(redrawn, (PixelRect { 0, 0, 360, 120 }));
    if (s.window->transparentFramebuffer()) {
        EXPECT_EQ(img.color(5, 5), (Color { 1, 2, 3, 0 })) << "keyed";
        EXPECT_EQ(img.color(80, 60).a, 255) << "painted";
    }
}

namespace {

// A line of `width` x 30 premultiplied pixels whose columns from `from` on
// are drawn with `seed`: what a typed line's image looks like after a
// character more.
std::shared_ptr<const RgbaImage> stripe(int width, int from, int seed, const RgbaImage* before)
{
    RgbaImage img(width, 30, true);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = img.at(x, y);
            if (before && x < from) {
                std::copy_n(before->at(x, y), 4, p);
                continue;
            }
            const uint8_t a = uint8_t(((x * 7 + y * 3 + seed) % 5) * 60);
            p[0] = uint8_t(a * ((x + seed) % 3) / 2);
            p[1] = uint8_t(a / 2);
            p[2] = a;
            p[3] = a;
        }
    return std::make_shared<const RgbaImage>(std::move(img));
}

} // namespace

// An image whose new pixels keep the left columns of the old ones (a line
// typed further) uploads and redraws only the columns after them; the window
// then shows exactly what uploading and drawing the new pixels whole gives.
TEST(PartialRedraw, ImageKeepingItsLeftColumnsEqualsWholeUpload)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    if (!d.driver().subBufferCopy())
        GTEST_SKIP() << "the display cannot present part of a window";
    const struct {
        const char* name;
        int width, kept, newWidth;
        bool skipsAVersion; // the texture misses the pixels the kept columns come from
        bool whole; // so the new pixels go up whole
    } cases[] = {
        { "typed further, same width", 256, 150, 256, false, false },
        { "typed further, wider", 192, 150, 256, false, false },
        { "revised, narrower", 256, 100, 192, false, false },
        { "two changes between paints", 256, 150, 256, true, true },
        { "outgrows its texture", 256, 150, 340, false, true },
    };
    const int x0 = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bg = std::make_shared<Rectangle>(kKey);
        bg->resize({ 360, 120 });
        auto line = std::make_shared<Image>();
        line->move({ float(x0), 40 });
        // The line was 320 wide once: its texture has room up to that.
        line->setImage(stripe(320, 0, 4, nullptr));
        line->resize({ 320, 30 });
        auto window = d.app().CreateUndecoratedWindow("kept columns");
        window->setPadded(false);
        window->setContent(std::make_shared<Container>(nullptr, std::vector<ObjectPtr> { bg, line }));
        window->resize({ 360, 120 });
        window->setKeyColour(kKey);
        window->show();
        d.runFrames(3);
        window->repaintWhole();
        d.runFrames(1);
        auto first = stripe(c.width, 0, 1, nullptr);
        line->setImage(first);
        line->resize({ float(c.width), 30 });
        d.runFrames(1);

        if (c.skipsAVersion)
            line->setImage(stripe(c.width, c.kept, 3, first.get()), c.kept);
        auto next = stripe(c.newWidth, c.kept, 2, first.get());
        line->setImage(next, c.kept);
        line->resize({ float(c.newWidth), 30 });
        const auto uploaded = d.driver().painter().uploadedBytes();
        d.runFrames(1);
        const auto sent = d.driver().painter().uploadedBytes() - uploaded;
        const PixelRect redrawn = window->lastRedrawn();
        if (c.whole) {
            EXPECT_GE(sent, std::size_t(c.newWidth) * 30 * 4) << "whole";
        } else {
            EXPECT_LE(sent, std::size_t(c.newWidth - c.kept + 1) * 31 * 4) << "only the new columns go up";
            EXPECT_GE(redrawn.x, x0 + c.kept - 1) << "the kept columns are not drawn again";
            EXPECT_EQ(redrawn.x + redrawn.width, x0 + std::max(c.width, c.newWidth));
        }
        auto partial = d.capture(*window);
        // The same pixels uploaded whole, into a new texture, and drawn whole.
        line->setImage(std::make_shared<const RgbaImage>(*next));
        window->repaintWhole();
        d.runFrames(1);
        auto whole = d.capture(*window);
        ASSERT_EQ(partial.width, 360);
        EXPECT_EQ(firstDifference(partial, whole), "");
        window->close();
        d.runFrames(1);
    }
}
