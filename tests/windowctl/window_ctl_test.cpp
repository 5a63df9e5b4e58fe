/*
 * Runs WindowCtl against a fake platform and checks both what its calls return and the window
 * state they leave in the fake. Most tests first mark a window ready, because operations on one
 * that is not ready are refused. Failures are injected by the name of a platform call, and the
 * fake's record of calls shows where an operation stopped. The opacity, colour key and no-activate
 * tests read the result back through VisibilityState, since these settings affect one another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/platform/FakeWindowControl.h"
#include "internal/windowctl/WindowCtl.h"

namespace {

using windowctl::Colour;
using windowctl::ErrWindowNotReady;
using windowctl::WindowCtl;

struct WindowCtlTest : ::testing::Test {
    platform::FakeWindowControl fake;
    // Works on fake, so it must come after it: members are built in order of declaration and
    // destroyed in reverse.
    WindowCtl ctl { fake };
    int a = 0, b = 0; // their addresses are the windows
    platform::WindowId wa = &a, wb = &b;

    WindowCtlTest()
    {
        // These names identify the windows in the fake's call record and stacking list.
        fake.add(wa, "A");
        fake.add(wb, "B");
    }
};

// Every operation that takes a window, as a call that reports its error.
std::vector<std::pair<std::string, std::function<core::Result<>(WindowCtl&, platform::WindowId)>>> windowOps()
{
    // Turns a result that carries a value into one that carries only success or the error, so the
    // queries fit the same table as the setters.
    auto drop = [](auto r) -> core::Result<> {
        if (!r)
            return std::unexpected(r.error());
        return {};
    };
    // The two tests that loop over this table cover only what is listed here, so a new operation
    // that takes a window needs a row.
    return {
        { "SetBorderless", [](WindowCtl& c, platform::WindowId w) { return c.SetBorderless(w, true); } },
        { "SetManualChangeCallback",
            [](WindowCtl& c, platform::WindowId w) { return c.SetManualChangeCallback(w, [] {}); } },
        { "SetResizeWidthOnly", [](WindowCtl& c, platform::WindowId w) { return c.SetResizeWidthOnly(w, true); } },
        { "SetAlwaysOnTop", [](WindowCtl& c, platform::WindowId w) { return c.SetAlwaysOnTop(w, false); } },
        { "SetOpacity", [](WindowCtl& c, platform::WindowId w) { return c.SetOpacity(w, 0.5f); } },
        { "SetColorKey", [](WindowCtl& c, platform::WindowId w) { return c.SetColorKey(w, { 1, 2, 3, 255 }, true); } },
        { "SetNoActivate", [](WindowCtl& c, platform::WindowId w) { return c.SetNoActivate(w, true); } },
        { "SendToBack", [](WindowCtl& c, platform::WindowId w) { return c.SendToBack(w); } },
        { "BringToFront", [](WindowCtl& c, platform::WindowId w) { return c.BringToFront(w); } },
        { "GetPosition", [drop](WindowCtl& c, platform::WindowId w) { return drop(c.GetPosition(w)); } },
        { "SetPosition", [](WindowCtl& c, platform::WindowId w) { return c.SetPosition(w, 1, 2); } },
        { "GetOuterSize", [drop](WindowCtl& c, platform::WindowId w) { return drop(c.GetOuterSize(w)); } },
        { "SetOuterSize", [](WindowCtl& c, platform::WindowId w) { return c.SetOuterSize(w, 30, 40); } },
        { "SetOuterBounds", [](WindowCtl& c, platform::WindowId w) { return c.SetOuterBounds(w, 1, 2, 30, 40); } },
        { "WorkAreaFor", [drop](WindowCtl& c, platform::WindowId w) { return drop(c.WorkAreaFor(w)); } },
        { "VisibilityState", [drop](WindowCtl& c, platform::WindowId w) { return drop(c.VisibilityState(w)); } },
    };
}

TEST_F(WindowCtlTest, EveryOperationWaitsForTheNativeWindowAndGivesItsErrors)
{
    for (auto& [name, op] : windowOps()) {
        SCOPED_TRACE(name);
        // The same window serves each operation in turn, so it has to be made unready again at the
        // start of each round.
        fake.setReady(wa, false);
        auto r = op(ctl, wa);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(ErrWindowNotReady));
        EXPECT_EQ(r.error().message(), "字幕窗口尚未准备好，请先显示字幕端");

        fake.setReady(wa, true);
        EXPECT_TRUE(op(ctl, wa)) << name;

        // After shutdown: an error naming it, never a crash.
        fake.failOp("setBorderless", core::Error("toolkit stopped", platform::ErrToolkitGone));
        fake.failOp("outerRect", core::Error("toolkit stopped", platform::ErrToolkitGone));
        // Two operations are enough here, one for each platform call that was set to fail.
        if (name == "SetBorderless" || name == "GetPosition") {
            auto gone = op(ctl, wa);
            ASSERT_FALSE(gone);
            // The error for a stopped toolkit gets a prefix and keeps its own text after the
            // colon.
            EXPECT_EQ(gone.error().message(), "window handle unavailable (GLFW terminated): toolkit stopped");
        }
        // An empty error takes the failure away again. Left in place, it would break the
        // operations that follow in the loop.
        fake.failOp("setBorderless", {});
        fake.failOp("outerRect", {});
    }
}

TEST_F(WindowCtlTest, NullWindows)
{
    for (auto& [name, op] : windowOps()) {
        SCOPED_TRACE(name);
        auto r = op(ctl, nullptr);
        // Restacking no window counts as done, while the other operations report the missing
        // window as an error.
        if (name == "SendToBack" || name == "BringToFront") {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "window is nil");
        }
    }
    // Checked after the whole loop: none of the operations reached the platform with a null
    // window.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(WindowCtlTest, TopMostOffAlsoSendsToTheBottomAndStopsAtTheFirstFailure)
{
    fake.setReady(wa, true);
    fake.setReady(wb, true);
    ASSERT_TRUE(ctl.SetAlwaysOnTop(wb, true));
    EXPECT_TRUE(fake.window(wb).floating);
    ASSERT_TRUE(ctl.SetAlwaysOnTop(wb, false));
    EXPECT_FALSE(fake.window(wb).floating);
    // The list runs from bottom to top. B was on top before, so dropping that state has moved it
    // below A.
    EXPECT_EQ(fake.stacking(), (std::vector<std::string> { "B", "A" }));

    // Forgets the calls made so far, so the list checked at the end holds only those of the
    // failing attempt.
    fake.clearCalls();
    core::Error boom("X error BadWindow");
    fake.failOp("setFloating", boom);
    auto r = ctl.SetAlwaysOnTop(wa, false);
    ASSERT_FALSE(r);
    // An ordinary platform error comes back as it is, without the prefix used for a stopped
    // toolkit.
    EXPECT_TRUE(r.error() == boom);
    // Only the failed call was made, so the window was not sent to the bottom after it.
    EXPECT_EQ(fake.calls(), (std::vector<std::string> { "setFloating A 0" }));
}

TEST_F(WindowCtlTest, OpacityIsClamped)
{
    fake.setReady(wa, true);
    // Values are limited to the range 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0. Below full
    // opacity the window is layered with a scaled alpha: 0.5 of 255 is 127.5, reported as 128. At
    // full opacity there is no layering, and alpha reads 0.
    struct Case {
        float in;
        float applied;
        bool layered;
        int alpha;
    } cases[] = { { 1.7f, 1, false, 0 }, { -0.2f, 0, true, 0 }, { 0.5f, 0.5f, true, 128 }, { 1, 1, false, 0 } };
    for (auto c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_TRUE(ctl.SetOpacity(wa, c.in));
        EXPECT_FLOAT_EQ(fake.window(wa).opacity, c.applied);
        auto v = ctl.VisibilityState(wa);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->layered, c.layered);
        EXPECT_EQ(v->alpha, c.alpha);
        EXPECT_EQ(v->layeredFlags, c.layered ? windowctl::kLayeredAlpha : 0u);
    }
}

// Opacity and colour key share one layered record: the last of them decides
// the blend, and dropping the colour key or setting no-activate drops the
// layering with any opacity set before.
TEST_F(WindowCtlTest, LayeredRecordFollowsTheLastCall)
{
    fake.setReady(wa, true);
    using Step = std::function<core::Result<>()>;
    struct Case {
        std::string name;
        std::vector<Step> steps;
        // Empty when the steps should leave no colour key behind.
        std::optional<platform::KeyColour> key;
        float opacity;
        bool layered;
        std::uint32_t flags;
    };
    Colour key { 1, 2, 3, 0 }; // the alpha has no effect
    // These helpers build a step to run later. The inner lambda copies its values, because the
    // parameter is gone by the time the step is called.
    auto opacity = [&](float a) -> Step { return [=, this] { return ctl.SetOpacity(wa, a); }; };
    auto colourKey = [&](bool on) -> Step { return [=, this] { return ctl.SetColorKey(wa, key, on); }; };
    auto noActivate = [&](bool on) -> Step { return [=, this] { return ctl.SetNoActivate(wa, on); }; };
    platform::KeyColour k123 { 1, 2, 3 };
    std::vector<Case> cases = {
        { "key", { colourKey(true) }, k123, 1, true, windowctl::kLayeredColourKey },
        { "opacity then key", { opacity(0.5f), colourKey(true) }, k123, 1, true, windowctl::kLayeredColourKey },
        { "key then opacity", { colourKey(true), opacity(0.5f) }, std::nullopt, 0.5f, true, windowctl::kLayeredAlpha },
        { "key off clears opacity", { opacity(0.5f), colourKey(false) }, std::nullopt, 1, false, 0 },
        { "no-activate clears opacity", { opacity(0.5f), noActivate(true) }, std::nullopt, 1, false, 0 },
        { "opacity after no-activate", { noActivate(true), opacity(0.5f) }, std::nullopt, 0.5f, true,
            windowctl::kLayeredAlpha },
        { "no-activate keeps the key", { colourKey(true), noActivate(true) }, k123, 1, true,
            windowctl::kLayeredColourKey },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so these three calls bring it back to no key, no no-activate
        // and full opacity. Otherwise a case would start from the outcome of the one before.
        ASSERT_TRUE(ctl.SetColorKey(wa, key, false));
        ASSERT_TRUE(ctl.SetNoActivate(wa, false));
        ASSERT_TRUE(ctl.SetOpacity(wa, 1));
        for (auto& s : c.steps)
            ASSERT_TRUE(s());
        auto w = fake.window(wa);
        EXPECT_EQ(w.key, c.key);
        EXPECT_FLOAT_EQ(w.opacity, c.opacity);
        auto v = ctl.VisibilityState(wa);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->layered, c.layered);
        EXPECT_EQ(v->layeredFlags, c.flags);
        // The key is packed with red in the lowest byte: 1, 2, 3 becomes 1 + 2 * 256 + 3 * 65536,
        // which is 0x030201. Without the colour key flag it reads 0.
        EXPECT_EQ(v->colorKey, c.flags == windowctl::kLayeredColourKey ? 0x030201u : 0u);
    }
}

TEST_F(WindowCtlTest, RecordGoesWithTheNativeWindow)
{
    fake.setReady(wa, true);
    ASSERT_TRUE(ctl.SetColorKey(wa, { 1, 2, 3 }, true));
    // Going unready and ready again stands for a native window that was lost and made anew. The id
    // is the same, but the layered record must not carry over.
    fake.setReady(wa, false);
    fake.setReady(wa, true);
    auto v = ctl.VisibilityState(wa);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->layered);
    EXPECT_EQ(v->colorKey, 0u);
}

TEST_F(WindowCtlTest, GeometryAndQueries)
{
    fake.setReady(wa, true);
    // The position is left of the screen's origin and the window is both visible and minimised, to
    // show that such facts are passed on as they are.
    fake.setFacts(wa, { true, true, { -5, 7, 300, 90 } });
    // The first area is the primary one and the second belongs to the window, as the checks
    // further down tell them apart.
    fake.setWorkAreas({ 0, 0, 1920, 1040 }, { 1920, 0, 1280, 1000 });
    fake.setCursor({ 33, 44 });
    auto v = ctl.VisibilityState(wa);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->visible);
    EXPECT_TRUE(v->minimized);
    EXPECT_EQ(v->x, -5);
    EXPECT_EQ(v->height, 90);
    // The later calls change each number by one, so the values read back prove that both took
    // effect and that setting the size left the position at 11, 21.
    ASSERT_TRUE(ctl.SetOuterBounds(wa, 10, 20, 400, 100));
    ASSERT_TRUE(ctl.SetPosition(wa, 11, 21));
    ASSERT_TRUE(ctl.SetOuterSize(wa, 401, 101));
    auto p = ctl.GetPosition(wa);
    auto s = ctl.GetOuterSize(wa);
    ASSERT_TRUE(p && s);
    EXPECT_EQ(p->x, 11);
    EXPECT_EQ(p->y, 21);
    EXPECT_EQ(s->width, 401);
    EXPECT_EQ(s->height, 101);
    auto wa1 = ctl.WorkAreaFor(wa);
    auto pa = ctl.PrimaryWorkArea();
    auto c = ctl.GetCursorPosition();
    ASSERT_TRUE(wa1 && pa && c);
    EXPECT_EQ(wa1->x, 1920);
    EXPECT_EQ(pa->height, 1040);
    EXPECT_EQ(c->y, 44);

    // A failing query returns the platform's error and not the last known position.
    fake.failOp("cursorPosition", core::Error("no pointer"));
    auto cf = ctl.GetCursorPosition();
    ASSERT_FALSE(cf);
    EXPECT_EQ(cf.error().message(), "no pointer");
}

TEST_F(WindowCtlTest, OpenFileWithoutAShownOwnerHasNone)
{
    fake.setOpenFileAnswer(std::optional<std::string> { "/tmp/讲稿.docx" });
    // The window was never marked ready, yet the dialog still opens, unlike the operations that
    // need a native window.
    auto r = ctl.OpenFile(wa, "导入讲稿", "讲稿", { "*.docx", "*.txt" }, "");
    ASSERT_TRUE(r);
    EXPECT_EQ(**r, "/tmp/讲稿.docx");
    // An empty answer stands for a cancelled dialog. It is a success without a path, so callers
    // must check the result first and then the optional inside it.
    fake.setOpenFileAnswer(std::optional<std::string> {});
    auto cancelled = ctl.OpenFile(nullptr, "导入讲稿", "讲稿", { "*.docx" }, "");
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
}

} // namespace
