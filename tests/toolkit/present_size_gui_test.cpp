// Windows resized between frames on the plain display, where the X server
// applies each size at once: every present matches the size its frame was
// drawn for, and the screen shows each window's last frame at its size.
#include "tests/toolkit/ResizeModel.h"

TEST(PresentSize, EveryPresentMatchesTheSizeItsFrameWasDrawnFor)
{
    TOOLKIT_REQUIRE_DISPLAY();
    for (std::uint32_t seed : resizemodel::seeds({ 11, 12 }))
        ASSERT_NO_FATAL_FAILURE(resizemodel::run(seed, 200));
}
