#pragma once

#include "toolkit/Geometry.h"

namespace toolkit {

// Which edge of a borderless window a point lies on: the window resizes
// itself from a band of kEdgeBand pixels (not scaled) along its edges.
enum class Edge {
    None,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

inline constexpr int kEdgeBand = 10;

// `r` is the window's outer rectangle and (x, y) a point, both in screen
// pixels; right and bottom are r.x + r.width and r.y + r.height. A width-only
// window offers its left and right bands alone. The left band wins over the
// right one and corners over edges, so on a window narrower than two bands
// the left edge wins where they overlap.
inline Edge edgeAt(const PixelRect& r, int x, int y, bool widthOnly)
{
    int right = r.x + r.width, bottom = r.y + r.height;
    bool left = r.x <= x && x < r.x + kEdgeBand;
    bool rightBand = right - kEdgeBand < x && x <= right;
    bool top = r.y <= y && y < r.y + kEdgeBand;
    bool bottomBand = bottom - kEdgeBand < y && y <= bottom;
    if (widthOnly)
        return left ? Edge::Left : rightBand ? Edge::Right : Edge::None;
    if (top && left)
        return Edge::TopLeft;
    if (top && rightBand)
        return Edge::TopRight;
    if (bottomBand && left)
        return Edge::BottomLeft;
    if (bottomBand && rightBand)
        return Edge::BottomRight;
    if (left)
        return Edge::Left;
    if (rightBand)
        return Edge::Right;
    if (top)
        return Edge::Top;
    if (bottomBand)
        return Edge::Bottom;
    return Edge::None;
}

// The rectangle after the pointer moved by (dx, dy) from where it grabbed
// `edge` of `start`; no side goes below `minW` × `minH`, and the opposite
// edge stays where it was.
inline PixelRect resizedByEdge(const PixelRect& start, Edge edge, int dx, int dy, int minW, int minH)
{
    PixelRect r = start;
    bool l = edge == Edge::Left || edge == Edge::TopLeft || edge == Edge::BottomLeft;
    bool rt = edge == Edge::Right || edge == Edge::TopRight || edge == Edge::BottomRight;
    bool t = edge == Edge::Top || edge == Edge::TopLeft || edge == Edge::TopRight;
    bool b = edge == Edge::Bottom || edge == Edge::BottomLeft || edge == Edge::BottomRight;
    if (l) {
        r.width = start.width - dx < minW ? minW : start.width - dx;
        r.x = start.x + start.width - r.width;
    }
    if (rt)
        r.width = start.width + dx < minW ? minW : start.width + dx;
    if (t) {
        r.height = start.height - dy < minH ? minH : start.height - dy;
        r.y = start.y + start.height - r.height;
    }
    if (b)
        r.height = start.height + dy < minH ? minH : start.height + dy;
    return r;
}

} // namespace toolkit
