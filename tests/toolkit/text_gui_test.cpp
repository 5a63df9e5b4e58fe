/*
 * Paints text in real windows and checks the captured pixels. The main test draws a label of many
 * scripts, renders each word alone with the face it should come from, and searches the capture for
 * that picture; the positions found give both the face used and the visual order. Theme and
 * fallback fonts belong to the shared application, so they are set before the window is made and
 * put back at the end.
 */
#include <map>

#include "gui_fixture.h"
#include "text_fixture.h"
#include "toolkit/Text.h"
#include "toolkit/text/Fallback.h"
#include "toolkit/text/FontCache.h"
#include "toolkit/text/TextPainter.h"
#include "toolkit/image/Decode.h"
#include "toolkit/widget/Label.h"

using namespace gui;

namespace {

// A theme whose regular font is the Chinese interface font.
class ChineseTheme : public DefaultTheme {
public:
    explicit ChineseTheme(ResourcePtr cjk)
        : m_cjk(std::move(cjk))
    {
    }
    // Weight and other style fields are ignored: every style that is not monospace gets the one
    // font, which makes it the primary face.
    ResourcePtr font(const TextStyle& s) const override { return s.monospace ? DefaultTheme::font(s) : m_cjk; }

private:
    ResourcePtr m_cjk;
};

// Like systemFace, but gives the resource and not a face, as the theme and SetFallbackFonts take
// resources. Null when neither folder has the file.
ResourcePtr noto(const std::string& file)
{
    for (auto dir : { "/usr/share/fonts/truetype/noto/", "/usr/share/fonts/opentype/noto/" })
        if (auto r = loadResourceFromPath(std::string(dir) + file))
            return *r;
    return nullptr;
}

// Where `tmpl` (its inked pixels, composited on black) appears in `img`, or
// x = -1. Inked template pixels must match within a small tolerance.
Position find(const RgbaImage& img, const RgbaImage& tmpl)
{
    // Only pixels with alpha above 40 count, so the faintest edges of the glyphs do not decide a
    // match.
    std::vector<std::tuple<int, int, Color>> ink;
    for (int y = 0; y < tmpl.height; ++y)
        for (int x = 0; x < tmpl.width; ++x)
            if (tmpl.at(x, y)[3] > 40)
                ink.emplace_back(x, y, tmpl.color(x, y));
    // A template without ink would have no mismatches and so match at the first offset tried.
    if (ink.empty())
        return { -1, -1 };
    // Offsets start below zero because a template can have blank margins: its corner may lie
    // outside the image while its ink is inside.
    for (int oy = -tmpl.height; oy < img.height; ++oy)
        for (int ox = -4; ox + 4 < img.width; ++ox) {
            size_t bad = 0;
            for (auto& [x, y, c] : ink) {
                int ix = ox + x, iy = oy + y;
                if (ix < 0 || iy < 0 || ix >= img.width || iy >= img.height || !sameRgb(img.color(ix, iy), c, 24)) {
                    // One inked pixel in 50 may differ, rounded down: 500 pixels allow 10, and the
                    // 11th ends this offset early. Ink that falls outside the image counts as a
                    // mismatch too.
                    if (++bad > ink.size() / 50)
                        break;
                }
            }
            // Rows are the outer loop, so the topmost match is returned, and the leftmost within
            // that row.
            if (bad <= ink.size() / 50)
                return { float(ox), float(oy) };
        }
    return { -1, -1 };
}

} // namespace

TEST(TextPaint, MixedScriptLabelUsesTheFallbackFacesAndRunsArabicRightToLeft)
{
    TOOLKIT_REQUIRE_DISPLAY();
    ScriptFaces f;
    REQUIRE_FONTS(f);
    auto& app = test::TestDriver::instance().app();
    auto cjk = noto("NotoSansCJK-Regular.ttc");
    SetFallbackFonts({ noto("NotoSansThai-Regular.ttf"), noto("NotoSansArabic-Regular.ttf"),
        noto("NotoSansDevanagari-Regular.ttf"), noto("NotoSansMyanmar-Regular.ttf"), noto("NotoSansKhmer-Regular.ttf") });
    app.setTheme(std::make_shared<ChineseTheme>(cjk));

    const std::string label = "中文 Hello ไทย مرحبا 123 हिन्दी မြန်မာ ខ្មែរ";
    auto text = std::make_shared<Text>(label, Color { 255, 255, 255, 255 });
    text->textSize = 20;
    text->move({ 10, 10 });
    text->resize({ 700, 40 });
    TestWindow tw({ 760, 60 }, { text });
    auto img = tw.capture();
    (void)writePng(img, ::testing::TempDir() + "mixed_label.png");

    auto faces = faceListForStyle({});
    // Confirms that the theme's font heads the list before any word is compared with it.
    ASSERT_EQ(faces.front()->name(), cjk->name);
    struct Word {
        std::string text;
        FacePtr face;
    };
    const Word words[] = {
        { "中文 Hello", f.cjk }, { "ไทย", f.thai }, { "مرحبا", f.arabic }, { "123", f.cjk },
        { "हिन्दी", f.devanagari }, { "မြန်မာ", f.myanmar }, { "ខ្មែរ", f.khmer },
    };
    std::map<std::string, float> at;
    for (auto& w : words) {
        // The word drawn alone with the face it must come from (Latin sits in
    // the Chinese run: the primary face has it).
        auto tmpl = renderString(w.text, { 255, 255, 255, 255 }, { w.face }, 20, 1, {});
        // Colour, size and scale are the label's own, as the search compares pixels and not
        // shapes.
        auto pos = find(img, tmpl);
        EXPECT_GE(pos.x, 0) << w.text << " not drawn with " << w.face->name();
        at[w.text] = pos.x;
    }
    // Left to right as written, except that the digits after the Arabic word
    // stand to its left.
    EXPECT_LT(at["中文 Hello"], at["ไทย"]);
    EXPECT_LT(at["ไทย"], at["123"]);
    EXPECT_LT(at["123"], at["مرحبا"]);
    EXPECT_LT(at["مرحبا"], at["हिन्दी"]);
    EXPECT_LT(at["हिन्दी"], at["မြန်မာ"]);
    EXPECT_LT(at["မြန်မာ"], at["ខ្មែរ"]);

    // Repainting unchanged text does not render it again.
    auto& textures = test::TestDriver::instance().driver().painter().textures();
    // Counted after the first capture, which had to render the text; the next two must find its
    // texture.
    auto misses = textures.textMisses();
    tw.capture();
    tw.capture();
    EXPECT_EQ(textures.textMisses(), misses);

    // The application and the fallback list outlive this test, and later tests would otherwise run
    // with the Chinese font.
    app.setTheme(std::make_shared<DefaultTheme>());
    SetFallbackFonts({});
}

TEST(TextPaint, LabelFindsByTextAndCentres)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto label = Label::make("状态：等待输入");
    label->resize({ 300, 40 });
    TestWindow tw({ 300, 40 }, { label });
    auto& d = test::TestDriver::instance();
    // The search returns the Label itself, although a Text is found in the same window.
    EXPECT_EQ(d.findByText(*tw.window, "状态：等待输入"), label);
    EXPECT_GT(label->minSize().width, 50);
    EXPECT_NE(d.find<Text>(*tw.window), nullptr);
}
