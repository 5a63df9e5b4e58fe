/*
 * Tests the single window manager, its row order helpers and its settings panel without a real
 * display. The fixture plays the manager's neighbours: a fake native window control, a fake
 * toolkit surface, and ports that record what they are told. Tests fill the prefs, enable the
 * mode, rebuild the rows and show the window, then compare the recorded events and the fake native
 * rectangle with worked-out sizes. A probe in front of the native geometry calls also checks that
 * the manager holds no lock while it makes them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/display/SingleWindowSettings.h"
#include "internal/ui/windows/SourceStreamDisplay.h"

#include "../TestPrefs.h"
#include "../stream/StreamFixture.h"
#include "toolkit/UiContext.h"

using namespace std::chrono_literals;
using ui::SingleWindowManager;

namespace {

// The length is given because the text starts with a NUL: without it the string would end there
// and be empty. One NUL, six letters and one NUL make 8.
const std::string kMarker("\0SOURCE\0", 8);

// The native window control, with a probe that runs before each native
// geometry call (the manager must not hold its lock there).
class ProbedWindowControl final : public platform::WindowControl {
public:
    explicit ProbedWindowControl(platform::FakeWindowControl& fake)
        : f(fake)
    {
    }
    // May be empty, in which case the calls go straight through to the fake.
    std::function<void()> probe;
    void poke()
    {
        if (probe)
            probe();
    }
    core::Result<> setBorderless(platform::WindowId w, bool on) override { return f.setBorderless(w, on); }
    core::Result<> setResizeWidthOnly(platform::WindowId w, bool on) override { return f.setResizeWidthOnly(w, on); }
    core::Result<> setManualChangeCallback(platform::WindowId w, std::function<void()> fn) override
    {
        return f.setManualChangeCallback(w, std::move(fn));
    }
    core::Result<> setFloating(platform::WindowId w, bool on) override { return f.setFloating(w, on); }
    core::Result<> lower(platform::WindowId w) override { return f.lower(w); }
    core::Result<> raiseAndFocus(platform::WindowId w) override { return f.raiseAndFocus(w); }
    core::Result<> setBlend(platform::WindowId w, std::optional<platform::KeyColour> key, float o) override
    {
        // The probe runs before forwarding, on the thread that made the call, so it sees the
        // manager just as it was when it called out.
        poke();
        return f.setBlend(w, key, o);
    }
    core::Result<> setNoActivate(platform::WindowId w, bool on) override { return f.setNoActivate(w, on); }
    core::Result<platform::NativeRect> outerRect(platform::WindowId w) override
    {
        poke();
        return f.outerRect(w);
    }
    core::Result<> setOuterRect(platform::WindowId w, std::optional<platform::NativePoint> pos,
        std::optional<platform::NativeSize> size) override
    {
        poke();
        return f.setOuterRect(w, pos, size);
    }
    core::Result<platform::NativeWindowFacts> facts(platform::WindowId w) override { return f.facts(w); }
    core::Result<platform::NativeRect> primaryWorkArea() override { return f.primaryWorkArea(); }
    core::Result<platform::NativeRect> workAreaFor(platform::WindowId w) override { return f.workAreaFor(w); }
    core::Result<platform::NativePoint> cursorPosition() override { return f.cursorPosition(); }
    core::Result<std::optional<std::string>> openFile(const platform::OpenFileRequest& r) override
    {
        return f.openFile(r);
    }
    core::Result<> revealFile(const std::string& p) override { return f.revealFile(p); }
    void setNativeGoneHandler(std::function<void(platform::WindowId)> fn) override
    {
        f.setNativeGoneHandler(std::move(fn));
    }

private:
    platform::FakeWindowControl& f;
};

// The toolkit window as the manager sees it: its native window exists from
// the first show on.
class FakeSurface final : public ui::SingleWindowSurface {
public:
    explicit FakeSurface(platform::FakeWindowControl& fake)
        : m_fake(fake)
    {
        // The name given here is the one that appears in the fake's call log, as in "setOuterRect
        // single size=640x186".
        m_fake.add(id(), "single");
    }
    // The object's own address serves as the id, so it is unique and stable for as long as the
    // surface lives.
    ui::WindowId id() const override { return this; }
    void setContent(toolkit::ObjectPtr c) override { content = std::move(c); }
    void resize(float w, float h) override { resizes.push_back({ w, h }); }
    // Only the first show places the native window, at 200 × 100, so a correct size afterwards
    // must come from the manager. Later shows leave the rectangle alone, which lets tests move the
    // window and find it there again.
    void show() override
    {
        events.push_back("show");
        if (!shownOnce) {
            auto facts = m_fake.window(id()).facts;
            facts.outer = { firstX, firstY, 200, 100 };
            m_fake.setFacts(id(), facts);
        }
        shownOnce = true;
        m_fake.setReady(id(), true);
    }
    void hide() override { events.push_back("hide"); }
    void setCloseIntercept(std::function<void()> fn) override { close = std::move(fn); }
    // Before the first show this decides where the window will appear. Afterwards it is only
    // recorded and the native rectangle does not move.
    core::Result<> setPositionSmooth(int x, int y) override
    {
        events.push_back("position " + std::to_string(x) + "," + std::to_string(y));
        firstX = x;
        firstY = y;
        return {};
    }

    toolkit::ObjectPtr content;
    std::vector<std::pair<float, float>> resizes;
    std::vector<std::string> events;
    std::function<void()> close;
    int firstX = 10, firstY = 10; // where the toolkit puts a window
    bool shownOnce = false;

private:
    platform::FakeWindowControl& m_fake;
};

// 32-unit text with the block engine: lines 40 high. The source row is
// 2 lines + 2 × 10 padding = 100 high, language rows 2 lines = 80.
ui::SourceStreamStyle rowStyle(const std::string& key)
{
    ui::SourceStreamStyle s;
    s.textSize = 32;
    s.visibleLines = 2;
    s.padding = key.empty() ? 10 : 0;
    // A visible colour on purpose: the manager has to replace it with a clear one, as the first
    // start test checks.
    s.backgroundColor = { 9, 9, 9, 255 };
    return s;
}

// Holds the fakes and the records the tests read. The manager is made on first use, and surface
// stays null until the manager asks its toolkit port for a window.
class SingleWindow : public ::testing::Test {
protected:
    // The neighbours of the manager, recording into the fixture.
    struct Toolkit final : ui::SingleWindowToolkitPort {
        SingleWindow& t;
        explicit Toolkit(SingleWindow& t_)
            : t(t_)
        {
        }
        std::shared_ptr<ui::SingleWindowSurface> makeWindow(const std::string& title) override
        {
            t.titles.push_back(title);
            // The fixture shares ownership, so the surface can still be examined after the manager
            // is gone.
            t.surface = std::make_shared<FakeSurface>(t.fake);
            return t.surface;
        }
        toolkit::ObjectPtr makeDragLayer(ui::WindowId, std::weak_ptr<ui::DragLayerPort>) override { return nullptr; }
        toolkit::ObjectPtr makeRoot(toolkit::ObjectPtr rows, toolkit::ObjectPtr) override { return rows; }
        void onMain(const std::function<void()>& fn) override
        {
            // The work runs at once on the calling thread, so its effects are there when the
            // manager's call returns.
            ++t.mainCalls;
            fn();
        }
        void setDiagLabel(ui::WindowId, std::string_view) override { }
    };
    struct Rows final : ui::SingleWindowRowsPort {
        SingleWindow& t;
        std::function<bool(const std::string&)> hidden;
        explicit Rows(SingleWindow& t_)
            : t(t_)
        {
        }
        ui::SourceStreamStyle rowStyle(const std::string& key) const override { return ::rowStyle(key); }
        std::string rowLabel(const std::string& k) const override { return k.empty() ? "原文 - 中文" : k; }
        // With no function set, nothing is hidden.
        bool rowHidden(const std::string& k) const override { return hidden && hidden(k); }
        void ensureVisible(
            ui::SingleWindowSurface&, const std::string& label, std::shared_ptr<ui::VisibilityWishPort> wish) override
        {
            // The wish is asked right away, so the record tells whether the window was still
            // wanted at the time of the check.
            t.visibilityChecks.push_back({ label, wish->stillWanted() });
        }
    };
    struct Frame final : ui::SingleWindowFramePort {
        SingleWindow& t;
        explicit Frame(SingleWindow& t_)
            : t(t_)
        {
        }
        void applyBorderless(ui::WindowId) override { }
        bool topMost() const override { return true; }
        // Production retries until the native window exists; here the
        // test ends the user's move itself.
        void onManualResize(ui::WindowId, std::function<void()> fn) override { t.manualResize = std::move(fn); }
        // Keeping the blue part is enough to recognise the key colour { 1, 2, 4 }, which is
        // recorded as 4.
        void applyColorKey(ui::WindowId, windowctl::Colour c, bool on) override { t.colourKeys.push_back({ c.blue, on }); }
        // One attempt, with its result recorded: the fake native window is ready from the first
        // show, so no waiting is needed.
        void retryLayout(ui::WindowId, std::function<bool()> fn) override { t.retryResults.push_back(fn()); }
        void bumpVisibilityGen(ui::WindowId) override { ++t.bumps; }
    };

    SingleWindowManager& mgr()
    {
        // Made late so that a test can put values in prefs before the manager exists.
        if (!m_mgr) {
            ui::SingleWindowParts parts;
            parts.ctl = &ctl;
            parts.prefs = &prefs;
            parts.stream = { &clock, &frames, &engine, {} };
            parts.toolkit = std::make_shared<Toolkit>(*this);
            parts.rows = &rows;
            parts.frame = &frame;
            m_mgr = std::make_unique<SingleWindowManager>(std::move(parts));
        }
        return *m_mgr;
    }
    // Needs a surface, so call it after the window was made.
    platform::NativeRect native() { return fake.window(surface->id()).facts.outer; }
    // Ends the manager while the surface and its callbacks live on. A later mgr() would build a
    // new one.
    void drop() { m_mgr.reset(); }
    void enableWith(std::vector<std::string> keys)
    {
        // The mode has to be on first: a Rebuild while it is off leaves the order empty and stores
        // nothing.
        mgr().SetEnabled(true);
        mgr().Rebuild(keys);
    }

    platform::FakeWindowControl fake;
    ProbedWindowControl probed { fake };
    windowctl::WindowCtl ctl { probed };
    MapPrefs prefs;
    core::ManualClock clock;
    ui::ManualStreamFrames frames;
    BlockTextEngine engine;
    std::shared_ptr<FakeSurface> surface;
    Rows rows { *this };
    Frame frame { *this };
    std::vector<std::string> titles;
    std::vector<std::pair<int, bool>> colourKeys;
    std::vector<bool> retryResults;
    std::vector<std::pair<std::string, bool>> visibilityChecks;
    std::function<void()> manualResize;
    int bumps = 0, mainCalls = 0;

private:
    // Declared last, so it is destroyed first, while the ports, clock and prefs it points to still
    // exist.
    std::unique_ptr<SingleWindowManager> m_mgr;
};

TEST(SingleWindowOrder, EncodesTheSourceRowAsAMarkerAndReconciles)
{
    // The source row's key is empty and would be lost as a blank line when decoded, hence the
    // marker in its place.
    EXPECT_EQ(ui::encodeSingleWindowOrder({ "", "英语", "泰语" }), kMarker + "\n英语\n泰语");
    struct Case {
        const char* name;
        std::string stored;
        std::vector<std::string> want;
    };
    // Lines with nothing but white space are dropped, while the others keep their spaces, so " 英语"
    // stays as it is. The marker counts only when it is the whole line.
    std::vector<Case> cases = {
        { "round trip", kMarker + "\n英语\n泰语", { "", "英语", "泰语" } },
        { "blank text", "\n  \n\t\n", {} },
        { "empty", "", {} },
        { "blank lines dropped, others untrimmed", "泰语\n \n 英语\n" + kMarker, { "泰语", " 英语", "" } },
        { "a marker with more is a language", kMarker + "x", { kMarker + "x" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::decodeSingleWindowOrder(c.stored), c.want);
    }
    using V = std::vector<std::string>;
    for (bool keep : { false, true }) {
        // 泰语 is no longer wanted and goes, 英语 keeps its place, the new 日语 is added at the end, and
        // the missing source row is put first. The flag makes no difference, since no place for
        // the source row was stored.
        EXPECT_EQ(ui::reconcileSingleWindowOrder({ "泰语", "英语" }, { "英语", "日语" }, keep),
            (V { "", "英语", "日语" }));
        EXPECT_EQ(ui::reconcileSingleWindowOrder({}, { "英语", "泰语" }, keep), (V { "", "英语", "泰语" }));
    }
    // The row order keeps a lower place of the source row; a rebuild puts it first.
    EXPECT_EQ(ui::reconcileSingleWindowOrder({ "英语", "", "英语" }, { "英语" }, true), (V { "英语", "" }));
    // In both modes the second 英语 is dropped, so a key can't get two rows.
    EXPECT_EQ(ui::reconcileSingleWindowOrder({ "英语", "", "英语" }, { "英语" }, false), (V { "", "英语" }));
}

TEST(SingleWindowOrder, RowAlphaKeepsTheOpacityWithinItsRange)
{
    // Fractions are cut off: 0.7 × 255 = 178.5 gives 178 and 0.05 × 255 = 12.75 gives 12. An
    // opacity of 0.02 comes out like 0.05, so a row never fades out completely, and 1.5 comes out
    // like 1.
    for (auto [opacity, alpha] : std::vector<std::pair<double, int>> { { 0.02, 12 }, { 1.5, 255 }, { 0.7, 178 },
             { 0.05, 12 }, { 1, 255 } }) {
        SCOPED_TRACE(opacity);
        EXPECT_EQ(ui::singleWindowRowAlpha(opacity), alpha);
    }
}

TEST_F(SingleWindow, FirstStartStoresTheOrderWithTheMarker)
{
    mgr().Rebuild({ "英语" });
    EXPECT_TRUE(mgr().Order().empty()); // off: nothing happens
    EXPECT_FALSE(prefs.values.contains("single_window_order"));

    enableWith({ "英语", "泰语" });
    EXPECT_EQ(prefs.values["single_window_mode_enabled"], "true");
    EXPECT_EQ(mgr().Order(), (std::vector<std::string> { "", "英语", "泰语" }));
    EXPECT_EQ(prefs.values["single_window_order"], kMarker + "\n英语\n泰语");
    EXPECT_EQ(mainCalls > 0, true);
    // Rows are built once and reused; a removed language loses its row.
    auto english = mgr().rowDisplay("英语");
    ASSERT_TRUE(english);
    // The row display itself is clear; its visible colour is the one rowBackground reports, which
    // the transparency tests look at.
    EXPECT_EQ(english->GetStyle().backgroundColor, (ui::RGBA { 0, 0, 0, 0 }));
    mgr().Rebuild({ "英语", "日语" });
    EXPECT_EQ(mgr().rowDisplay("英语"), english);
    EXPECT_FALSE(mgr().rowDisplay("泰语"));
    EXPECT_TRUE(mgr().rowDisplay("日语"));
    // The order is fitted to the languages passed in, so 英语 is left out here although it still has
    // a row.
    EXPECT_EQ(mgr().RowOrder({ "日语" }), (std::vector<std::string> { "", "日语" }));

    // Texts reach the rows; a key without a row is ignored.
    mgr().UpdateSource("你好", "世界");
    EXPECT_EQ(mgr().rowDisplay("")->model().committed(), "你好");
    EXPECT_EQ(mgr().rowDisplay("")->model().live(), "世界");
    mgr().UpdateLang("英语", { "Hello.", "Again." }, "and");
    EXPECT_TRUE(english->model().lockedCueLayout());
    EXPECT_EQ(english->model().live(), "and");
    // 泰语 lost its row in the rebuild above, so this text has nowhere to go and must do no harm.
    mgr().UpdateLang("泰语", { "x" }, "y");
    mgr().ClearLang("英语");
    EXPECT_EQ(english->model().live(), "");
    mgr().ClearSource();
    EXPECT_EQ(mgr().rowDisplay("")->model().committed(), "");
}

TEST_F(SingleWindow, StoredOrderSurvivesForLanguagesStillWanted)
{
    // This order has no marker in it, so the source row has to be added in front. Of the two
    // languages only 英语 is still wanted; 日语 is new and goes last.
    prefs.values["single_window_order"] = "泰语\n英语";
    // Set directly in the prefs: the manager has to pick the mode up from there, without a
    // SetEnabled call.
    prefs.values["single_window_mode_enabled"] = "true";
    mgr().Rebuild({ "英语", "日语" });
    EXPECT_EQ(mgr().Order(), (std::vector<std::string> { "", "英语", "日语" }));

    // The dialog may put the source row lower until the next rebuild.
    mgr().SetOrder({ "英语", "", "日语" });
    EXPECT_EQ(prefs.values["single_window_order"], "英语\n" + kMarker + "\n日语");
    EXPECT_EQ(mgr().RowOrder({ "英语", "日语" }), (std::vector<std::string> { "英语", "", "日语" }));
    mgr().Rebuild({ "英语", "日语" });
    EXPECT_EQ(mgr().Order(), (std::vector<std::string> { "", "英语", "日语" }));
}

TEST_F(SingleWindow, ThreeRowsAndTwoDividersMakeTheHeight)
{
    // The rows are 100 + 80 + 80 high and each of the two dividers adds 6, which makes 272.
    enableWith({ "英语", "泰语" });
    EXPECT_EQ(mgr().rowHeight(""), 100);
    EXPECT_EQ(mgr().rowHeight("英语"), 80);
    mgr().Show();
    EXPECT_EQ(titles, std::vector<std::string> { "单窗口投屏" });
    // No saved position: the window opens where the toolkit puts it.
    EXPECT_EQ(surface->events, std::vector<std::string> { "show" });
    // Before the native window exists the toolkit window takes the size.
    ASSERT_FALSE(surface->resizes.empty());
    EXPECT_EQ(surface->resizes.front(), (std::pair { 640.f, 272.f }));
    EXPECT_EQ(retryResults, std::vector<bool> { true });
    // The fake opened at 200 × 100; the layout after the show gave it the full size and left its
    // place alone.
    EXPECT_EQ(native(), (platform::NativeRect { 10, 10, 640, 272 }));
    // Dividers are counted as well: three rows and two dividers.
    EXPECT_EQ(mgr().laidOut().size(), 5u);
    EXPECT_TRUE(mgr().Shown());
    ASSERT_EQ(visibilityChecks.size(), 1u);
    EXPECT_EQ(visibilityChecks[0], (std::pair { std::string("single_window_show"), true }));

    // A hidden row takes neither its height nor a divider.
    std::string hidden = "泰语";
    // The lambda refers to the string, so changing hidden later changes the answer at the next
    // layout.
    rows.hidden = [&](const std::string& k) { return k == hidden; };
    EXPECT_TRUE(mgr().layout());
    // 100 + 80 for the two rows left and 6 for the one divider between them.
    EXPECT_EQ(native().height, 186);
    EXPECT_EQ(mgr().laidOut().size(), 3u);
    // The empty key now hides the source row and brings 泰语 back: 80 + 80 + 6 = 166.
    hidden = "";
    mgr().layout();
    EXPECT_EQ(native().height, 186 - 100 + 80);
    // All hidden: height 0 leaves the window as it is.
    rows.hidden = [](const std::string&) { return true; };
    fake.clearCalls();
    // Having nothing to show still counts as a finished layout. A false would keep a port that
    // retries until success asking again.
    EXPECT_TRUE(mgr().layout());
    EXPECT_EQ(native().height, 166);
    EXPECT_TRUE(mgr().laidOut().empty());
}

TEST_F(SingleWindow, ASavedPositionOpensThereWithoutAppearingElsewhere)
{
    prefs.values["single_window_pos_x"] = "100";
    prefs.values["single_window_pos_y"] = "50";
    enableWith({ "英语", "泰语" });
    mgr().Show();
    // The position has to come before the show; the other way round the window would first appear
    // at the toolkit's own place.
    EXPECT_EQ(surface->events, (std::vector<std::string> { "position 100,50", "show" }));
    EXPECT_EQ(native(), (platform::NativeRect { 100, 50, 640, 272 }));
    // The pending position went with that first size: later layouts only resize.
    fake.clearCalls();
    mgr().Rebuild({ "英语" });
    auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    // The last call names a size and no position, so a window moved in the meantime is not pulled
    // back. The height is 100 + 80 + 6.
    EXPECT_NE(calls.back().find("setOuterRect single size=640x186"), std::string::npos) << calls.back();
}

TEST_F(SingleWindow, ManualResizeTakesOverTheWidthOnly)
{
    enableWith({ "英语", "泰语" });
    mgr().Show();
    // Plays a resize by hand: the native rectangle changes first, then the callback runs, because
    // the manager reads the new size from the native window.
    auto setW = [&](int w, int h) {
        auto facts = fake.window(surface->id()).facts;
        facts.outer.width = w;
        facts.outer.height = h;
        fake.setFacts(surface->id(), facts);
        manualResize();
    };
    setW(300, 272);
    // A width of 300 is not taken over and the old one stays, while the 900 below is accepted.
    EXPECT_EQ(mgr().width(), 640);
    setW(900, 272);
    EXPECT_EQ(mgr().width(), 900);
    EXPECT_EQ(native(), (platform::NativeRect { 10, 10, 900, 272 }));
    // A height the operator chose stays until the rows change.
    setW(900, 500);
    EXPECT_EQ(native().height, 500);
    mgr().Rebuild({ "英语" });
    // The rebuild brings back the computed height, 100 + 80 + 6, but keeps the width chosen by
    // hand.
    EXPECT_EQ(native(), (platform::NativeRect { 10, 10, 900, 186 }));
    mgr().SaveLayout();
    EXPECT_EQ(prefs.values["single_window_width"], "900");
    EXPECT_EQ(prefs.values["single_window_pos_x"], "10");
}

TEST_F(SingleWindow, TransparencyRecoloursRowsAndSwitchesTheKey)
{
    // Below the lower limit, so the rows get alpha 12, as in the row alpha test.
    prefs.values["single_window_opacity"] = "0.02";
    enableWith({ "英语" });
    EXPECT_EQ(mgr().rowBackground("英语"), (toolkit::Color { 60, 62, 68, 12 }));
    mgr().Show();
    mgr().SetTransparentBackground(true);
    EXPECT_EQ(prefs.values["single_window_background_transparent"], "true");
    // The rows turn fully opaque in the key colour whatever the opacity says: colour keying
    // matches exact colours, and a blended one would no longer match.
    for (const auto& k : { "", "英语" })
        EXPECT_EQ(mgr().rowBackground(k), (toolkit::Color { 1, 2, 4, 255 }));
    auto key = fake.window(surface->id()).key;
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, (platform::KeyColour { 1, 2, 4 }));
    // The frame port is told about the switch as well as the native window, so both have to agree
    // on the key.
    EXPECT_EQ(colourKeys.back(), (std::pair { 4, true }));

    mgr().SetTransparentBackground(false);
    // The opacity counts again: the alpha is back at 12 for the stored 0.02.
    EXPECT_EQ(mgr().rowBackground(""), (toolkit::Color { 60, 62, 68, 12 }));
    EXPECT_FALSE(fake.window(surface->id()).key);
    EXPECT_EQ(colourKeys.back(), (std::pair { 4, false }));
}

TEST_F(SingleWindow, HideRemembersThePlaceForTheNextShowAndSave)
{
    prefs.values["single_window_pos_x"] = "5";
    prefs.values["single_window_pos_y"] = "6";
    enableWith({ "英语" });
    mgr().Show();
    // Moves the native window as a drag by the user would, without telling the manager. It has to
    // read the new place itself when it hides.
    auto facts = fake.window(surface->id()).facts;
    facts.outer.x = 700;
    facts.outer.y = 80;
    fake.setFacts(surface->id(), facts);
    surface->close(); // the close intercept hides
    EXPECT_FALSE(mgr().Shown());
    // Hiding raises the visibility generation once.
    EXPECT_EQ(bumps, 1);
    EXPECT_EQ(surface->events.back(), "hide");
    mgr().Show();
    // The last event is the show, so the one before it is the placing. It uses the place from the
    // hide, not the stored 5, 6.
    EXPECT_EQ(surface->events[surface->events.size() - 2], "position 700,80");
    // SaveLayout writes what the native window says now.
    mgr().SaveLayout();
    EXPECT_EQ(prefs.values["single_window_pos_x"], "700");
    EXPECT_EQ(prefs.values["single_window_pos_y"], "80");
    EXPECT_EQ(prefs.values["single_window_width"], "640");

    // Turning the mode off shows nothing.
    mgr().Hide();
    mgr().SetEnabled(false);
    mgr().Show();
    EXPECT_FALSE(mgr().Shown());
}

TEST_F(SingleWindow, TheWindowsCallbacksOutliveNoManager)
{
    enableWith({ "英语" });
    mgr().Show();
    // Copies are taken first, so both can still be called whatever the manager's end does to the
    // originals.
    auto close = surface->close;
    auto resized = manualResize;
    drop();
    close();
    resized();
    // Both callbacks ran after the manager's end and did nothing: no "hide" was added. A callback
    // that kept a plain pointer to the manager would use freed memory here.
    EXPECT_EQ(surface->events, std::vector<std::string> { "show" });
}

TEST_F(SingleWindow, NativeCallsAndHooksRunWithoutTheLock)
{
    // Each native geometry call asks the manager from another thread, as the
    // main thread would while the worker waits for it.
    int probes = 0, stuck = 0;
    probed.probe = [&] {
        // Calls made before there is a window are let through without being counted.
        if (!surface)
            return;
        ++probes;
        // Detached, so a manager that kept its lock fails the test instead
        // of hanging it.
        auto done = std::make_shared<std::promise<void>>();
        auto answer = done->get_future();
        std::thread([m = &mgr(), done] {
            (void)m->Enabled();
            (void)m->Order();
            done->set_value();
        }).detach();
        // The long limit keeps a slow machine from counting as stuck; a thread that gets its
        // answers ends the wait at once.
        if (answer.wait_for(60s) != std::future_status::ready)
            ++stuck;
    };
    // The steps below take the manager through its main paths to the native window: show, colour
    // key, manual resize, save and hide.
    enableWith({ "英语", "泰语" });
    mgr().Show();
    mgr().SetTransparentBackground(true);
    auto facts = fake.window(surface->id()).facts;
    facts.outer.width = 800;
    fake.setFacts(surface->id(), facts);
    manualResize();
    EXPECT_EQ(mgr().width(), 800);
    mgr().SaveLayout();
    mgr().Hide();
    // Without this the test would also pass if the probe had never run.
    EXPECT_GT(probes, 5);
    EXPECT_EQ(stuck, 0);
}

} // namespace

namespace {

TEST_F(SingleWindow, SettingsPanelMovesRowsAndSwitchesTransparency)
{
    // Declared before the panel, so it is still there when the panel's widgets are destroyed.
    toolkit::OwnUiContext ui;
    enableWith({ "英语", "泰语" });
    ui::SingleWindowSettingsPanel panel(mgr());
    // Asks the panel for its lines afresh each time, so the labels are the ones after the latest
    // move.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& l : panel.lines())
            out.push_back(l.label->text());
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string> { "第 1 行：原文 - 中文", "第 2 行：英语", "第 3 行：泰语" }));
    // The ends of the list can't move outwards: the first row has no way up and the last no way
    // down.
    EXPECT_TRUE(panel.lines().front().up->disabled());
    EXPECT_FALSE(panel.lines().front().down->disabled());
    EXPECT_TRUE(panel.lines().back().down->disabled());
    EXPECT_FALSE(panel.lines()[1].up->disabled());

    // 英语 above the source row, until the next rebuild.
    panel.lines()[1].up->tap();
    EXPECT_EQ(texts(), (std::vector<std::string> { "第 1 行：英语", "第 2 行：原文 - 中文", "第 3 行：泰语" }));
    EXPECT_EQ(mgr().Order(), (std::vector<std::string> { "英语", "", "泰语" }));
    panel.lines()[1].down->tap();
    EXPECT_EQ(mgr().Order(), (std::vector<std::string> { "英语", "泰语", "" }));
    panel.lines().back().down->tap(); // disabled: nothing
    EXPECT_EQ(mgr().Order().back(), "");
    mgr().Rebuild({ "英语", "泰语" });
    EXPECT_EQ(mgr().Order(), (std::vector<std::string> { "", "英语", "泰语" }));

    EXPECT_FALSE(panel.transparent()->checked());
    // Changing the box has to reach the manager by itself; the test makes no
    // SetTransparentBackground call.
    panel.transparent()->setChecked(true);
    EXPECT_TRUE(mgr().TransparentBackground());
    EXPECT_EQ(mgr().rowBackground("泰语"), (toolkit::Color { 1, 2, 4, 255 }));
}

} // namespace
