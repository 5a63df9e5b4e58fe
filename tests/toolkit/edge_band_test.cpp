/*
 * Pins down which edge or corner of a rectangle a point grabs, and how dragging that edge changes
 * the rectangle. The points sit on both sides of each limit, so a shift of one pixel in the band
 * fails a case.
 */
#include <gtest/gtest.h>

#include "toolkit/EdgeBand.h"

using toolkit::Edge;
using toolkit::edgeAt;
using toolkit::PixelRect;

namespace {

TEST(EdgeBand, BandsCornersAndWidthOnly)
{
    PixelRect r { 100, 200, 400, 100 }; // right 500, bottom 300
    // The bands are ten pixels deep: x from 100 to 109 is left, 491 to 500 is right. The far
    // coordinates 500 and 300 still count, 501 does not.
    struct Case {
        int x, y;
        Edge all, widthOnly;
    } cases[] = {
        { 100, 200, Edge::TopLeft, Edge::Left },
        { 109, 250, Edge::Left, Edge::Left },
        { 110, 250, Edge::None, Edge::None },
        { 500, 250, Edge::Right, Edge::Right },
        { 491, 250, Edge::Right, Edge::Right },
        { 490, 250, Edge::None, Edge::None },
        { 300, 200, Edge::Top, Edge::None },
        { 300, 209, Edge::Top, Edge::None },
        { 300, 210, Edge::None, Edge::None },
        { 300, 300, Edge::Bottom, Edge::None },
        { 300, 291, Edge::Bottom, Edge::None },
        { 495, 205, Edge::TopRight, Edge::Right },
        { 105, 295, Edge::BottomLeft, Edge::Left },
        { 495, 295, Edge::BottomRight, Edge::Right },
        { 99, 250, Edge::None, Edge::None },
        { 501, 250, Edge::None, Edge::None },
        { 300, 250, Edge::None, Edge::None },
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(edgeAt(r, c.x, c.y, false), c.all);
        EXPECT_EQ(edgeAt(r, c.x, c.y, true), c.widthOnly);
    }
    // Narrower than two bands: the left edge wins where they overlap.
    PixelRect narrow { 0, 0, 15, 100 };
    // The left band covers 0 to 9 and the right one 6 to 15, so 7 lies in both and 12 in the right
    // one alone.
    EXPECT_EQ(edgeAt(narrow, 7, 50, false), Edge::Left);
    EXPECT_EQ(edgeAt(narrow, 12, 50, true), Edge::Right);
}

TEST(EdgeBand, ResizeKeepsTheOppositeEdgeAndTheMinimum)
{
    PixelRect r { 100, 200, 400, 100 };
    EXPECT_EQ(toolkit::resizedByEdge(r, Edge::Right, 50, 30, 10, 10), (PixelRect { 100, 200, 450, 100 }));
    EXPECT_EQ(toolkit::resizedByEdge(r, Edge::Left, 50, 0, 10, 10), (PixelRect { 150, 200, 350, 100 }));
    // The right side stays at 500: a width of at least 40 stops the left side at 460.
    EXPECT_EQ(toolkit::resizedByEdge(r, Edge::Left, 500, 0, 40, 10), (PixelRect { 460, 200, 40, 100 }));
    EXPECT_EQ(toolkit::resizedByEdge(r, Edge::TopLeft, -10, -20, 10, 10), (PixelRect { 90, 180, 410, 120 }));
    EXPECT_EQ(toolkit::resizedByEdge(r, Edge::Bottom, 99, -95, 10, 20), (PixelRect { 100, 200, 400, 20 }));
}

} // namespace
