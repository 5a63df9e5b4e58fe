// The colour settings window as an operator uses it: 自定义 opens the colour
// picker, which grows the window; 确定 or 取消 closes it, and the window
// shrinks back. Done over and over on the window-manager display (where the
// window manager applies each size a moment after it was asked), the program
// goes on, says nothing of a failed request of the window system, and quits
// cleanly.
#include <string>

#include <gtest/gtest.h>

#include "tests/cmd/ProgramFixture.h"

using cmdtest::Json;

namespace {

class ColorSettingsE2E : public cmdtest::OfflineFixture { };

TEST_F(ColorSettingsE2E, ThePickerOpenedAndClosedOverAndOverLeavesTheProgramRunning)
{
    auto child = startSignedIn();
    ASSERT_TRUE(child);
    ASSERT_TRUE(tap(*child, "颜色设置"));
    const std::string title = windowTitled(*child, "颜色设置");
    ASSERT_EQ(title, "颜色设置");
    constexpr int cycles = 24;
    for (int i = 0; i < cycles; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        ASSERT_TRUE(child->requestUntil({ { "cmd", "tap" }, { "window", title }, { "caption", "自定义" } },
            [](const Json& j) { return j.value("ok", false); }))
            << child->log();
        // The picker's own buttons, on the grown window.
        const char* answer = i % 2 == 0 ? "确定" : "取消";
        ASSERT_TRUE(child->requestUntil({ { "cmd", "tap" }, { "window", title }, { "caption", answer } },
            [](const Json& j) { return j.value("ok", false); }))
            << child->log();
        // A frame at the shrunk size before the next opening.
        ASSERT_TRUE(child->request({ { "cmd", "windows" } })) << child->log();
    }
    EXPECT_EQ(child->log().find("X Error of failed request"), std::string::npos) << child->log();
    EXPECT_EQ(child->log().find("a request to the X server failed"), std::string::npos) << child->log();
    quit(*child);
}

} // namespace
