/*
 * Runs the single window manager against real toolkit windows on an X11 display and checks title,
 * texts, size, place and painted colours. The fixture wires the manager to the real window control
 * and text engine, and wraps the real toolkit port so that the created surface can be inspected.
 * Time comes from a manual clock, so text types in only while a test advances it. Waiting is done
 * by running the driver's frames until a condition holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "internal/platform/ChildProcess.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/OverlayTextEngine.h"
#include "internal/ui/windows/SourceStreamDisplay.h"
#include "internal/ui/windows/X11WindowControl.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"
#include "toolkit/testing/TestDriver.h"

#include "../TestPrefs.h"
#include "tests/ui/display/DisplayTestFont.h"

using namespace std::chrono_literals;
using toolkit::test::TestDriver;

namespace {


class SingleWindowGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        TOOLKIT_REQUIRE_DISPLAY();
        if (!std::filesystem::exists(kFont))
            GTEST_SKIP() << "Noto fonts are not installed (run scripts/setup)";
        auto& drv = TestDriver::instance();
        // Built from the bottom up: ctl refers to the backend, and the manager gets raw pointers
        // to ctl, frames, engine and the ports, so all of them have to exist before it.
        backend = std::make_unique<ui::X11WindowControl>(drv.driver(), platform::defaultLauncher());
        ctl = std::make_unique<windowctl::WindowCtl>(*backend);
        frames = std::make_unique<ui::ToolkitStreamFrames>(drv.driver());
        engine = std::make_unique<ui::OverlayStreamTextEngine>(overlay);

        ui::SingleWindowParts parts;
        parts.ctl = ctl.get();
        parts.prefs = &prefs;
        parts.stream = { &clock, frames.get(), engine.get(), {} };
        // The wrapper dereferences ctl while it is being built, so this has to come after ctl is
        // made.
        parts.toolkit = std::make_shared<Toolkit>(*this);
        parts.rows = &rows;
        frame.layoutOk = &layoutOk;
        parts.frame = &frame;
        mgr = std::make_unique<ui::SingleWindowManager>(std::move(parts));
    }
    void TearDown() override
    {
        // The surface is null when SetUp skipped or no window was ever made.
        if (surface && !surface->window()->closed())
            surface->window()->close();
    }
    // Lets the rows type their text in.
    bool typed(const std::vector<std::string>& want)
    {
        return TestDriver::instance().runUntil([&] {
            // Each poll moves the manual clock on by 50 ms; with a still clock the rows would
            // never finish typing.
            clock.advance(50ms);
            return TestDriver::instance().shownTexts(*surface->window()) == want;
        }, 600);
    }

    // The real toolkit windows, kept for the test to look at.
    struct Toolkit final : ui::SingleWindowToolkitPort {
        // Calls are passed on to the real port; makeWindow also notes the surface in the fixture.
        SingleWindowGui& t;
        std::shared_ptr<ui::SingleWindowToolkitPort> real;
        explicit Toolkit(SingleWindowGui& t_)
            : t(t_)
            , real(ui::toolkitSingleWindows(TestDriver::instance().app(), *t_.ctl, t_.clock, nullptr, nullptr))
        {
        }
        std::shared_ptr<ui::SingleWindowSurface> makeWindow(const std::string& title) override
        {
            auto s = real->makeWindow(title);
            // The cast gives the tests window(), which they use for titles, shown texts and
            // captures. A surface of another type would leave t.surface null, which the test
            // asserts against.
            t.surface = std::dynamic_pointer_cast<ui::ToolkitSingleWindowSurface>(s);
            return s;
        }
        toolkit::ObjectPtr makeDragLayer(ui::WindowId w, std::weak_ptr<ui::DragLayerPort> owner) override
        {
            return real->makeDragLayer(w, std::move(owner));
        }
        toolkit::ObjectPtr makeRoot(toolkit::ObjectPtr rows, toolkit::ObjectPtr drag) override
        {
            return real->makeRoot(std::move(rows), std::move(drag));
        }
        void onMain(const std::function<void()>& fn) override { real->onMain(fn); }
        void setDiagLabel(ui::WindowId w, std::string_view label) override { real->setDiagLabel(w, label); }
    };
    struct Rows final : ui::SingleWindowRowsPort {
        std::string hidden;
        ui::SourceStreamStyle rowStyle(const std::string& key) const override
        {
            ui::SourceStreamStyle s;
            s.textSize = 28;
            s.visibleLines = 2;
            // The empty key is the source row; it gets more padding than the language rows.
            s.padding = key.empty() ? 8 : 4;
            s.fontPath = kFont;
            s.committedColor = { 255, 255, 255, 255 };
            return s;
        }
        std::string rowLabel(const std::string& key) const override { return key; }
        // The source row's key is empty too, so without the first check an unset hidden would hide
        // that row.
        bool rowHidden(const std::string& key) const override { return !hidden.empty() && key == hidden; }
        void ensureVisible(ui::SingleWindowSurface&, const std::string&, std::shared_ptr<ui::VisibilityWishPort>) override
        {
        }
    };
    // The native window appears a few frames after the show.
    struct Frame final : ui::SingleWindowFramePort {
        bool* layoutOk = nullptr;
        void applyBorderless(ui::WindowId) override { }
        bool topMost() const override { return false; }
        void onManualResize(ui::WindowId, std::function<void()>) override { }
        void applyColorKey(ui::WindowId, windowctl::Colour, bool) override { }
        // Runs frames on the spot until the layout reports success, so when Show returns, layoutOk
        // already holds the outcome.
        void retryLayout(ui::WindowId, std::function<bool()> layout) override
        {
            *layoutOk = TestDriver::instance().runUntil(layout, 300);
        }
        void bumpVisibilityGen(ui::WindowId) override { }
    };

    core::ManualClock clock;
    MapPrefs prefs;
    Rows rows;
    Frame frame;
    ui::OverlayTextEngine overlay { TestDriver::instance().app().fonts(), ui::defaultFontFolderRoots(), core::Clock::steady() };
    std::unique_ptr<ui::OverlayStreamTextEngine> engine;
    std::unique_ptr<ui::ToolkitStreamFrames> frames;
    std::unique_ptr<ui::X11WindowControl> backend;
    std::unique_ptr<windowctl::WindowCtl> ctl;
    std::shared_ptr<ui::ToolkitSingleWindowSurface> surface;
    // Members are destroyed in reverse order, so the manager goes before the ports, clock and
    // engines it points to.
    std::unique_ptr<ui::SingleWindowManager> mgr;
    bool layoutOk = false;
};

TEST_F(SingleWindowGui, ThreeRowsShowTheirTextsTopToBottom)
{
    // The saved place has to be in the prefs before Show, which opens the window there.
    prefs.values["single_window_pos_x"] = "120";
    prefs.values["single_window_pos_y"] = "80";
    mgr->SetEnabled(true);
    mgr->Rebuild({ "英语", "泰语" });
    mgr->UpdateSource("Speaker words", "");
    mgr->UpdateLang("英语", { "English line." }, "");
    mgr->UpdateLang("泰语", { "Thai line." }, "");
    mgr->Show();
    ASSERT_TRUE(surface);
    EXPECT_TRUE(layoutOk);
    EXPECT_EQ(surface->window()->title(), "单窗口投屏");
    EXPECT_TRUE(typed({ "Speaker words", "English line.", "Thai line." }))
        << testing::PrintToString(TestDriver::instance().shownTexts(*surface->window()));

    // Three rows have two dividers between them, 12 high together.
    float want = *mgr->rowHeight("") + *mgr->rowHeight("英语") + *mgr->rowHeight("泰语") + 12;
    // The native size follows the request some frames later, so it is polled; the wanted height is
    // rounded to the nearest whole number first.
    ASSERT_TRUE(TestDriver::instance().runUntil([&] {
        auto size = ctl->GetOuterSize(surface->id());
        return size && size->width == 640 && size->height == int(want + 0.5f);
    }, 300));
    auto pos = ctl->GetPosition(surface->id());
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->x, 120);
    EXPECT_EQ(pos->y, 80);

    // Transparent rows are painted in the key colour.
    mgr->SetTransparentBackground(true);
    // The new colour reaches the screen only with the next frames, so some are run before the
    // capture.
    TestDriver::instance().runFrames(3);
    auto img = TestDriver::instance().capture(*surface->window());
    ASSERT_FALSE(img.empty());
    int keyed = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (auto p = img.color(x, y); p.r == 1 && p.g == 2 && p.b == 4)
                ++keyed;
    // Text and dividers cover part of the window, so more than half of the pixels is asked for,
    // not all of them.
    EXPECT_GT(keyed, img.width * img.height / 2);

    // Hiding the middle row closes it up.
    rows.hidden = "英语";
    // Changing the port's answer does nothing by itself; the manager asks for hidden rows again
    // during layout.
    mgr->layout();
    EXPECT_TRUE(typed({ "Speaker words", "Thai line." }));
}

} // namespace
