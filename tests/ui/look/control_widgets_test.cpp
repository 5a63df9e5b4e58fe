/*
 * Checks the measurements, colours and saved values behind the control window's small widgets. The
 * layout tests give objects of known minimum size to a container, resize it and compare the
 * resulting rectangles, so a changed gap or inset shows up as exact numbers. The swatch and toggle
 * tests drive state changes and read the fill and border back from the drawn rectangles. The
 * colour preference tests write and read text through an in-memory store.
 */
#include <gtest/gtest.h>

#include "internal/ui/look/ColorPrefs.h"
#include "internal/ui/look/ColorSwatch.h"
#include "internal/ui/look/ControlWidgets.h"
#include "internal/ui/look/PopupCard.h"
#include "tests/ui/TestPrefs.h"
#include "toolkit/Theme.h"
#include "toolkit/UiContext.h"

using namespace ui;
using toolkit::ObjectPtr;
using toolkit::Rect;
using toolkit::Size;

namespace {

// An empty object with a set minimum size, so the expected rectangles depend on the layout alone
// and not on fonts or the theme.
ObjectPtr fixed(float w, float h, bool visible = true)
{
    auto o = std::make_shared<toolkit::CanvasObject>();
    o->setMinSize({ w, h });
    if (!visible)
        o->hide();
    return o;
}

Rect rectOf(const ObjectPtr& o) { return { o->position().x, o->position().y, o->size().width, o->size().height }; }

} // namespace

TEST(TightBoxes, GapOnlyBetweenVisibleChildren)
{
    struct Case {
        const char* name;
        bool vertical;
        float gap;
        std::vector<std::tuple<float, float, bool>> kids;
        Size container;
        Size wantMin;
        std::vector<Rect> want; // visible children
    };
    // The column needs 20 + 6 + 30 = 56 in height and the widest visible child, 15, in width; its
    // second child starts at 20 + 6 = 26. The row needs 10 + 4 + 15 = 29, with the second visible
    // child at 14. Hidden children add neither size nor gap, even between two visible ones. Across
    // the box, children are stretched to the container, here 40 wide and 30 high.
    const Case cases[] = {
        { "column of 20, 30 and a hidden child, gap 6", true, 6, { { 10, 20, true }, { 15, 30, true }, { 99, 99, false } },
            { 40, 100 }, { 15, 56 }, { { 0, 0, 40, 20 }, { 0, 26, 40, 30 } } },
        { "row, gap 4", false, 4, { { 10, 20, true }, { 99, 1, false }, { 15, 5, true } }, { 50, 30 }, { 29, 20 },
            { { 0, 0, 10, 30 }, { 14, 0, 15, 30 } } },
        { "one child has no gap", true, 3, { { 5, 5, true } }, { 10, 10 }, { 5, 5 }, { { 0, 0, 10, 5 } } },
        { "nothing visible", true, 3, { { 5, 5, false } }, { 10, 10 }, { 0, 0 }, {} },
    };
    for (auto& c : cases) {
        std::vector<ObjectPtr> objs;
        for (auto& [w, h, v] : c.kids)
            objs.push_back(fixed(w, h, v));
        auto box = c.vertical ? newTightVBox(c.gap, objs) : newTightHBox(c.gap, objs);
        EXPECT_EQ(box->minSize(), c.wantMin) << c.name;
        box->resize(c.container);
        std::vector<Rect> got;
        for (auto& o : objs)
            if (o->visible())
                got.push_back(rectOf(o));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(TightBoxes, AnExpandingSpacerIsAnOrdinaryChildHere)
{
    auto a = fixed(10, 10), b = fixed(10, 10);
    auto box = newTightHBox(5, { a, toolkit::Spacer::make(), b });
    // 10 + 5 + 0 + 5 + 10 = 30: the spacer has no width but still gets a gap on each side. Of the
    // 100 given below, the other 70 stay unused instead of going to the spacer.
    EXPECT_EQ(box->minSize(), (Size { 30, 10 }));
    box->resize({ 100, 10 });
    EXPECT_EQ(rectOf(b), (Rect { 20, 0, 10, 10 })) << "the spacer takes no room, only its gaps";
}

TEST(ControlWidgets, FixedSpacerSelectWidthFieldLabelAndFixedCell)
{
    toolkit::OwnUiContext ui;
    auto sp = newFixedSpacer(138);
    EXPECT_EQ(sp->minSize(), (Size { 138, 1 }));
    auto theme = toolkit::currentTheme();
    float pad = theme->size(toolkit::sizes::InnerPadding), icon = theme->size(toolkit::sizes::InlineIcon);
    float wide = toolkit::Select::widthForText("新加坡 (999ms)");
    // The widest label sets the width, wherever it stands in the list, so no choice is cut off.
    EXPECT_FLOAT_EQ(selectWidthForLabels({ "北京", "新加坡 (999ms)", "新加坡" }), wide);
    EXPECT_GT(wide, 4 * pad + icon);
    auto label = newFieldLabel("音频输入设备");
    EXPECT_EQ(label->color, (toolkit::Color { 122, 174, 255, 255 }));
    EXPECT_EQ(label->textSize, 13);
    auto select = toolkit::Select::make({ "北京" });
    auto cell = newFixedWidthSelect(select, 6 + wide);
    EXPECT_EQ(cell->minSize(), (Size { 6 + wide, select->minSize().height }));
    // Far larger than the cell's minimum on purpose: a cell that passed its size on would stretch
    // the select to 500 by 100.
    cell->resize({ 500, 100 });
    EXPECT_EQ(select->size(), cell->minSize()) << "the select keeps exactly the cell's size";
}

TEST(ControlWidgets, RoundedButtonsAndToggleLooks)
{
    toolkit::OwnUiContext ui;
    auto hidden = toolkit::Button::make("关闭");
    // Hidden before it is wrapped, so the wrapper has to take over the visibility it finds;
    // otherwise an empty coloured background would remain.
    hidden->hide();
    auto rb = wrapRoundedButton(hidden, { 58, 64, 85, 255 }, 9);
    EXPECT_EQ(rb.Button->importance(), toolkit::Importance::Low);
    EXPECT_FALSE(rb.Container->visible()) << "a hidden button hides its stack";
    rb.SetColor({ 66, 135, 245, 255 });
    EXPECT_EQ(rb.bg->fillColor, (toolkit::Color { 66, 135, 245, 255 }));
    EXPECT_EQ(rb.bg->cornerRadius, 9);

    auto tb = newRoundedToggleButton("配置", {}, 9);
    // The constructor picks neither look, so a caller has to call SetActive once before the button
    // shows its state. The inactive look has a border of width 1 and the active one has none.
    EXPECT_TRUE(tb.bg->fillColor.transparent()) << "transparent until the first SetActive";
    tb.SetActive(false);
    EXPECT_EQ(tb.bg->fillColor, ToggleInactiveFill);
    EXPECT_EQ(tb.bg->strokeColor, ToggleInactiveBorder);
    EXPECT_EQ(tb.bg->strokeWidth, 1);
    tb.SetActive(true);
    EXPECT_EQ(tb.bg->fillColor, ToggleActiveFill);
    EXPECT_EQ(tb.bg->strokeWidth, 0);
}

TEST(ColorSwatch, FillInsetFollowsSelectionAndTapsPassTheColour)
{
    // Stands in for the row that owns the choice. It starts on opaque black, which differs from
    // the swatch's colour, so the swatch begins unselected.
    struct Row final : SwatchRowPort {
        RGBA current { 0, 0, 0, 255 };
        std::vector<RGBA> taps;
        void choose(RGBA colour) override { taps.push_back(colour); }
        RGBA chosen() const override { return current; }
    };
    auto row = std::make_shared<Row>();
    auto s = newColorSwatch(230, 57, 70, 200, row);
    EXPECT_EQ(s->minSize(), (Size { 28, 28 }));
    s->resize({ 28, 28 });
    auto objs = s->children();
    ASSERT_EQ(objs.size(), 2u);
    auto border = std::static_pointer_cast<toolkit::Rectangle>(objs[0]);
    auto fill = std::static_pointer_cast<toolkit::Rectangle>(objs[1]);
    // An inset of 2 on each side leaves 28 - 4 = 24. Once selected, the inset is 4 and 28 - 8 = 20
    // remain, so more of the border shows.
    EXPECT_EQ(rectOf(fill), (Rect { 2, 2, 24, 24 }));
    EXPECT_EQ(border->fillColor, SwatchBorderColor);
    EXPECT_EQ(fill->fillColor, (RGBA { 230, 57, 70, 200 }));
    row->current = { 230, 57, 70, 200 };
    // The swatch reads the row's choice when it is refreshed, so changing current needs this call
    // to become visible. The null entry checks that gaps in the list are skipped.
    refreshSwatches({ s, nullptr });
    EXPECT_EQ(rectOf(fill), (Rect { 4, 4, 20, 20 }));
    EXPECT_EQ(border->fillColor, SwatchSelectedBorderColor);
    s->Tapped();
    EXPECT_EQ(row->taps, (std::vector<RGBA> { { 230, 57, 70, 200 } }));
    // A swatch without a row ignores taps, so the count stays at the one tap made before.
    s->row = nullptr;
    s->Tapped();
    EXPECT_EQ(row->taps.size(), 1u);
}

TEST(ColorSwatch, PaletteAndDefault)
{
    auto p = colorPalette(200);
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p.front(), (RGBA { 230, 57, 70, 200 }));
    EXPECT_EQ(p[7], (RGBA { 255, 255, 255, 200 }));
    EXPECT_EQ(p.back(), (RGBA { 0, 0, 0, 200 }));
    // Without a colour the answer is opaque white; a given colour comes back unchanged, alpha
    // included.
    EXPECT_EQ(defaultColorOrWhite(std::nullopt), (RGBA { 255, 255, 255, 255 }));
    EXPECT_EQ(defaultColorOrWhite(RGBA { 1, 2, 3, 4 }), (RGBA { 1, 2, 3, 4 }));
}

TEST(ColorPrefs, RoundTripsKeepAlphaAndFallbacksMigrate)
{
    MapPrefs prefs;
    const RGBA white { 255, 255, 255, 255 };
    // The shadow colours of the palette survive a restart with their alpha.
    for (auto c : colorPalette(200)) {
        saveColorPref(prefs, "ui.shadow_color", c);
        EXPECT_EQ(loadColorPref(prefs, "ui.shadow_color", {}), c);
    }
    // The loop ends on the palette's last colour, black with alpha 200, and 200 is C8 in
    // hexadecimal.
    EXPECT_EQ(prefs.values["ui.shadow_color"], "#000000C8");
    saveColorPref(prefs, "ui.proj_live_color", { 255, 230, 140, 255 });
    EXPECT_EQ(prefs.values["ui.proj_live_color"], "#FFE68C") << "opaque colours keep the six-digit form";

    struct Case {
        const char* stored;
        RGBA want;
    };
    // Hexadecimal 80 is alpha 128. Blanks around the value, a missing # and small letters are
    // accepted. Empty text, five or seven digits and a letter beyond F give the fallback instead
    // of a partly read colour.
    const Case reads[] = {
        { "#00000080", { 0, 0, 0, 128 } },
        { "  0C0C0C ", { 12, 12, 12, 255 } },
        { "#ff8000", { 255, 128, 0, 255 } },
        { "", white },
        { "#12345", white },
        { "#12345G", white },
        { "#1234567", white },
    };
    for (auto& r : reads) {
        prefs.values["ui.k"] = r.stored;
        EXPECT_EQ(loadColorPref(prefs, "ui.k", white), r.want) << r.stored;
    }

    MapPrefs old;
    old.values["ui.text_color"] = "#ff8000";
    EXPECT_EQ(loadColorPrefWithFallback(old, "ui.proj_text_color", "ui.text_color", white), (RGBA { 255, 128, 0, 255 }));
    // The migrated copy is written anew from the parsed colour, which is why its letters are now
    // capitals while the old key keeps its small ones.
    EXPECT_EQ(old.values["ui.proj_text_color"], "#FF8000") << "migrated under the new key";
    EXPECT_EQ(old.values["ui.text_color"], "#ff8000") << "the old key stays";
    // Unreadable text under the old key counts as not found: the caller gets the default, and the
    // new key stays free for a real choice later.
    old.values["ui.background_color"] = "junk";
    EXPECT_EQ(loadColorPrefWithFallback(old, "ui.proj_bg_color", "ui.background_color", { 12, 12, 12, 255 }),
        (RGBA { 12, 12, 12, 255 }));
    EXPECT_EQ(old.values.count("ui.proj_bg_color"), 0u) << "nothing is written when nothing was found";
}

TEST(PopupCard, ShadowLayoutPlacesBodyAndSevenLayers)
{
    toolkit::OwnUiContext ui;
    auto content = fixed(100, 40);
    auto card = newPopupCard(content);
    auto& objs = card->objects();
    ASSERT_EQ(objs.size(), 8u) << "seven shadow layers, then the body";
    // The body is the tap sink under the content in the theme's padding.
    float pad = toolkit::currentTheme()->size(toolkit::sizes::Padding);
    // The shadow takes 14 on the left, right and top and 18 at the bottom, which adds 28 to the
    // width and 32 to the height. At 300 by 200 that leaves the body 272 by 168.
    EXPECT_EQ(card->minSize(), (Size { 100 + 2 * pad + 28, 40 + 2 * pad + 32 }));
    card->resize({ 300, 200 });
    EXPECT_EQ(rectOf(objs.back()), (Rect { 14, 14, 272, 168 }));
    // Each layer reaches 2 further than the one before on every side, and all are shifted down by
    // 4. Layer 1 is 272 + 4 by 168 + 4 at 12, 16. Layer 7 is 272 + 28 by 168 + 28 at 0, 4 and ends
    // exactly at the card's lower edge, 4 + 196 = 200.
    const Rect want[7] = {
        { 12, 16, 276, 172 }, { 10, 14, 280, 176 }, { 8, 12, 284, 180 }, { 6, 10, 288, 184 },
        { 4, 8, 292, 188 }, { 2, 6, 296, 192 }, { 0, 4, 300, 196 },
    };
    // The radius grows with the reach, from 16 to 28, so the corners stay parallel. Every layer
    // has the same faint fill; the shadow is darkest next to the body because all seven overlap
    // there.
    for (int i = 0; i < 7; ++i) {
        auto layer = std::static_pointer_cast<toolkit::Rectangle>(objs[size_t(i)]);
        EXPECT_EQ(rectOf(layer), want[i]) << "layer " << i + 1;
        EXPECT_EQ(layer->cornerRadius, 14 + 2 * float(i + 1));
        EXPECT_EQ(layer->fillColor, (toolkit::Color { 0, 0, 0, 30 }));
    }
    // The content's position is relative to the body, so the body's own offset of 14 does not
    // appear in it.
    EXPECT_EQ(rectOf(content), (Rect { pad, pad, 272 - 2 * pad, 168 - 2 * pad }));
    auto dismiss = newDismissButton("取消", {});
    EXPECT_EQ(dismiss->importance(), toolkit::Importance::Danger);
}
