/*
 * Checks the arithmetic of the layouts without opening a window. Plain objects with fixed minimum
 * sizes go into a container, and the tests compare the container's own minimum with the rectangles
 * its children get after a resize. The common layouts share one table and one loop, while the
 * spacer and border tests have their own set-up. Hidden children appear in all three tests,
 * because they must take neither room nor a gap.
 */
#include <gtest/gtest.h>

#include "toolkit/Layouts.h"
#include "toolkit/UiContext.h"

using namespace toolkit;

namespace {

ObjectPtr fixed(float w, float h, bool visible = true)
{
    auto o = std::make_shared<CanvasObject>();
    o->setMinSize({ w, h });
    if (!visible)
        o->hide();
    return o;
}

Rect rectOf(const ObjectPtr& o) { return { o->position().x, o->position().y, o->size().width, o->size().height }; }

// One table entry: the children as width, height and visibility, the size given to the container,
// and the results expected. Each entry builds its own layout, so what a layout remembers from one
// case cannot reach the next.
struct Row {
    const char* name;
    std::shared_ptr<Layout> layout;
    std::vector<std::tuple<float, float, bool>> children;
    Size container;
    Size wantMin;
    std::vector<Rect> wantRects; // visible children only
};

} // namespace

TEST(Layouts, MinSizesAndRects)
{
    // Declared before the table, so it is destroyed after the layouts. Two of them get no padding
    // argument and are expected to use the theme's 4, as in 10 + 2 * 4 = 18 for the padded width.
    toolkit::OwnUiContext ui;
    // The grid has five visible children, so two rows of cells at least 30x20: 3 * 30 + 2 * 2 = 94
    // wide, 2 * 20 + 2 = 42 high. In 100x50 a cell becomes (100 - 4) / 3 = 32 by 24. The wrapping
    // grid fits two cells in 50, as 20 + 5 + 20 = 45 and a third would need 70. In the form, a
    // hidden caption lets its value span all 120, and the hidden last row adds no gap: 20 + 2 + 12
    // = 34.
    const Row rows[] = {
        { "vbox", std::make_shared<VBoxLayout>(4), { { 10, 20, true }, { 30, 10, true } }, { 50, 100 }, { 30, 34 },
            { { 0, 0, 50, 20 }, { 0, 24, 50, 10 } } },
        { "vbox hidden takes no room", std::make_shared<VBoxLayout>(4),
            { { 10, 20, true }, { 99, 99, false }, { 30, 10, true } }, { 50, 100 }, { 30, 34 },
            { { 0, 0, 50, 20 }, { 0, 24, 50, 10 } } },
        { "hbox", std::make_shared<HBoxLayout>(2), { { 10, 20, true }, { 30, 10, true } }, { 100, 40 }, { 42, 20 },
            { { 0, 0, 10, 40 }, { 12, 0, 30, 40 } } },
        { "hbox overflow keeps minimums", std::make_shared<HBoxLayout>(0), { { 60, 5, true }, { 60, 5, true } },
            { 100, 5 }, { 120, 5 }, { { 0, 0, 60, 5 }, { 60, 0, 60, 5 } } },
        { "stack", std::make_shared<StackLayout>(), { { 10, 20, true }, { 30, 10, true }, { 90, 90, false } },
            { 50, 60 }, { 30, 20 }, { { 0, 0, 50, 60 }, { 0, 0, 50, 60 } } },
        { "padded", std::make_shared<PaddedLayout>(5), { { 10, 20, true } }, { 50, 60 }, { 20, 30 },
            { { 5, 5, 40, 50 } } },
        { "padded by the theme (4)", std::make_shared<PaddedLayout>(), { { 10, 20, true } }, { 50, 60 }, { 18, 28 },
            { { 4, 4, 42, 52 } } },
        { "vbox with the theme's padding", std::make_shared<VBoxLayout>(), { { 10, 20, true }, { 30, 10, true } },
            { 50, 100 }, { 30, 34 }, { { 0, 0, 50, 20 }, { 0, 24, 50, 10 } } },
        { "center", std::make_shared<CenterLayout>(), { { 10, 20, true }, { 30, 10, true } }, { 50, 60 }, { 30, 20 },
            { { 20, 20, 10, 20 }, { 10, 25, 30, 10 } } },
        { "grid 3 columns, 5 objects, one hidden", std::make_shared<GridLayout>(3, 2),
            { { 10, 20, true }, { 30, 10, true }, { 99, 99, false }, { 5, 5, true }, { 5, 5, true }, { 5, 5, true } },
            { 100, 50 }, { 94, 42 },
            { { 0, 0, 32, 24 }, { 34, 0, 32, 24 }, { 68, 0, 32, 24 }, { 0, 26, 32, 24 }, { 34, 26, 32, 24 } } },
        { "grid overflow keeps the cells' minimum", std::make_shared<GridLayout>(2, 0),
            { { 40, 10, true }, { 40, 10, true } }, { 60, 10 }, { 80, 10 }, { { 0, 0, 30, 10 }, { 30, 0, 30, 10 } } },
        { "grid-wrap one fixed cell", std::make_shared<GridWrapLayout>(Size { 138, 50 }, 4), { { 60, 30, true } },
            { 300, 80 }, { 138, 50 }, { { 0, 0, 138, 50 } } },
        { "grid-wrap wraps at the width", std::make_shared<GridWrapLayout>(Size { 20, 10 }, 5),
            { { 1, 1, true }, { 1, 1, true }, { 1, 1, false }, { 1, 1, true } }, { 50, 40 }, { 20, 25 },
            { { 0, 0, 20, 10 }, { 25, 0, 20, 10 }, { 0, 15, 20, 10 } } },
        { "form: captions column, a spanning row, a hidden row", std::make_shared<FormLayout>(2),
            { { 30, 10, true }, { 50, 20, true }, { 10, 10, false }, { 90, 12, true }, { 40, 10, false },
                { 9, 9, false } },
            { 120, 60 }, { 90, 34 }, { { 0, 0, 30, 20 }, { 32, 0, 88, 20 }, { 0, 22, 120, 12 } } },
    };
    for (auto& row : rows) {
        std::vector<ObjectPtr> objs;
        for (auto& [w, h, v] : row.children)
            objs.push_back(fixed(w, h, v));
        Container c(row.layout, objs);
        // Grid-wrap reports the rows of its last layout, so lay out first.
        c.resize(row.container);
        EXPECT_EQ(c.minSize(), row.wantMin) << row.name;
        std::vector<Rect> got;
        for (auto& o : c.objects())
            if (o->visible())
                got.push_back(rectOf(o));
        EXPECT_EQ(got, row.wantRects) << row.name;
    }
}

TEST(Layouts, SpacersShareTheFreeRoomOfABox)
{
    auto a = fixed(10, 5), b = fixed(20, 5);
    auto s1 = Spacer::make(), s2 = Spacer::make();
    Container c(std::make_shared<HBoxLayout>(4), { s1, a, b, s2 });
    EXPECT_EQ(c.minSize(), (Size { 34, 5 })) << "spacers need no room and get no gap";
    // The objects and their one gap take 34, which leaves 66, or 33 for each spacer. So a starts
    // at 33 and b at 33 + 10 + 4 = 47.
    c.resize({ 100, 8 });
    EXPECT_EQ(rectOf(a), (Rect { 33, 0, 10, 8 })) << "a pair of spacers centres the row";
    EXPECT_EQ(rectOf(b), (Rect { 47, 0, 20, 8 }));
    s2->hide();
    // The height changes from 8 to 9 so that this is a real change of size. The check then does
    // not rest on hide() or a resize to the same size laying the row out again.
    c.resize({ 100, 9 });
    EXPECT_EQ(rectOf(a), (Rect { 66, 0, 10, 9 })) << "one spacer pushes the rest to the end";
}

TEST(Layouts, BorderPlacesEdgesAroundTheCentre)
{
    struct Case {
        const char* name;
        bool top, bottom, left, right, hideLeft;
        Size wantMin;
        Rect wantCentre;
    };
    // Edges: top 40x10, bottom 30x6, left 8x20, right 12x15; centre 20x30;
    // padding 2; container 100x80.
    const Case cases[] = {
        { "all edges", true, true, true, true, false, { 44, 50 }, { 10, 12, 76, 60 } },
        { "centre only", false, false, false, false, false, { 20, 30 }, { 0, 0, 100, 80 } },
        { "top and right", true, false, false, true, false, { 40, 42 }, { 0, 12, 86, 68 } },
        { "a hidden left takes no room", true, true, true, true, true, { 40, 50 }, { 0, 12, 86, 60 } },
    };
    for (auto& tc : cases) {
        // An edge can be missing (null) or present but hidden. Both must give up their padding as
        // well as their room, so that the centre starts at 0 and not at 2.
        auto top = tc.top ? fixed(40, 10) : nullptr, bottom = tc.bottom ? fixed(30, 6) : nullptr;
        auto left = tc.left ? fixed(8, 20, !tc.hideLeft) : nullptr, right = tc.right ? fixed(12, 15) : nullptr;
        auto centre = fixed(20, 30);
        auto c = newBorder(top, bottom, left, right, { centre }, 2);
        EXPECT_EQ(c->minSize(), tc.wantMin) << tc.name;
        c->resize({ 100, 80 });
        EXPECT_EQ(rectOf(centre), tc.wantCentre) << tc.name;
        if (top) {
            EXPECT_EQ(rectOf(top), (Rect { 0, 0, 100, 10 })) << tc.name;
        }
        if (bottom) {
            EXPECT_EQ(rectOf(bottom), (Rect { 0, 74, 100, 6 })) << tc.name;
        }
        if (right) {
            // The 68 is 80 - 12 and so counts on a top edge. A new case with a right edge but no
            // top needs other heights here: 72 with a bottom, 80 without.
            EXPECT_EQ(rectOf(right), (Rect { 88, tc.top ? 12.f : 0.f, 12, tc.bottom ? 60.f : 68.f })) << tc.name;
        }
    }
}
