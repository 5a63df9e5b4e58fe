#include "toolkit/gl/DisplayList.h"

#include <algorithm>
#include <cstring>

namespace toolkit {

namespace {

bool sameStep(const DisplayList& a, const DrawOp& x, const DisplayList& b, const DrawOp& y)
{
    if (x.kind != y.kind)
        return false;
    if (x.kind != DrawOp::Kind::Glyphs)
        return x == y;
    // Glyph steps own spans of their lists' vertex arrays: compare the spans,
    // not where they start.
    if (x.count != y.count || x.clipped != y.clipped || x.clip != y.clip || x.bounds != y.bounds
        || x.texture != y.texture || x.content != y.content)
        return false;
    if (size_t(x.first) + x.count > a.vertices.size() || size_t(y.first) + y.count > b.vertices.size())
        return false;
    return std::memcmp(a.vertices.data() + x.first, b.vertices.data() + y.first, size_t(x.count) * sizeof(float)) == 0;
}

// Whether `y` draws what `x` drew left of y.keptUntil: the same texture,
// drawn texel for pixel from the same place, its upload keeping x's content
// there.
bool keepsLeftOf(const DrawOp& x, const DrawOp& y)
{
    return x.kind == DrawOp::Kind::Texture && y.kind == DrawOp::Kind::Texture && y.basis != 0 && y.basis == x.content
        && x.texture == y.texture && x.nearest && y.nearest && !x.repeat && !y.repeat && x.clipped == y.clipped
        && x.clip == y.clip && x.alpha == y.alpha && x.quad[0] == y.quad[0] && x.quad[1] == y.quad[1]
        && x.quad[3] == y.quad[3] && x.uv[1] == y.uv[1];
}

} // namespace

PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    if (isEmpty(a))
        return isEmpty(b) ? PixelRect {} : b;
    if (isEmpty(b))
        return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return { x0, y0, x1 - x0, y1 - y0 };
}

PixelRect changedRegion(const DisplayList& before, const DisplayList& after)
{
    if (before.fbWidth != after.fbWidth || before.fbHeight != after.fbHeight || before.background != after.background
        || before.key != after.key)
        return after.whole();
    // A pixel outside every differing step is touched, in both lists, by
    // the same steps in the same order: its colour cannot differ.
    const size_t nb = before.ops.size(), na = after.ops.size();
    size_t head = 0;
    while (head < nb && head < na && sameStep(before, before.ops[head], after, after.ops[head]))
        ++head;
    size_t tail = 0;
    while (tail < nb - head && tail < na - head
        && sameStep(before, before.ops[nb - 1 - tail], after, after.ops[na - 1 - tail]))
        ++tail;
    PixelRect region;
    if (nb == na) {
        // Step for step: a texture whose upload kept its left columns
        // changes only right of them (a line typed further).
        for (size_t i = head; i < nb - tail; ++i) {
            const DrawOp &x = before.ops[i], &y = after.ops[i];
            if (sameStep(before, x, after, y))
                continue;
            if (keepsLeftOf(x, y)) {
                PixelRect both = unite(x.bounds, y.bounds);
                const int from = std::clamp(y.keptUntil, both.x, both.x + both.width);
                region = unite(region, { from, both.y, both.x + both.width - from, both.height });
                continue;
            }
            region = unite(region, unite(x.bounds, y.bounds));
        }
        return region.intersect(after.whole());
    }
    for (size_t i = head; i < nb - tail; ++i)
        region = unite(region, before.ops[i].bounds);
    for (size_t i = head; i < na - tail; ++i)
        region = unite(region, after.ops[i].bounds);
    return region.intersect(after.whole());
}

} // namespace toolkit
