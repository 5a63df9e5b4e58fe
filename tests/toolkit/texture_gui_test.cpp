// What the painter keeps on the GPU: text drawn from the shared glyph atlas,
// object textures reused and freed with their objects, content-keyed
// textures aged by time.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui_fixture.h"
#include "internal/core/ThreadContext.h"
#include "toolkit/Image.h"
#include "toolkit/MainThread.h"
#include "toolkit/Text.h"
#include "toolkit/gl/Painter.h"
#include "toolkit/text/FontCache.h"

using namespace gui;

namespace {

Painter& painter() { return test::TestDriver::instance().driver().painter(); }

std::shared_ptr<RgbaImage> solid(int w, int h, Color c)
{
    auto img = std::make_shared<RgbaImage>(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->at(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return img;
}

} // namespace

TEST(Textures, ChangingTextKeepsTextureCountAndBytesFlat)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto text = std::make_shared<Text>("字幕 0", Color { 255, 255, 255, 255 });
    text->textSize = 48;
    text->resize({ 600, 80 });
    TestWindow tw({ 600, 80 }, { text });
    auto& d = test::TestDriver::instance();
    // Every glyph the changes use, seen once.
    text->text = "字幕 0123456789";
    text->refresh();
    d.runFrames(1);
    const size_t count = painter().textureCount(), bytes = painter().textureBytes();
    const uint64_t uploaded = painter().uploadedBytes();
    const auto paints = tw.window->paintCount();
    for (int i = 0; i < 10; ++i) {
        text->text = "字幕 " + std::to_string(i * 1111 % 10000);
        text->refresh();
        d.runFrames(1);
    }
    EXPECT_EQ(tw.window->paintCount(), paints + 10);
    // Nothing new on the GPU (other tests' leftovers may age out meanwhile).
    EXPECT_LE(painter().textureCount(), count);
    EXPECT_LE(painter().textureBytes(), bytes);
    EXPECT_EQ(painter().uploadedBytes(), uploaded) << "known glyphs are not uploaded again";

    // The last text is on screen, white on black, where the label starts.
    auto img = tw.capture();
    int lit = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < 60; ++x)
            lit += img.color(x, y).r > 128;
    EXPECT_GT(lit, 50);
}

// A line of glyphs the atlas has not seen goes up in one upload (two should
// it reach the end of a shelf), and draws as a line drawn glyph by glyph.
TEST(Textures, ALineOfNewGlyphsIsUploadedTogether)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto text = std::make_shared<Text>("", Color { 255, 255, 255, 255 });
    text->textSize = 40;
    text->resize({ 600, 80 });
    TestWindow tw({ 600, 80 }, { text });
    auto& d = test::TestDriver::instance();
    d.runFrames(1);
    const uint64_t calls = painter().atlas().uploadCalls();
    const size_t glyphs = painter().atlas().glyphCount();
    text->text = "QWERTYUIOP";
    text->refresh();
    d.runFrames(1);
    EXPECT_GE(painter().atlas().glyphCount(), glyphs + 10);
    EXPECT_GE(painter().atlas().uploadCalls(), calls + 1);
    EXPECT_LE(painter().atlas().uploadCalls(), calls + 2);

    // Every glyph is on screen: ink in each tenth of the line's width.
    auto img = tw.capture();
    const auto measured = renderedTextSize(text->text, 40, {});
    for (int g = 0; g < 10; ++g) {
        int lit = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = int(measured.size.width * g / 10); x < int(measured.size.width * (g + 1) / 10); ++x)
                lit += img.color(x, y).r > 128;
        EXPECT_GT(lit, 20) << "glyph " << g;
    }
}

TEST(Textures, AnImageKeepsItsTextureWhileItFitsAndFreesItWhenGone)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    auto image = std::make_shared<Image>(solid(64, 32, { 255, 0, 0, 255 }));
    image->resize({ 64, 32 });
    TestWindow tw({ 100, 50 }, { image });
    auto& cache = painter().textures();
    auto entry = [&] { return cache.findObject(image->id(), image->generation()); };
    ASSERT_NE(entry(), nullptr);
    const unsigned texture = entry()->texture;

    struct Step {
        int w, h;
        Color c;
        int allocW, allocH; // the texture's size after the step
    };
    const Step steps[] = {
        { 32, 16, { 0, 255, 0, 255 }, 64, 32 }, // smaller: same texture
        { 64, 32, { 0, 0, 255, 255 }, 64, 32 }, // back to the allocation
        { 96, 40, { 255, 255, 0, 255 }, 96, 40 }, // larger: the allocation grows
        { 20, 20, { 0, 255, 255, 255 }, 96, 40 },
    };
    for (auto& s : steps) {
        image->setImage(solid(s.w, s.h, s.c));
        image->refresh();
        d.runFrames(1);
        auto* e = entry();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->texture, texture) << s.w << "x" << s.h;
        EXPECT_EQ(e->allocWidth, s.allocW) << s.w << "x" << s.h;
        EXPECT_EQ(e->allocHeight, s.allocH) << s.w << "x" << s.h;
        // Stretched over the box: only the new pixels show, none of the old.
        auto img = tw.capture();
        for (auto [x, y] : { std::pair { 1, 1 }, { 62, 30 }, { 32, 16 } })
            EXPECT_TRUE(sameRgb(img.color(x, y), s.c, 2)) << s.w << "x" << s.h << " at " << x << "," << y;
    }

    const uint64_t id = image->id(), generation = image->generation();
    tw.root->remove(image);
    image.reset();
    d.runFrames(1);
    EXPECT_EQ(cache.findObject(id, generation), nullptr) << "freed with its object";
}

TEST(Textures, ContentKeyedTexturesAgeByTimeAndStayUnderTheByteCap)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    glfwMakeContextCurrent(d.driver().shareContext());
    TextureCache cache;
    const core::TimePoint t0 = d.driver().clock().now();
    auto render = [](int side) {
        return [side](float&) { return RgbaImage(side, side, true); };
    };
    cache.setNow(t0);
    cache.forText("a", render(4));
    cache.setNow(t0 + std::chrono::seconds(3));
    cache.forText("b", render(4));
    struct Step {
        core::Duration at;
        size_t left;
    };
    // Unused for less than the age limit an entry stays, past it it goes;
    // frames in between do not count.
    const Step steps[] = {
        { TextureCache::kContentMaxAge / 2, 2 },
        { TextureCache::kContentMaxAge + std::chrono::seconds(1), 1 },
        { TextureCache::kContentMaxAge + std::chrono::seconds(4), 0 },
    };
    for (auto& s : steps) {
        cache.setNow(t0 + s.at);
        cache.endFrame();
        EXPECT_EQ(cache.size(), s.left) << std::chrono::duration<double>(s.at).count();
    }

    // Past the byte cap the least recently used go, whatever their age.
    const int side = 1024; // 4 MiB each
    const size_t n = TextureCache::kContentByteCap / (size_t(side) * side * 4) + 2;
    core::TimePoint t = t0 + std::chrono::minutes(1);
    for (size_t i = 0; i < n; ++i) {
        cache.setNow(t + std::chrono::milliseconds(i));
        cache.forText("big" + std::to_string(i), render(side));
    }
    cache.endFrame();
    EXPECT_LE(cache.bytes(), TextureCache::kContentByteCap);
    EXPECT_GT(cache.size(), 0u);
    size_t misses = cache.textMisses();
    cache.forText("big" + std::to_string(n - 1), render(side));
    EXPECT_EQ(cache.textMisses(), misses) << "the newest stays";
    cache.forText("big0", render(side));
    EXPECT_EQ(cache.textMisses(), misses + 1) << "the oldest went";
    cache.clear();
    glfwMakeContextCurrent(nullptr);
}

// The warm-up makes the atlas's first page, which a software renderer zeroes
// when it is made, so the first paint does not; only once.
TEST(Textures, TheWarmUpMakesTheGlyphAtlasFirstPage)
{
    TOOLKIT_REQUIRE_DISPLAY();
    glfwMakeContextCurrent(test::TestDriver::instance().driver().shareContext());
    Painter p;
    EXPECT_EQ(p.atlas().pageCount(), 0u);
    p.prepare();
    EXPECT_EQ(p.atlas().pageCount(), 1u);
    p.atlas().prepare();
    EXPECT_EQ(p.atlas().pageCount(), 1u) << "one page, not one a call";
    p.releaseTextures();
    glfwMakeContextCurrent(nullptr);
}

// Calls queued for the main thread in a burst, each lasting until the next
// frame falls due (as the window-control calls that wait for the X server
// may), run between frames: each frame comes after one of them, not after
// the last.
TEST(Driver, ABurstOfSlowMainThreadCallsLetsTheFramesRunBetweenThem)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    d.runFrames(1);
    constexpr int kCalls = 6;
    std::atomic<int> ran = 0;
    std::vector<int> seenByFrames;
    core::Subscription frame = d.driver().addFrameCallback([&] { seenByFrames.push_back(ran.load()); });
    auto& driver = d.driver();
    std::jthread(core::withThreadContext([&] {
        for (int i = 0; i < kCalls; ++i)
            runOnMain([&, i] {
                while (driver.clock().now() < driver.nextFrameAt())
                    std::this_thread::yield();
                EXPECT_EQ(ran.load(), i) << "in the order posted";
                ++ran;
            });
    })).join();
    for (int steps = 0; ran < kCalls && steps < 1000; ++steps)
        driver.step(false);
    frame.reset();
    EXPECT_EQ(ran, kCalls);
    EXPECT_EQ(std::count_if(seenByFrames.begin(), seenByFrames.end(), [](int n) { return n > 0 && n < kCalls; }),
        kCalls - 1)
        << "a frame after each call but the last";
}

TEST(Driver, UrgentCallbacksRunBeforeTheNextFrame)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    std::string order;
    core::Subscription urgent = d.driver().addUrgentCallback([&] { order += 'U'; });
    core::Subscription frame = d.driver().addFrameCallback([&] { order += 'F'; });
    d.runFrames(1);
    order.clear();
    // From another thread, as a network task would.
    std::jthread([&] { d.driver().requestUrgent(); }).join();
    auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (order.find('U') == std::string::npos && std::chrono::steady_clock::now() < guard)
        d.driver().step(true);
    urgent.reset();
    frame.reset();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 'U') << order;
    EXPECT_EQ(std::count(order.begin(), order.end(), 'U'), 1);
}
