// Windows resized between frames on the display with a window manager and a
// compositor (ST_WM_DISPLAY), where a size the toolkit asks for is applied by
// the window manager a moment later, possibly while a frame is drawn: no
// present is refused by the X server, and the screen shows each window's
// last frame at its size.
#include "tests/toolkit/ResizeModel.h"

TEST(PresentSizeWithWindowManager, NoPresentIsRefusedAndTheScreenShowsTheLastFrame)
{
    TOOLKIT_REQUIRE_WM_DISPLAY();
    for (std::uint32_t seed : resizemodel::seeds({ 1, 2, 3 }))
        ASSERT_NO_FATAL_FAILURE(resizemodel::run(seed, 300));
}
