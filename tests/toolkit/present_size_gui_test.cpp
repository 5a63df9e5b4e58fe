// Windows resized between frames on the plain display, where the X server
// applies each size at once, though the toolkit may hear of it a moment
// later: no present is refused by the X server, and the screen shows each
// window's last frame at its size.
#include "tests/toolkit/ResizeModel.h"

TEST(PresentSize, NoPresentIsRefusedAndTheScreenShowsTheLastFrame)
{
    TOOLKIT_REQUIRE_DISPLAY();
    for (std::uint32_t seed : resizemodel::seeds({ 11, 12 }))
        ASSERT_NO_FATAL_FAILURE(resizemodel::run(seed, 200));
}
