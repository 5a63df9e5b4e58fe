#include <gtest/gtest.h>

#include "toolkit/Layouts.h"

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
    };
    for (auto& row : rows) {
        std::vector<ObjectPtr> objs;
        for (auto& [w, h, v] : row.children)
            objs.push_back(fixed(w, h, v));
        Container c(row.layout, objs);
        EXPECT_EQ(c.minSize(), row.wantMin) << row.name;
        c.resize(row.container);
        std::vector<Rect> got;
        for (auto& o : c.objects())
            if (o->visible())
                got.push_back(rectOf(o));
        EXPECT_EQ(got, row.wantRects) << row.name;
    }
}
