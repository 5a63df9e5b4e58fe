/*
 * Checks on a real X11 display that subtitle windows open at their stored rectangles and that a
 * saved rectangle survives making the window anew. The fixture serves as both ports of the
 * geometry: it names the existing windows, and it runs tasks and retries on the test thread. The
 * test follows the program's order: size and move before the show, then the bounds again once the
 * window is shown.
 */
#include <gtest/gtest.h>

#include "internal/platform/ChildProcess.h"
#include "internal/ui/display/SubtitleGeometry.h"
#include "internal/ui/windows/WindowFrame.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "toolkit/Shapes.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"

#include "../TestPrefs.h"

using toolkit::test::TestDriver;

namespace {

class GeometryGui : public ::testing::Test, public ui::GeometryWindowsPort, public ui::ToolkitNativeWindows {
protected:
    // Each object is built on the one before it, and the fixture passes itself twice, once for
    // each port the geometry asks for.
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        auto& drv = TestDriver::instance();
        backend = std::make_unique<ui::X11WindowControl>(drv.driver(), platform::defaultLauncher());
        ctl = std::make_unique<windowctl::WindowCtl>(*backend);
        geo = std::make_unique<ui::SubtitleGeometry>(*ctl, prefs, *this, *this);
    }
    ui::WindowId speakerWindow() const override { return speaker ? ui::windowId(speaker.get()) : nullptr; }
    std::string speakerWindowLang() const override { return "中文"; }
    std::vector<LanguageWindow> languageList() const override
    {
        std::vector<LanguageWindow> out;
        if (english)
            out.push_back({ "英语", ui::windowId(english.get()) });
        return out;
    }
    // Runs the task before returning and reports it as taken, so the geometry starts no thread of
    // its own and the toolkit is touched only from the test thread.
    bool startTask(const std::string&, std::function<void()>& fn) override
    {
        fn();
        return true;
    }
    // The test thread is the main thread: the retries run the step between
    // frames until the native window answers.
    void retryUntilWindowReady(ui::WindowId w, std::function<void()> fn, core::Duration, std::stop_token) override
    {
        // The wait is bounded, and the step runs even when the window never answered. A lost
        // window then shows up as a failed position check rather than as a hang.
        TestDriver::instance().runUntil([&] { return ctl->GetPosition(w).has_value(); }, 300);
        fn();
    }
    // The test closes a window itself, so one already closed is left alone. The list holds
    // pointers to the members to avoid copying the shared pointers.
    void TearDown() override
    {
        for (auto* w : { &speaker, &english })
            if (*w && !(*w)->closed())
                (*w)->close();
    }
    // Without decoration and padding the content covers the whole window, so outer and content
    // sizes can be compared directly.
    std::shared_ptr<toolkit::Window> make()
    {
        auto w = TestDriver::instance().app().CreateUndecoratedWindow("subtitle");
        w->setPadded(false);
        w->setContent(toolkit::Rectangle::make({ 20, 20, 20, 255 }));
        return w;
    }
    // The X server applies moves and resizes asynchronously, so the rectangle is polled while
    // frames run. Position and size must match in the same poll.
    bool at(const std::shared_ptr<toolkit::Window>& w, ui::PixelRect r)
    {
        return TestDriver::instance().runUntil([&] {
            auto pos = ctl->GetPosition(ui::windowId(w.get()));
            auto size = ctl->GetOuterSize(ui::windowId(w.get()));
            return pos && size && pos->x == r.x && pos->y == r.y && size->width == r.w && size->height == r.h;
        }, 300);
    }

    MapPrefs prefs;
    std::unique_ptr<ui::X11WindowControl> backend;
    std::unique_ptr<windowctl::WindowCtl> ctl;
    std::unique_ptr<ui::SubtitleGeometry> geo;
    std::shared_ptr<toolkit::Window> speaker, english;
};

TEST_F(GeometryGui, WindowsOpenAtTheRectanglesSaveAllStored)
{
    english = make();
    speaker = make();
    auto en = ui::windowId(english.get()), sp = ui::windowId(speaker.get());
    // Made at the saved place, restored once shown.
    geo->stored().storeWindowGeometry("proj_trans_英语", 200, 150, true, true, 700, 110);
    geo->restoreWindowSize(en, "proj_trans_英语");
    EXPECT_TRUE(geo->moveWindowToSavedPosition(en, "proj_trans_英语"));
    english->show();
    // The callback runs because this window has not been shown before. It applies the bounds once
    // more, since a window manager may place a new window as it likes when it is mapped.
    geo->keepWindowPosition(en, [&] { geo->restoreTranslationWindowBoundsLater(en, "proj_trans_英语"); });
    EXPECT_TRUE(at(english, { 200, 150, 700, 110 }));

    // Moved by the operator, stored by "保存位置", restored by the next run.
    ASSERT_TRUE(ctl->SetOuterBounds(en, 260, 300, 820, 130));
    ASSERT_TRUE(at(english, { 260, 300, 820, 130 }));
    speaker->show();
    geo->keepWindowPosition(sp, [&] { geo->applyWindowGeometry(sp, "中文"); });
    geo->saveAllWindowPositions();
    english->close();
    auto first = english; // kept, so the new window cannot reuse its address
    english = make();
    // The id belongs to the window object, so it is taken afresh. With the old id the geometry
    // would see a window already shown and skip the restoring callback.
    en = ui::windowId(english.get());
    geo->restoreWindowSize(en, "proj_trans_英语");
    geo->moveWindowToSavedPosition(en, "proj_trans_英语");
    english->show();
    geo->keepWindowPosition(en, [&] { geo->restoreTranslationWindowBoundsLater(en, "proj_trans_英语"); });
    EXPECT_TRUE(at(english, { 260, 300, 820, 130 }));
}

} // namespace
