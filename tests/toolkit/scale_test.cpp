/*
 * Checks how a window's scale is fitted to a screen's work area, and when a change in the
 * reference window's size calls for a reload. The first is a pure calculation run over a table;
 * the second keeps state, so its checks depend on their order.
 */
#include <gtest/gtest.h>

#include "toolkit/ScaleReference.h"

using namespace toolkit;

TEST(FitScale, WorkAreasOfSmallAndLargeScreens)
{
    const FrameExtents frame { 8, 31, 8, 8 }; // 16 wide, 39 high together
    struct Case {
        int w, h;
        Size min;
        float want;
    };
    // In the first row the height is the tighter side: (728 - 39) / 700 is 0.98, against (1366 -
    // 16) / 1000 = 1.35 for the width. The wanted 0.85 stays below even the smaller ratio.
    const Case cases[] = {
        { 1366, 728, { 1000, 700 }, 0.85f },
        { 1920, 1040, { 1200, 900 }, 0.95f },
        { 1280, 600, { 1000, 700 }, 0.8f }, // 0.70 computed, raised to the floor 0.8
        { 1920, 1040, { 0, 0 }, 0.f }, // no reference size: no cap
        { 0, 0, { 1000, 700 }, 0.f },
    };
    for (auto& c : cases)
        EXPECT_NEAR(fitScale(c.w, c.h, frame, c.min), c.want, 1e-6) << c.w << "x" << c.h;
}

TEST(ScaleReferenceCheck, ReloadsOnlyPastTwoPercent)
{
    ScaleReference ref;
    // Made-up addresses that serve as identities only; no Window lives there, so they must not be
    // dereferenced.
    auto* win = reinterpret_cast<const Window*>(0x1000);
    auto* other = reinterpret_cast<const Window*>(0x2000);
    ref.set(win, { 1000, 700 });

    EXPECT_FALSE(ref.checkScaleReference(win, { 1015, 700 })); // +1.5 %
    // A change within the limit leaves the stored size alone, so small steps add up against 1000
    // instead of slipping by one at a time.
    EXPECT_EQ(ref.get().second, (Size { 1000, 700 }));
    EXPECT_TRUE(ref.checkScaleReference(win, { 1030, 700 })); // +3 %
    EXPECT_EQ(ref.get().second, (Size { 1030, 700 }));
    // Measured from the 1030 x 700 just recorded: 20 / 700 is 2.9 %.
    EXPECT_TRUE(ref.checkScaleReference(win, { 1030, 680 })); // height -2.9 %
    EXPECT_FALSE(ref.checkScaleReference(other, { 10, 10 })); // not the reference

    ref.set(win, { 0, 0 }); // a reference without a size records the first one
    EXPECT_TRUE(ref.checkScaleReference(win, { 500, 400 }));
    ref.set(nullptr, { 500, 400 });
    EXPECT_EQ(ref.get().first, nullptr);
    EXPECT_FALSE(ref.checkScaleReference(win, { 900, 900 }));
}
