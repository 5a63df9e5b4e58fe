/*
 * Checks the script pane's text helpers and its list-and-detail layout without opening a window. A
 * script and a fake store of early translations feed the preview and the edit fields; the fields
 * then go, with typed values, to the function that picks out what changed. The layout cases place
 * bare canvas objects and compare the resulting rectangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "internal/ui/scriptwindow/UnitPane.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"

namespace {

using scriptwindowtest::scriptOf;
using Field = ui::SpeechScriptEditField;

class FakeTranslations : public ui::ScriptTranslationsPort {
public:
    std::vector<std::string> langs;
    std::map<std::pair<std::int64_t, std::string>, std::string> texts;

    std::vector<std::string> pretranslatedLangs() const override { return langs; }
    std::string translation(std::int64_t unit, std::string_view lang) const override
    {
        auto it = texts.find({ unit, std::string(lang) });
        // A missing entry reads as an empty string, which the preview shows as not ready yet.
        return it == texts.end() ? std::string() : it->second;
    }
};

// 英语 is pre-translated where the script leaves it empty; 泰语 is not in
// the script at all and not ready yet.
struct PreTranslatedScript : ::testing::Test {
    speechscript::Script script = scriptOf({ "中文", "英语" }, { { " 大家好 ", "Hello" }, { "欢迎各位", "  " } });
    FakeTranslations pre;
    void SetUp() override
    {
        pre.langs = { "en", "泰语" };
        // The unit key counts from zero like the preview's index, so this text belongs to the row
        // shown as 第2行.
        pre.texts[{ 1, "en" }] = "Welcome, everyone";
    }
};

TEST_F(PreTranslatedScript, DetailShowsScriptTextsThenPretranslations)
{
    EXPECT_EQ(ui::speechScriptUnitPreview(pre, script, 0),
        "第1行\n【中文】大家好\n【英语】Hello\n【泰语·提前翻译】（还没有提前翻好，现场用 AI 实时翻译）");
    // The English cell holds only spaces and counts as empty, so the "en" text stands in. Row 0
    // has its own English, so "en" is left out there.
    EXPECT_EQ(ui::speechScriptUnitPreview(pre, script, 1),
        "第2行\n【中文】欢迎各位\n【en·提前翻译】Welcome, everyone\n【泰语·提前翻译】（还没有提前翻好，现场用 AI 实时翻译）");
    EXPECT_EQ(ui::speechScriptUnitPreview(pre, script, 2), "");
}

TEST_F(PreTranslatedScript, EditFieldsSaveEmptyCellsIntoThePretranslation)
{
    EXPECT_EQ(ui::speechScriptEditFields(pre, script, 0),
        (std::vector<Field> { { "中文", "中文", "大家好", false }, { "英语", "英语", "Hello", false },
            { "泰语", "泰语（提前翻译）", "", true } }));
    EXPECT_EQ(ui::speechScriptEditFields(pre, script, 1),
        (std::vector<Field> { { "中文", "中文", "欢迎各位", false }, { "en", "英语（提前翻译）", "Welcome, everyone", true },
            { "泰语", "泰语（提前翻译）", "", true } }));
}

TEST_F(PreTranslatedScript, SaveHandsOnlyRealChangesAsTyped)
{
    auto fields = ui::speechScriptEditFields(pre, script, 1);
    EXPECT_TRUE(ui::speechScriptEdits(fields, { "欢迎各位", "Welcome, everyone", "" }).empty());
    // Values match fields by position, and a difference in outer whitespace alone is no edit.
    EXPECT_TRUE(ui::speechScriptEdits(fields, { "  欢迎各位\n", " Welcome, everyone ", " " }).empty());
    EXPECT_EQ(ui::speechScriptEdits(fields, { " 欢迎大家 ", "Welcome, everyone", "ยินดีต้อนรับ" }),
        (std::vector<ui::SpeechScriptEdit> { { "中文", " 欢迎大家 ", false }, { "泰语", "ยินดีต้อนรับ", true } }));
}

TEST(EditDialog, HeightFollowsTheFieldCount)
{
    EXPECT_EQ(ui::speechScriptEditRows(4), 3);
    // The heights fit 200 plus 108 a field at three rows (4 give 632) and 200 plus 80 a field at
    // two (5 give 600).
    EXPECT_EQ(ui::speechScriptEditHeight(4), 632);
    EXPECT_EQ(ui::speechScriptEditRows(5), 2);
    EXPECT_EQ(ui::speechScriptEditHeight(5), 600);
    EXPECT_EQ(ui::speechScriptEditHeight(1), 308);
}

// A wrapped text: its height at a width holds `area` units of text in
// lines 20 high.
class WrappedText : public toolkit::CanvasObject {
public:
    explicit WrappedText(float area)
        : m_area(area)
    {
    }
    toolkit::Size minSize() const override
    {
        // An object not yet sized has width 0; the floor of 1 avoids dividing by it. The layout
        // must set the width before it reads this height.
        float w = std::max(1.0F, size().width);
        return { 10, 20 * std::ceil(m_area / w) };
    }

private:
    float m_area;
};

struct Rect {
    float x, y, w, h;
    bool operator==(const Rect&) const = default;
};

Rect rectOf(const toolkit::ObjectPtr& o)
{
    return { o->position().x, o->position().y, o->size().width, o->size().height };
}

TEST(DetailLayout, DetailTakesItsHeightUpToSeventyPercent)
{
    struct Case {
        const char* name;
        float textArea;
        toolkit::Size pane;
        Rect list, sep, scroll;
        float detailHeight;
    };
    // padding 4, separator 1: the list and the detail share H - 9.
    const Case cases[] = {
        { "short detail", 1000, { 500, 409 }, { 0, 0, 500, 360 }, { 0, 364, 500, 1 }, { 0, 369, 500, 40 }, 40 },
        { "measured at the pane's width", 1000, { 1000, 409 }, { 0, 0, 1000, 380 }, { 0, 384, 1000, 1 },
            { 0, 389, 1000, 20 }, 20 },
        { "tall detail capped and scrolled", 100000, { 500, 409 }, { 0, 0, 500, 120 }, { 0, 124, 500, 1 },
            { 0, 129, 500, 280 }, 4000 },
    };
    // In the tall case 100000 / 500 gives 200 lines, 4000 high. The shared height is 409 - 9 =
    // 400, so the scroll area stops at 280 and the list keeps 120.
    for (const auto& c : cases) {
        auto detail = std::make_shared<WrappedText>(c.textArea);
        auto list = std::make_shared<toolkit::CanvasObject>();
        auto sep = std::make_shared<toolkit::CanvasObject>();
        auto scroll = std::make_shared<toolkit::CanvasObject>();
        ui::SpeechScriptDetailLayout layout(detail, 4, 1);
        std::vector<toolkit::ObjectPtr> objects { list, sep, scroll };
        layout.layout(objects, c.pane);
        EXPECT_EQ(rectOf(list), c.list) << c.name;
        EXPECT_EQ(rectOf(sep), c.sep) << c.name;
        EXPECT_EQ(rectOf(scroll), c.scroll) << c.name;
        // The detail keeps its full height even when the scroll area is capped, so the rest can be
        // scrolled to.
        EXPECT_EQ(detail->size(), (toolkit::Size { c.pane.width, c.detailHeight })) << c.name;
    }
}

TEST(DetailLayout, NeverAsksForLessThan240)
{
    auto detail = std::make_shared<WrappedText>(10);
    auto list = std::make_shared<toolkit::CanvasObject>();
    list->setMinSize({ 120, 30 });
    auto scroll = std::make_shared<toolkit::CanvasObject>();
    scroll->setMinSize({ 80, 900 });
    ui::SpeechScriptDetailLayout layout(detail, 4, 1);
    // The width is the list's 120, the wider of the two; the scroll area's own 900 does not raise
    // the height.
    EXPECT_EQ(layout.minSize({ list, std::make_shared<toolkit::CanvasObject>(), scroll }), (toolkit::Size { 120, 240 }));
}

} // namespace
