/*
 * Checks which part of the framebuffer has to be redrawn when one display list follows another.
 * Each case builds the same small scene twice, edits the second copy, and compares the result of
 * changedRegion with a rectangle worked out by hand. Differences that do not alter the picture,
 * such as glyphs stored elsewhere in the vertex array, must give an empty region.
 */
#include <gtest/gtest.h>

#include <functional>

#include "toolkit/gl/DisplayList.h"

using namespace toolkit;

namespace {

// The quad holds two corners, not a size: { 10, 10, 100, 50 } becomes 10, 10, 110, 60, while
// bounds keeps the width and height.
DrawOp fill(PixelRect r, float grey)
{
    DrawOp op;
    op.kind = DrawOp::Kind::Fill;
    op.bounds = r;
    op.quad[0] = float(r.x);
    op.quad[1] = float(r.y);
    op.quad[2] = float(r.x + r.width);
    op.quad[3] = float(r.y + r.height);
    op.fill[0] = op.fill[1] = op.fill[2] = grey;
    op.fill[3] = 1;
    return op;
}

// Glyph steps point into the list's vertex array.
void glyphs(DisplayList& list, PixelRect r, float u, uint64_t generation, size_t padding = 0)
{
    // Padding moves the start of the glyph data, so equal glyphs can be placed at another offset.
    list.vertices.insert(list.vertices.end(), padding, -1.f);
    DrawOp op;
    op.kind = DrawOp::Kind::Glyphs;
    op.bounds = r;
    op.texture = 3;
    op.content = generation;
    op.first = uint32_t(list.vertices.size());
    for (int i = 0; i < 6; ++i)
        list.vertices.insert(list.vertices.end(), { float(r.x), float(r.y), u, u, 1, 1, 1, 1 });
    // Counted in floats, not vertices: six vertices of eight floats make 48.
    op.count = uint32_t(list.vertices.size() - op.first);
    list.ops.push_back(op);
}

// Background, a panel, a line of glyphs and a badge above the panel.
DisplayList scene(const std::function<void(DisplayList&)>& edit = {})
{
    // The edits rely on this order of steps: 0 background, 1 panel, 2 glyphs, 3 badge.
    DisplayList l;
    l.reset(400, 100, { 0, 0, 0, 255 }, Color { 1, 2, 3, 255 });
    l.ops.push_back(fill({ 0, 0, 400, 100 }, 0));
    l.ops.push_back(fill({ 10, 10, 100, 50 }, 0.5f));
    glyphs(l, { 20, 20, 200, 30 }, 0.25f, 1);
    l.ops.push_back(fill({ 300, 60, 20, 20 }, 0.75f));
    if (edit)
        edit(l);
    return l;
}

} // namespace

TEST(DisplayList, ChangedRegionCoversWhatDiffers)
{
    struct Case {
        const char* name;
        std::function<void(DisplayList&)> edit;
        PixelRect expected;
    };
    const std::vector<Case> cases {
        { "same steps", {}, {} },
        { "same glyphs elsewhere in the vertex array",
            [](DisplayList& l) {
                l.ops.pop_back();
                l.ops.pop_back();
                l.vertices.clear();
                glyphs(l, { 20, 20, 200, 30 }, 0.25f, 1, 16);
                l.ops.push_back(fill({ 300, 60, 20, 20 }, 0.75f));
            },
            {} },
        { "one step's colour", [](DisplayList& l) { l.ops[1].fill[0] = 1; }, { 10, 10, 100, 50 } },
        { "a step moved", [](DisplayList& l) { l.ops[3] = fill({ 330, 70, 20, 20 }, 0.75f); }, { 300, 60, 50, 30 } },
        { "glyphs changed", [](DisplayList& l) { l.vertices[2] = 0.5f; }, { 20, 20, 200, 30 } },
        { "atlas started over", [](DisplayList& l) { l.ops[2].content = 2; }, { 20, 20, 200, 30 } },
        { "a step removed", [](DisplayList& l) { l.ops.erase(l.ops.begin() + 1); }, { 10, 10, 100, 50 } },
        { "a step added on top", [](DisplayList& l) { l.ops.push_back(fill({ 0, 90, 5, 5 }, 1)); }, { 0, 90, 5, 5 } },
        // Swapped order over shared pixels: both steps are redrawn.
        { "two steps swapped", [](DisplayList& l) { std::swap(l.ops[1], l.ops[3]); }, { 10, 10, 310, 70 } },
        { "first and last changed", [](DisplayList& l) {
             l.ops[1].fill[1] = 1;
             l.ops[3].fill[1] = 1;
         },
            { 10, 10, 310, 70 } },
        { "background colour", [](DisplayList& l) { l.background = { 9, 9, 9, 255 }; }, { 0, 0, 400, 100 } },
        { "key colour", [](DisplayList& l) { l.key.reset(); }, { 0, 0, 400, 100 } },
        { "size", [](DisplayList& l) { l.fbHeight = 120; }, { 0, 0, 400, 120 } },
        { "a step outside the framebuffer",
            [](DisplayList& l) { l.ops.push_back(fill({ 390, 90, 40, 40 }, 1)); }, { 390, 90, 10, 10 } },
    };
    const DisplayList before = scene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayList after = scene(c.edit);
        const PixelRect got = changedRegion(before, after);
        // An empty region may carry any position, so emptiness is tested instead of equal fields.
        if (isEmpty(c.expected))
            EXPECT_TRUE(isEmpty(got)) << got.x << "," << got.y << " " << got.width << "x" << got.height;
        else
            EXPECT_EQ(got, c.expected) << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}
