// The main window's geometry between runs: clamps and the range rule at
// start, the position restore against fake native windows on the manual
// clock, and what a quit stores.
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/shell/MainWindowGeometry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The member order matters: the preferences are built from the folder and the clock, and the
// window control from the fake, so each of those has to be declared before its user.
struct GeometryTest : ::testing::Test {
    core::ManualClock clock;
    // mkdtemp replaces the X's in the buffer it is given, so the template is a writable array and
    // not a string literal. Each test gets a folder of its own.
    fs::path dir = [] {
        char tmpl[] = "/tmp/shell-geometry-XXXXXX";
        return fs::path(::mkdtemp(tmpl));
    }();
    toolkit::Preferences prefs { dir / "preferences.json", clock };
    platform::FakeWindowControl native;
    windowctl::WindowCtl ctl { native };
    // Only the address of this int is used, as a window id.
    int mainWindow = 0;
    windowctl::WindowId id = &mainWindow;

    void SetUp() override { native.add(id, "main"); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(GeometryTest, KeysAreFormedFromOnePrefix)
{
    EXPECT_EQ(ui::prefKey("translate_enabled"), "ui.translate_enabled");
    EXPECT_EQ(ui::mainWindowPrefKey("pos_x"), "main.window.pos_x");
}

TEST_F(GeometryTest, StartReadsClampsAndClearsAnInvalidPosition)
{
    // An empty optional leaves its key out of the store, which is different from storing zero.
    struct Case {
        const char* name;
        std::optional<int64_t> w, h, x, y;
        std::optional<bool> saved;
        toolkit::Size size;
        bool posSaved;
        bool storedSaved;
    };
    // A height of 300 comes back as 820, the height also used when nothing is saved, while a width
    // of 100 comes back as 640. The low 32 bits of 1 << 40 are all zero, so a y narrowed to int
    // before the range check would pass as 0.
    const Case cases[] = {
        { "nothing saved", {}, {}, {}, {}, {}, { 900, 820 }, false, false },
        { "too wide, too low", 5000, 300, {}, {}, {}, { 2200, 820 }, false, false },
        { "too narrow, too high", 100, 3000, {}, {}, {}, { 640, 1400 }, false, false },
        { "valid position", 1000, 900, -8, 40, true, { 1000, 900 }, true, true },
        { "x out of range", {}, {}, -40000, 40, true, { 900, 820 }, false, false },
        { "y beyond int", {}, {}, 10, int64_t(1) << 40, true, { 900, 820 }, false, false },
        { "edges are in range", {}, {}, -31999, 31999, true, { 900, 820 }, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so what the case before left there has to go first.
        for (auto k : { "width", "height", "pos_x", "pos_y", "pos_saved" })
            prefs.remove(ui::mainWindowPrefKey(k));
        if (c.w)
            prefs.setInt("main.window.width", *c.w);
        if (c.h)
            prefs.setInt("main.window.height", *c.h);
        if (c.x)
            prefs.setInt("main.window.pos_x", *c.x);
        if (c.y)
            prefs.setInt("main.window.pos_y", *c.y);
        if (c.saved)
            prefs.setBool("main.window.pos_saved", *c.saved);
        auto r = ui::readMainWindowRestore(prefs);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.posSaved, c.posSaved);
        // Reading also writes: a refused position has its stored flag turned off, not just the
        // returned one.
        EXPECT_EQ(prefs.boolean("main.window.pos_saved", false), c.storedSaved);
        if (c.posSaved) {
            EXPECT_EQ(r.x, *c.x);
            EXPECT_EQ(r.y, *c.y);
        }
    }
}

TEST_F(GeometryTest, RestoreWaitsForTheNativeWindowThenKeepsItInTheWorkArea)
{
    // Saved at x = -8 (the frame's shadow): applied, then moved right by 8.
    native.setReady(id, false);
    native.setWorkAreas({ 0, 0, 1920, 1040 }, { 0, 0, 1920, 1040 });
    ui::MainWindowRestore r { { 900, 820 }, true, -8, 100 };
    std::vector<std::string> diag;
    // The restore sleeps on the manual clock, which only this thread advances, so calling it here
    // directly would block. The lines in diag are read only after the join.
    std::thread restore([&] { ui::restoreMainWindowPosition(ctl, clock, id, r, [&](const std::string& l) { diag.push_back(l); }); });
    // Each pause begins a sleep: the second attempt has run (not ready yet)
    // once the second sleep started.
    ASSERT_TRUE(clock.waitForSleepsStarted(1));
    clock.advance(20ms);
    ASSERT_TRUE(clock.waitForSleepsStarted(2));
    // The window becomes ready while the restore is in its second pause, so the third attempt is
    // the first to find it, hence attempts=3 below.
    native.setReady(id, true);
    clock.advance(40ms);
    restore.join();
    auto rect = native.outerRect(id);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->x, 0);
    EXPECT_EQ(rect->y, 100);
    ASSERT_EQ(diag.size(), 1u);
    // rfind with position 0 matches only at the start, so whatever follows the attempt count is
    // left open.
    EXPECT_EQ(diag[0].rfind("window_setup_recovered step=\"main_window_position\" window=\"main\" attempts=3", 0), 0u)
        << diag[0];
}

TEST_F(GeometryTest, RestoreGivesUpAfterThirtySecondsWithOneLine)
{
    ui::MainWindowRestore r;
    std::vector<std::string> diag;
    std::atomic<bool> done { false };
    std::thread restore([&] {
        ui::restoreMainWindowPosition(ctl, clock, id, r, [&](const std::string& l) { diag.push_back(l); });
        done = true;
    });
    // Thirty seconds in steps of 500ms take 60 advances. Waiting for a sleeper first keeps the
    // clock from running ahead of the restore; the 50ms limit lets the loop look at done again
    // once nobody sleeps any more.
    while (!done) {
        clock.waitForSleepers(1, 50ms);
        clock.advance(500ms);
    }
    restore.join();
    ASSERT_EQ(diag.size(), 1u);
    EXPECT_EQ(diag[0].rfind("window_setup_failed step=\"main_window_position\" window=\"main\" ready=false", 0), 0u)
        << diag[0];
}

TEST_F(GeometryTest, QuitStoresRoundedSizeAndOnlyAValidPosition)
{
    ui::saveMainWindowGeometry(prefs, std::nullopt);
    EXPECT_FALSE(prefs.contains("main.window.width")) << "no window: nothing stored";

    // 900.5 rounds up to 901 and 819.4 down to 819; cutting off the fraction would store 900.
    ui::saveMainWindowGeometry(prefs, ui::MainWindowSnapshot { { 900.5f, 819.4f }, windowctl::Point { -8, 60 } });
    EXPECT_EQ(prefs.integer("main.window.width"), 901);
    EXPECT_EQ(prefs.integer("main.window.height"), 819);
    EXPECT_EQ(prefs.integer("main.window.pos_x"), -8);
    EXPECT_EQ(prefs.integer("main.window.pos_y"), 60);
    EXPECT_TRUE(prefs.boolean("main.window.pos_saved"));

    // Unreadable or out of range: the size only, the old position stays.
    ui::saveMainWindowGeometry(prefs, ui::MainWindowSnapshot { { 1000, 900 }, std::nullopt });
    // 32000 is one past the largest coordinate the start test accepts, 31999.
    ui::saveMainWindowGeometry(prefs, ui::MainWindowSnapshot { { 1000, 900 }, windowctl::Point { 32000, 0 } });
    EXPECT_EQ(prefs.integer("main.window.width"), 1000);
    // Still the -8 from the first save, though the width beside it has moved on to 1000.
    EXPECT_EQ(prefs.integer("main.window.pos_x"), -8);
    EXPECT_TRUE(prefs.boolean("main.window.pos_saved"));
}

} // namespace
