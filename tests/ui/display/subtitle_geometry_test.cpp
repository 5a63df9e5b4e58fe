/*
 * Tests where subtitle windows are placed, how their rectangles are stored and restored, and how
 * language slots pass between windows, without a display. The fixture plays both ports of the
 * geometry over a fake window control: it answers questions from plain fields and records tasks,
 * operations, resizes, moves and diagnostics. Tasks normally run inline, so results can be read
 * right after a call. A window takes part natively only after ready() has given it a rectangle.
 * Calling keepWindowPosition is what marks a window as shown, and several slot tests rely on that.
 * The last test exercises the placement search alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/platform/FakeWindowControl.h"
#include "internal/ui/display/SingleWindow.h"
#include "internal/ui/display/SubtitleGeometry.h"
#include "internal/ui/windows/WindowFrame.h"

#include "../LogCapture.h"
#include "../TestPrefs.h"

using ui::PixelRect;
using ui::SubtitleGeometry;
using ui::WindowId;

namespace {

// A single window that is never shown needs no toolkit.
struct InlineSingleWindowToolkit final : ui::SingleWindowToolkitPort {
    std::shared_ptr<ui::SingleWindowSurface> makeWindow(const std::string&) override { return nullptr; }
    toolkit::ObjectPtr makeDragLayer(ui::WindowId, std::weak_ptr<ui::DragLayerPort>) override { return nullptr; }
    // The rows themselves serve as the root and the second layer is dropped, as nothing is drawn
    // here.
    toolkit::ObjectPtr makeRoot(toolkit::ObjectPtr rows, toolkit::ObjectPtr) override { return rows; }
    void onMain(const std::function<void()>& fn) override { fn(); }
    void setDiagLabel(ui::WindowId, std::string_view) override { }
};

// Subtitle windows over the fake window control: a speaker window and ten
// language windows (a test may add more), each with its content height and
// canvas scale.
class Geometry : public ::testing::Test, public ui::GeometryWindowsPort, public ui::NativeWindowsPort {
protected:
    // Ten language windows are registered but not ready, so at first they have no native window to
    // answer for them. The work area is 1920 × 1080, and the expected rows and columns below are
    // calculated from it.
    void SetUp() override
    {
        fake.add(speaker(), "speaker");
        for (int i = 0; i < 10; ++i)
            fake.add(lang(i), "lang" + std::to_string(i));
        fake.setWorkAreas({ 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 });
    }

    // The subtitle windows.
    WindowId speakerWindow() const override { return const_cast<Geometry*>(this)->speaker(); }
    std::string speakerWindowLang() const override { return speakerLang; }
    std::vector<LanguageWindow> languageList() const override { return list; }
    bool languageShown(std::string_view l) const override { return shown.contains(std::string(l)); }
    bool languageWindowHidden(std::string_view l) const override { return hidden.contains(std::string(l)); }
    std::vector<std::string> currentTargets() const override { return targets; }
    std::vector<std::string> rowOrder(const std::vector<std::string>& keys) const override
    {
        return single ? single->RowOrder(keys) : GeometryWindowsPort::rowOrder(keys);
    }
    bool showsSpeakerWords(WindowId w) const override { return w == speakerWordsWindow; }
    // Returning false tells the geometry that nobody took the task, so it runs it on its own. That
    // path leaves without touching the list of names. The inline path records the name first, so
    // the order of names is the order of starts.
    bool startTask(const std::string& name, std::function<void()>& fn) override
    {
        if (ownTasks)
            return false;
        tasks.push_back(name);
        fn();
        return true;
    }
    core::Result<> windowOp(std::string label, std::function<void()> fn) override
    {
        ops.push_back(label);
        fn();
        return {};
    }
    void setStatus(const std::string& s) override { statuses.push_back(s); }
    void saveSingleWindowLayout() override { ++singleSaves; }
    void applySubtitleStyle() override { ++styleApplied; }
    // A real manager, when a test supplies one, decides the mode; otherwise the plain flag does.
    bool singleWindowMode() const override { return single ? single->Enabled() : singleMode; }
    void ensureTranslationWindow(const std::string& l) override { ensureLanguage(l); }
    void resyncLanguageWindows() override { ++resyncs; }
    void diag(const std::string& l) const override { diags.push_back(l); }
    std::string diagLabel(WindowId) const override { return "win"; }

    // The native windows.
    std::pair<float, bool> displayHeight(WindowId w) const override
    {
        auto it = heights.find(w);
        return it == heights.end() ? std::pair { 0.f, false } : std::pair { it->second, true };
    }
    float canvasScale(WindowId) const override { return scale; }
    // By default a resize is only recorded and the fake's rectangle stays as it was. With
    // resizeFollowsScale the outer size becomes content times scale, rounded: at scale 1.5 a
    // content width of 533.33 gives 800.
    void resizeContent(WindowId w, float width, float height) override
    {
        if (!resizeFollowsScale) {
            resizes.push_back({ w, width, height });
            return;
        }
        auto facts = fake.window(w).facts;
        facts.outer.width = int(std::lround(width * scale));
        facts.outer.height = int(std::lround(height * scale));
        fake.setFacts(w, facts);
    }
    // The move is recorded but not carried out, so rectOf() still shows the old place afterwards;
    // look in smoothMoves instead.
    core::Result<> setPositionSmooth(WindowId w, int x, int y) override
    {
        smoothMoves.push_back({ w, x, y });
        return {};
    }
    int scaledPixels(float v) const override { return ui::canvasScaledPixels(scale, v); }
    // Without a hook the step runs at once, as if the window were ready. A test that needs a
    // window which never gets ready installs applyWhenReady, and that hook then decides whether
    // the step runs.
    void applyWhenWindowReady(WindowId w, std::function<void()> fn, core::Duration d, std::stop_token st) override
    {
        if (applyWhenReady)
            applyWhenReady(w, std::move(fn), d, std::move(st));
        else
            fn();
    }

    // Built at the first call and then kept, so stored slots and shown marks carry over between
    // calls within one test. It is the last member, so it is destroyed before the control,
    // preferences and lists it was given.
    SubtitleGeometry& geo()
    {
        if (!m_geo)
            m_geo = std::make_unique<SubtitleGeometry>(ctl, prefs, *this, *this);
        return *m_geo;
    }

    // A window id is simply the address of one integer in the slot array: distinct, stable for the
    // whole test and never read as a window.
    WindowId speaker() { return &m_slots[kSpeakerSlot]; }
    // Valid indexes run from 0 to 30, because slot 31 belongs to the speaker. From 10 upwards a
    // test has to add the window to the fake first.
    WindowId lang(int i) { return &m_slots[i]; }
    void ensureLanguage(const std::string& label)
    {
        for (auto& l : list)
            if (l.label == label)
                return;
        // A new window takes the slot numbered by the present list length, whatever slots the
        // existing entries use. With one entry in the list the next two languages get lang(1) and
        // lang(2).
        list.push_back({ label, lang(int(list.size())) });
    }
    // Gives the window a native side and its outer rectangle in pixels. Calling it again replaces
    // the rectangle.
    void ready(WindowId w, PixelRect r)
    {
        fake.setReady(w, true);
        fake.setFacts(w, { true, false, { r.x, r.y, r.w, r.h } });
    }
    PixelRect rectOf(WindowId w)
    {
        auto o = fake.window(w).facts.outer;
        return { o.x, o.y, o.width, o.height };
    }
    // Matches any part of a line, so an event name is enough to pick out its diagnostics.
    std::vector<std::string> diagsWith(std::string_view needle) const
    {
        std::vector<std::string> out;
        for (auto& d : diags)
            if (d.find(needle) != std::string::npos)
                out.push_back(d);
        return out;
    }

    struct Resize {
        WindowId w;
        float width, height;
    };
    struct Move {
        WindowId w;
        int x, y;
    };

    platform::FakeWindowControl fake;
    // Built on the fake above it, so the two must keep this order.
    windowctl::WindowCtl ctl { fake };
    MapPrefs prefs;
    std::string speakerLang = "中文";
    std::vector<LanguageWindow> list;
    std::set<std::string> shown, hidden;
    std::vector<std::string> targets;
    WindowId speakerWordsWindow = nullptr;
    std::map<WindowId, float> heights;
    float scale = 1;
    std::vector<Resize> resizes;
    std::vector<Move> smoothMoves;
    std::vector<std::string> tasks, ops, statuses;
    mutable std::vector<std::string> diags;
    // The single window whose rows and mode count (none: the source row
    // first, then the targets).
    ui::SingleWindowManager* single = nullptr;
    // The geometry runs its tasks itself instead of inline.
    bool ownTasks = false;
    // The native window takes the content size times the canvas scale.
    bool resizeFollowsScale = false;
    std::function<void(WindowId, std::function<void()>, core::Duration, std::stop_token)> applyWhenReady;
    int singleSaves = 0, styleApplied = 0, resyncs = 0;
    bool singleMode = false;

private:
    static constexpr int kSpeakerSlot = 31;
    int m_slots[kSpeakerSlot + 1] {};
    std::unique_ptr<SubtitleGeometry> m_geo;
};

TEST_F(Geometry, StoreRoundsClampsAndKeepsWhatIsNotOk)
{
    auto& s = geo().stored();
    // The width is cut to 1920 and the height raised to 64. Halves round upwards: 10.5 becomes 11
    // and -3.5 becomes -3, whereas rounding away from zero would give -4.
    s.storeWindowGeometry("proj_trans_英语", 10.5f, -3.5f, true, true, 2500.4f, 20.f);
    EXPECT_EQ(prefs.values["translate.window.en.width"], "1920");
    EXPECT_EQ(prefs.values["translate.window.en.height"], "64");
    EXPECT_EQ(prefs.values["translate.window.en.pos_x"], "11");
    EXPECT_EQ(prefs.values["translate.window.en.pos_y"], "-3");
    EXPECT_EQ(prefs.values["translate.window.en.pos_saved"], "true");
    // "英语", "en" and "proj_trans_英语" share the entries.
    EXPECT_EQ(s.savedWindowPosition("en").x, 11);
    EXPECT_TRUE(s.hasSavedWindowGeometry("英语"));

    // A minimised window's position is neither stored nor read; a size not
    // ok keeps the old one.
    s.storeWindowGeometry("en", -32000, -32000, true, false, 0, 0);
    EXPECT_EQ(prefs.values["translate.window.en.pos_x"], "11");
    EXPECT_EQ(prefs.values["translate.window.en.width"], "1920");
    prefs.values["translate.window.en.pos_x"] = "-32000";
    // A value already stored by other means is refused on reading too, so a minimised window's
    // position cannot come back from old preferences.
    EXPECT_FALSE(s.savedWindowPosition("en").ok);

    s.clearWindowGeometry("  ");
    s.clearWindowGeometry("英语");
    EXPECT_FALSE(s.hasSavedWindowGeometry("en"));
    EXPECT_FALSE(s.savedWindowPosition("en").ok);
    // With nothing stored the defaults answer: 720 wide and 96 high.
    EXPECT_EQ(s.storedWidth("en"), 720);
    EXPECT_EQ(s.storedHeight("en"), 96);
    // A size alone counts as stored geometry.
    s.storeWindowGeometry("ja", 0, 0, false, true, 800, 100);
    EXPECT_TRUE(s.hasSavedWindowGeometry("ja"));
    EXPECT_FALSE(s.savedWindowPosition("ja").ok);
}

TEST_F(Geometry, StoredWidthIsClampedForTheContentButNotForTheNativeBounds)
{
    // Written straight into the preferences, since storeWindowGeometry would cut 2500 to 1920
    // before it was stored.
    prefs.values["translate.window.en.width"] = "2500";
    prefs.values["translate.window.en.pos_x"] = "100";
    prefs.values["translate.window.en.pos_y"] = "50";
    prefs.values["translate.window.en.pos_saved"] = "true";
    ready(lang(0), { 0, 0, 720, 96 });

    geo().restoreWindowSize(lang(0), "proj_trans_英语");
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].width, 1920);
    EXPECT_EQ(resizes[0].height, 96);

    geo().restoreWindowBounds(lang(0), "proj_trans_英语");
    EXPECT_EQ(rectOf(lang(0)), (PixelRect { 100, 50, 2500, 96 }));
    // The native bounds were accepted, so the content is not resized a second time.
    EXPECT_EQ(resizes.size(), 1u);
}

TEST_F(Geometry, StoredPixelsBecomeContentUnitsAtTheCanvasScale)
{
    // Scale 2: an 800 × 120 pixel window is 400 × 60 units of content, so it
    // opens at its stored size and a later save stores the same size again.
    scale = 2;
    geo().stored().storeWindowGeometry("en", 10, 10, true, true, 800, 120);
    geo().restoreWindowSize(lang(0), "en");
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_FLOAT_EQ(resizes[0].width, 400);
    EXPECT_FLOAT_EQ(resizes[0].height, 60);

    // The native window is not there yet: bounds fall back to the content.
    geo().restoreWindowBounds(lang(0), "en");
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_FLOAT_EQ(resizes[1].width, 400);
    EXPECT_FLOAT_EQ(resizes[1].height, 60);

    // A known display height is already in units; the native height is it
    // times the scale.
    heights[lang(0)] = 50;
    // The native height of 300 is there to be replaced: the display height of 50 units at scale 2
    // gives 100 pixels, and the stored 120 is not used either.
    ready(lang(0), { 0, 0, 800, 300 });
    geo().restoreWindowBounds(lang(0), "en");
    EXPECT_EQ(rectOf(lang(0)), (PixelRect { 10, 10, 800, 100 }));
    geo().saveWindowState(lang(0), "en");
    EXPECT_EQ(prefs.values["translate.window.en.width"], "800");
}

TEST_F(Geometry, SaveAndRestoreCyclesKeepTheSizeAtAnyScale)
{
    // A backend that cannot set outer bounds: the content is resized, and
    // the native window becomes the content times the canvas scale.
    for (float s : { 1.f, 1.25f, 1.5f, 2.f }) {
        SCOPED_TRACE(s);
        scale = s;
        ready(lang(0), { 0, 0, 10, 10 });
        resizeFollowsScale = true;
        // The failing call forces the detour through the content size. At scale 1.5 the stored 800
        // becomes 533.33 units and returns as 800 pixels; at 1.25 it is 640 units and 800 again.
        fake.failOp("setOuterRect", core::Error("not supported"));
        // A geometry of its own for each scale, so nothing remembered about shown windows passes
        // from one scale to the next.
        SubtitleGeometry g(ctl, prefs, *this, *this);
        g.stored().storeWindowGeometry("en", 50, 60, true, true, 800, 150);
        // Several rounds, because an error of one pixel or a scale applied twice would add up and
        // show in the final value.
        for (int round = 0; round < 3; ++round) {
            g.restoreWindowBounds(lang(0), "en");
            g.saveWindowState(lang(0), "en");
        }
        EXPECT_EQ(prefs.values["translate.window.en.width"], "800");
        EXPECT_EQ(prefs.values["translate.window.en.height"], "150");

        // The speaker window is sized from its stored size when it is made,
        // before its native window exists; then saved and made again.
        g.stored().storeWindowGeometry("__speaker__", 40, 600, true, true, 800, 150);
        for (int round = 0; round < 3; ++round) {
            g.restoreWindowSize(speaker(), "__speaker__");
            // The size left by the resize is kept as it is and only the position is given, so the
            // save sees what the restored content really produced.
            ready(speaker(), { 40, 600, fake.window(speaker()).facts.outer.width, fake.window(speaker()).facts.outer.height });
            g.saveWindowState(speaker(), "__speaker__");
        }
        EXPECT_EQ(g.stored().storedWidth("__speaker__"), 800);
        EXPECT_EQ(g.stored().storedHeight("__speaker__"), 150);
        fake.failOp("setOuterRect", core::Error());
    }
}

TEST_F(Geometry, SavingAZeroSizeKeepsTheStoredSizeAndSaysSo)
{
    geo().stored().storeWindowGeometry("en", 0, 0, false, true, 900, 150);
    // A window with a position but no size: the position is saved as 300, 200 while the earlier
    // 900 × 150 stays. Storing the zero would make the window shrink at the next start.
    ready(lang(0), { 300, 200, 0, 0 });
    geo().saveWindowState(lang(0), "proj_trans_英语");
    EXPECT_EQ(prefs.values["translate.window.en.width"], "900");
    EXPECT_EQ(prefs.values["translate.window.en.height"], "150");
    EXPECT_EQ(prefs.values["translate.window.en.pos_x"], "300");
    EXPECT_EQ(prefs.values["translate.window.en.pos_y"], "200");
    auto lines = diagsWith("window_state_size_unavailable");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "window_state_size_unavailable lang=\"proj_trans_英语\"（保留上次尺寸，避免越存越小）");

    // Without a native window nothing but the line.
    geo().saveWindowState(lang(1), "proj_trans_泰语");
    EXPECT_FALSE(geo().stored().hasSavedWindowGeometry("th"));
}

TEST_F(Geometry, SpeakerWindowFallsBackToTheSpeakerKey)
{
    speakerLang = "英语";
    geo().stored().storeWindowGeometry("__speaker__", 40, 600, true, true, 1000, 120);
    ready(speaker(), { 0, 0, 720, 96 });
    // Nothing is stored under 英语 yet, so the rectangle of the shared speaker key is used. This is
    // the window's first show, hence the callback runs.
    geo().keepWindowPosition(speaker(), [&] { geo().applyWindowGeometry(speaker(), speakerLang); });
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 40, 600, 1000, 120 }));
    EXPECT_EQ(tasks, std::vector<std::string> { "restore_translation_window_bounds" });

    // The second show keeps the place and only fits the height.
    heights[speaker()] = 80;
    fake.setFacts(speaker(), { true, false, { 500, 500, 1000, 120 } });
    geo().keepWindowPosition(speaker(), [] { FAIL() << "not a first show"; });
    // Only the height follows the display, from 120 to 80. The place the operator moved it to and
    // the width are left alone, although a different position is stored.
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 500, 500, 1000, 80 }));
    EXPECT_EQ(tasks.back(), "subtitle_window_keep_position");
    EXPECT_TRUE(geo().wasWindowShown(speaker()));
    EXPECT_FALSE(geo().wasWindowShown(lang(0)));

    // Its own key wins once it has something stored.
    geo().stored().storeWindowGeometry("英语", 7, 8, true, true, 700, 90);
    // The spaces around the language are ignored when its key is looked up. Position and width
    // come from that key, but the known display height of 80 goes before the stored 90.
    geo().applyWindowGeometry(speaker(), " 英语 ");
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 7, 8, 700, 80 }));
}

TEST_F(Geometry, TenWindowsStackInTwoColumns)
{
    for (int i = 0; i < 9; ++i) {
        list.push_back({ "L" + std::to_string(i), lang(i) });
        targets.push_back("L" + std::to_string(i));
    }
    for (int i = 0; i < 9; ++i)
        ready(lang(i), { 0, 0, 10, 10 });
    ready(speaker(), { 0, 0, 10, 10 });

    // The slots are calculated without moving anything, so they can be read before the placement
    // and compared with it afterwards.
    auto slots = geo().subtitleRowSlots();
    ASSERT_EQ(slots.size(), 10u);
    EXPECT_EQ(slots[0].win, speaker());
    EXPECT_EQ(slots[0].prefKey, "中文");
    EXPECT_EQ(slots[1].prefKey, "proj_trans_L0");

    geo().placeSubtitleWindowsDefault();
    std::vector<int> tops;
    for (int i = 0; i < 9; ++i) {
        // The source row comes first, so row 0 is the speaker window and row i is language i - 1.
        auto r = rectOf(i == 0 ? speaker() : lang(i - 1));
        EXPECT_EQ(r.x, 64);
        EXPECT_EQ(r.w, 720);
        EXPECT_EQ(r.h, 96);
        tops.push_back(r.y);
    }
    // A row takes 96 pixels and a gap of 8, so the tops are 104 apart. The ninth row ends at 896 +
    // 96 = 992; a tenth would end at 1000 + 96 = 1096, beyond 1080.
    EXPECT_EQ(tops, (std::vector<int> { 64, 168, 272, 376, 480, 584, 688, 792, 896 }));
    // The tenth would end below the work area: its slot is the next column's first row.
    EXPECT_EQ(slots[9].x, 792);
    EXPECT_EQ(slots[9].y, 64);
    EXPECT_EQ(rectOf(lang(8)), (PixelRect { 792, 64, 720, 96 }));
    EXPECT_TRUE(diagsWith("subtitle_window_default_place_adjusted").empty());
}

TEST_F(Geometry, TwentyOneWindowsStayInsideTheWorkArea)
{
    // Two full columns hold 18 windows. A third at 1520 would end at 2240, past the right edge at
    // 1920, so the last three need places outside the plain grid and still within the area.
    for (int i = 0; i < 20; ++i) {
        if (i >= 10)
            fake.add(lang(i), "lang" + std::to_string(i));
        list.push_back({ "L" + std::to_string(i), lang(i) });
        targets.push_back("L" + std::to_string(i));
        ready(lang(i), { 0, 0, 10, 10 });
    }
    ready(speaker(), { 0, 0, 10, 10 });
    auto inside = [](const PixelRect& r) { return r.x >= 0 && r.y >= 0 && r.x + r.w <= 1920 && r.y + r.h <= 1080; };
    auto expectAllInside = [&](const char* how) {
        // Being inside is not enough, as windows stacked on one spot would pass that check too.
        // The set drops equal corners, so 21 entries mean 21 different places.
        std::set<std::pair<int, int>> corners;
        for (int i = 0; i <= 20; ++i) {
            const PixelRect r = rectOf(i == 20 ? speaker() : lang(i));
            EXPECT_TRUE(inside(r)) << how << " window " << i << " at " << r.x << "," << r.y;
            corners.insert({ r.x, r.y });
        }
        EXPECT_EQ(corners.size(), 21u) << how << ": no two windows on the same spot";
    };

    // The first rows stay where they were; the rest wrap into columns.
    auto slots = geo().subtitleRowSlots();
    ASSERT_EQ(slots.size(), 21u);
    EXPECT_EQ(slots[0].x, 64);
    EXPECT_EQ(slots[0].y, 64);
    EXPECT_EQ(slots[1].y, 168);
    geo().placeSubtitleWindowsDefault();
    expectAllInside("default placement");

    // The reset lays the windows out by its own path, so it is held to the same two conditions as
    // the first placement.
    geo().resetOverlayWindows();
    expectAllInside("after the reset");
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 64, 64, 720, 96 }));
}

TEST_F(Geometry, WithoutAWorkAreaAllTenStackDownwards)
{
    for (int i = 0; i < 9; ++i) {
        list.push_back({ "L" + std::to_string(i), lang(i) });
        targets.push_back("L" + std::to_string(i));
        ready(lang(i), { 0, 0, 10, 10 });
    }
    ready(speaker(), { 0, 0, 10, 10 });
    // Without a work area there is no bottom edge to wrap at, so the tenth row simply lands at 64
    // + 9 × 104 = 1000.
    fake.failOp("primaryWorkArea", core::Error("no work area"));
    geo().placeSubtitleWindowsDefault();
    EXPECT_EQ(rectOf(lang(8)), (PixelRect { 64, 1000, 720, 96 }));
    EXPECT_TRUE(diagsWith("adjusted").empty());
}

TEST_F(Geometry, NewWindowsGoBelowAStoredSpeakerWindowAndWrapToANewColumn)
{
    list = { { "英语", lang(0) }, { "泰语", lang(1) } };
    targets = { "英语", "泰语" };
    ready(lang(0), { 0, 0, 10, 10 });
    ready(lang(1), { 0, 0, 10, 10 });
    // The speaker window is stored at its first-row slot with a taller size.
    geo().stored().storeWindowGeometry("__speaker__", 64, 64, true, true, 720, 200);
    // The speaker window covers 64 to 264, so the plain second row at 168 would overlap it. 英语
    // moves to 264 + 8 = 272 and 泰语 follows at 272 + 104 = 376.
    heights[speaker()] = 200;
    geo().placeSubtitleWindowsDefault();
    EXPECT_EQ(rectOf(lang(0)), (PixelRect { 64, 272, 720, 96 }));
    EXPECT_EQ(rectOf(lang(1)), (PixelRect { 64, 376, 720, 96 }));

    // A short work area: 泰语 would reach below it and starts a new column.
    fake.setWorkAreas({ 0, 0, 1920, 400 }, { 0, 0, 1920, 400 });
    // Fresh window ids are used so that the earlier placement of the first two has no say. 英语 ends
    // at 368 and still fits into 400; 泰语 would end at 472.
    list = { { "英语", lang(2) }, { "泰语", lang(3) } };
    ready(lang(2), { 0, 0, 10, 10 });
    ready(lang(3), { 0, 0, 10, 10 });
    geo().placeSubtitleWindowsDefault();
    EXPECT_EQ(rectOf(lang(2)), (PixelRect { 64, 272, 720, 96 }));
    EXPECT_EQ(rectOf(lang(3)), (PixelRect { 792, 64, 720, 96 }));

    // A window that failed to take its bounds gets its content and a move.
    fake.failOp("setOuterRect", core::Error("busy"));
    list = { { "英语", lang(4) } };
    geo().placeSubtitleWindowsDefault();
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back().w, lang(4));
    EXPECT_EQ(resizes.back().width, 720);
    ASSERT_FALSE(smoothMoves.empty());
    EXPECT_EQ(smoothMoves.back().w, lang(4));
}

TEST_F(Geometry, RowsFollowTheSingleWindowsOrder)
{
    // The length is given because the source marker contains zero bytes, and a plain C string
    // would end at the first one. The stored order puts the speaker between the two languages.
    prefs.values["single_window_order"] = "泰语\n" + std::string("\0SOURCE\0", 8) + "\n英语";
    ui::SingleWindowParts parts;
    parts.ctl = &ctl;
    parts.prefs = &prefs;
    parts.toolkit = std::make_shared<InlineSingleWindowToolkit>();
    ui::SingleWindowManager single(std::move(parts));
    // The local variable hides the member of the same name, hence the explicit this. From here on
    // row order and mode are asked of the manager.
    this->single = &single;
    list = { { "英语", lang(0) }, { "泰语", lang(1) } };
    targets = { "英语", "泰语", "日语" };
    auto slots = geo().subtitleRowSlots();
    // 日语 is a target without a window and takes no row, so three slots remain. The speaker is
    // second, and the third row starts at 64 + 2 × 104 = 272.
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0].prefKey, "proj_trans_泰语");
    EXPECT_EQ(slots[1].win, speaker());
    EXPECT_EQ(slots[2].prefKey, "proj_trans_英语");
    EXPECT_EQ(slots[2].y, 272);
    single.SetEnabled(true);
    EXPECT_TRUE(singleWindowMode());
}

TEST_F(Geometry, FreeSpotAvoidsPlacedWindowsSavedPlacesAndRememberedSlots)
{
    list = { { "英语", lang(0) } };
    targets = { "英语", "泰语" };
    ready(speaker(), { 1000, 900, 720, 96 });
    ready(lang(0), { 64, 64, 720, 96 });
    // The empty callbacks only mark the windows as shown, which is what makes them count as
    // placed. Their rectangles are set once more afterwards, so the search starts from known
    // values whatever those calls changed.
    geo().keepWindowPosition(lang(0), [] { });
    geo().keepWindowPosition(speaker(), [] { });
    fake.setFacts(lang(0), { true, false, { 64, 64, 720, 96 } });
    fake.setFacts(speaker(), { true, false, { 1000, 900, 720, 96 } });

    // The speaker's own window does not block its search. The first row is held by 英语 and the
    // second by the rectangle passed in, so the third, at 272, is free.
    auto spot = geo().findFreeWindowSpot(speaker(), { PixelRect { 64, 168, 720, 96 } });
    ASSERT_TRUE(spot.free);
    EXPECT_EQ(spot.y, 272);

    geo().moveSpeakerWindowToFreeSpot("test", {});
    // Without the extra rectangle the second row is free, and the window moves there.
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 64, 168, 720, 96 }));
    auto lines = diagsWith("speaker_window_free_spot");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "speaker_window_free_spot reason=\"test\" pos=64,168 err=<nil>");

    // An unreadable size finds nothing.
    EXPECT_FALSE(geo().findFreeWindowSpot(lang(5), {}).free);
}

TEST_F(Geometry, LanguageSlotsAreTakenOnceAndHandedOver)
{
    list = { { "英语", lang(0) }, { "泰语", lang(1) } };
    targets = { "英语", "泰语" };
    ready(speaker(), { 100, 700, 900, 96 });
    // "English", "英语" and "en" lead to the same slot, so a slot stored under one name can be taken
    // under another.
    EXPECT_TRUE(geo().storeSpeakerSlotForLanguage("English"));
    auto [slot, ok] = geo().takeSpeakerSlotForLanguage("英语");
    EXPECT_TRUE(ok);
    EXPECT_EQ(slot, (ui::LangWindowPos { 100, 700, 900 }));
    // Taking a slot removes it; a second request finds nothing and must not place another window
    // there.
    EXPECT_FALSE(geo().takeSpeakerSlotForLanguage("en").second);
    EXPECT_FALSE(geo().storeSpeakerSlotForLanguage(""));

    // A remembered slot is applied at the window's first show.
    EXPECT_TRUE(geo().storeSpeakerSlotForLanguage("泰语"));
    heights[lang(1)] = 96;
    ready(lang(1), { 0, 0, 720, 96 });
    bool firstShow = false;
    // The remembered slot replaces the usual restoring, so the callback does not run. Position and
    // width of 900 come from the slot, the height of 96 from the display.
    geo().keepWindowPosition(lang(1), [&] { firstShow = true; });
    EXPECT_FALSE(firstShow);
    EXPECT_EQ(tasks.back(), "subtitle_window_take_language_position");
    EXPECT_EQ(rectOf(lang(1)), (PixelRect { 100, 700, 900, 96 }));
}

TEST_F(Geometry, HandOverSwapsSlotsWhenTheTargetHasOne)
{
    list = { { "英语", lang(0) }, { "泰语", lang(1) } };
    targets = { "英语", "泰语" };
    ready(lang(0), { 64, 64, 720, 96 });
    geo().keepWindowPosition(lang(0), [] { });
    fake.setFacts(lang(0), { true, false, { 64, 64, 720, 96 } });
    ready(speaker(), { 300, 500, 640, 96 });
    ASSERT_TRUE(geo().storeSpeakerSlotForLanguage("泰语"));

    // 英语 stands at 64, 64 with width 720, and 泰语 has the slot 300, 500 with width 640. Afterwards
    // each language holds the other's place, so neither window is left without one.
    EXPECT_TRUE(geo().handOverHiddenSourceSlot("英语", "泰语"));
    // These two reads also empty both slots, and the refusals below start from that state.
    EXPECT_EQ(geo().takeSpeakerSlotForLanguage("泰语").first, (ui::LangWindowPos { 64, 64, 720 }));
    EXPECT_EQ(geo().takeSpeakerSlotForLanguage("英语").first, (ui::LangWindowPos { 300, 500, 640 }));
    EXPECT_EQ(diagsWith("hidden_source_hand_over_slot").back(),
        "hidden_source_hand_over_slot from=\"英语\" to=\"泰语\" pos=64,64 w=720 back=true 300,500");

    // Refusals: to hidden, not a target, already shown.
    hidden = { "泰语" };
    EXPECT_FALSE(geo().handOverHiddenSourceSlot("英语", "泰语"));
    hidden.clear();
    EXPECT_FALSE(geo().handOverHiddenSourceSlot("英语", "日语"));
    shown = { "泰语" };
    EXPECT_FALSE(geo().handOverHiddenSourceSlot("英语", "泰语"));
    shown.clear();

    // Without a slot for to, a window showing the speaker's words keeps its place.
    speakerWordsWindow = lang(0);
    EXPECT_FALSE(geo().handOverHiddenSourceSlot("英语", "泰语"));
    EXPECT_EQ(diagsWith("hidden_source_hand_over_skip").back(),
        "hidden_source_hand_over_skip from=\"英语\" to=\"泰语\"（泰语 还没有位置）");
    speakerWordsWindow = nullptr;
    // With the speaker's words gone from the window the same call succeeds. 泰语 had no slot to give
    // back, so 英语 ends up with none.
    EXPECT_TRUE(geo().handOverHiddenSourceSlot("英语", "泰语"));
    EXPECT_FALSE(geo().takeSpeakerSlotForLanguage("英语").second);
}

TEST_F(Geometry, SpeakerWindowMovesIntoALanguageSlot)
{
    list = { { "英语", lang(0) } };
    ready(speaker(), { 0, 0, 720, 96 });
    heights[speaker()] = 96;
    // The language window has neither a native side nor a first show yet, so there is no place to
    // move into.
    EXPECT_FALSE(geo().moveSpeakerWindowToLanguageSlot("英语"));
    ready(lang(0), { 64, 300, 800, 96 });
    // Marks the language window as shown; its present rectangle then serves as the slot, and the
    // speaker window takes its position and its width of 800.
    geo().keepWindowPosition(lang(0), [] { });
    fake.setFacts(lang(0), { true, false, { 64, 300, 800, 96 } });
    EXPECT_TRUE(geo().moveSpeakerWindowToLanguageSlot("English"));
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 64, 300, 800, 96 }));
}

// A window that never becomes ready keeps its placement task waiting; the
// geometry's stop ends that wait, so nothing outlives the windows it reads.
TEST_F(Geometry, StoppingEndsThePlacementWaitsAndLaterOnesDoNotStart)
{
    // The port now declines tasks, so the geometry runs them on its own threads. The mutex guards
    // the counters shared with those threads.
    ownTasks = true;
    std::mutex mu;
    // The wait that takes a stop token exists only on this kind of condition variable.
    std::condition_variable_any cv;
    int waiting = 0, stopped = 0;
    applyWhenReady = [&](WindowId, std::function<void()>, core::Duration, std::stop_token stop) {
        std::unique_lock lk(mu);
        ++waiting;
        cv.notify_all();
        // Only the stop ends it; a minute is the hang guard.
        cv.wait_for(lk, stop, std::chrono::minutes(1), [] { return false; });
        if (stop.stop_requested())
            ++stopped;
    };
    auto& g = geo();
    g.keepWindowPosition(lang(0), {});
    g.keepWindowPosition(lang(0), {}); // shown before: its height is kept in a task
    {
        std::unique_lock lk(mu);
        // The stop may come only after the task has really reached its wait. Stopping earlier
        // could end it before it started, and the count would stay at 0.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::minutes(1), [&] { return waiting == 1; }));
    }
    g.stopTasks();
    // Read without the lock, which relies on stopTasks() returning only once the waiting task has
    // ended.
    EXPECT_EQ(stopped, 1);
    g.keepWindowPosition(lang(0), {});
    // Stopping again would collect a task that had started after all, so the counter is final when
    // it is checked.
    g.stopTasks();
    EXPECT_EQ(waiting, 1) << "a task started after the stop";
}

TEST_F(Geometry, SaveAllStoresEveryWindowWithANativeWindow)
{
    LogCapture log;
    list = { { "英语", lang(0) }, { "泰语", lang(1) } };
    ready(speaker(), { 10, 20, 700, 100 });
    ready(lang(0), { 30, 40, 800, 110 });
    geo().saveAllWindowPositions();
    EXPECT_EQ(ops, std::vector<std::string> { "save_all_window_positions" });
    // The speaker window is stored under its language, not under the shared speaker key.
    EXPECT_EQ(geo().stored().savedWindowPosition("中文").x, 10);
    EXPECT_EQ(geo().stored().savedWindowPosition("proj_trans_英语").y, 40);
    EXPECT_FALSE(geo().stored().hasSavedWindowGeometry("泰语"));
    // 泰语 is listed but was never made ready, so it yields one diagnostic line and stores nothing,
    // while the other windows are saved as usual.
    EXPECT_EQ(diagsWith("window_state_size_unavailable").size(), 1u);
    EXPECT_EQ(singleSaves, 1);
    EXPECT_EQ(statuses.back(), "状态：已保存当前所有窗口位置");
    EXPECT_EQ(log.grep("[保存位置] 完成").size(), 1u);
}

TEST_F(Geometry, ResetForgetsEverythingAndStacksEveryTargetInRows)
{
    LogCapture log;
    targets = { "英语", "泰语" };
    list = { { "日语", lang(5) } };
    // The two targets have no windows yet. The reset creates them, and with one entry already in
    // the list they receive lang(1) and lang(2), so those are made ready in advance.
    for (int i : { 1, 2, 5 })
        ready(lang(i), { 900, 900, 500, 50 });
    ready(speaker(), { 900, 900, 500, 50 });
    geo().stored().storeWindowGeometry("__speaker__", 1, 1, true, true, 400, 100);
    geo().stored().storeWindowGeometry("日语", 1, 1, true, true, 400, 100);
    // 德语 has neither a window nor a place among the targets, yet its stored rectangle must be
    // forgotten as well.
    geo().stored().storeWindowGeometry("德语", 1, 1, true, true, 400, 100);

    geo().resetOverlayWindows();
    EXPECT_EQ(ops, std::vector<std::string> { "reset_overlay_windows" });
    EXPECT_EQ(styleApplied, 1);
    ASSERT_EQ(list.size(), 3u); // every target got a window
    EXPECT_FALSE(geo().stored().hasSavedWindowGeometry("__speaker__"));
    EXPECT_FALSE(geo().stored().hasSavedWindowGeometry("德语"));
    EXPECT_EQ(rectOf(speaker()), (PixelRect { 64, 64, 720, 96 }));
    EXPECT_EQ(rectOf(list[1].win), (PixelRect { 64, 168, 720, 96 }));
    EXPECT_EQ(rectOf(list[2].win), (PixelRect { 64, 272, 720, 96 }));
    // The new places are stored at once, so the next start shows the arrangement made by the
    // reset.
    EXPECT_EQ(geo().stored().savedWindowPosition("proj_trans_泰语").y, 272);
    EXPECT_EQ(prefs.values["translate.window.th.width"], "720");
    // 日语 is not a current target: only its content goes back to the default.
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back().w, lang(5));
    EXPECT_EQ(resizes.back().width, 720);
    EXPECT_EQ(resyncs, 1);
    EXPECT_EQ(statuses.back(), "状态：翻译窗口已恢复默认宽度，并按行重新排列");
    EXPECT_EQ(log.grep("[翻译框重置] 按行排布: win x= 64 y= 168").size(), 1u);
    EXPECT_EQ(log.grep("[翻译框重置] 完成").size(), 1u);

    // In single-window mode no window is made.
    singleMode = true;
    targets.push_back("德语");
    geo().resetOverlayWindows();
    EXPECT_EQ(list.size(), 3u);
}

TEST(WindowPlacement, SearchMovesDownThenToTheNextColumn)
{
    // Left edge, top edge and bottom edge of the area in which the search moves.
    ui::PlacementArea area { 64, 64, 400 };
    struct Case {
        const char* name;
        std::vector<PixelRect> occupied;
        int x, y;
        ui::PlacementResult want;
    };
    std::vector<Case> cases = {
        { "free at once", {}, 64, 64, { 64, 64, true } },
        { "below one", { { 64, 64, 720, 96 } }, 64, 64, { 64, 168, true } },
        { "touching edges do not overlap", { { 64, 160, 720, 96 } }, 64, 64, { 64, 64, true } },
        { "below two, then off the bottom", { { 64, 64, 720, 200 }, { 64, 272, 720, 96 } }, 64, 64,
            { 792, 64, true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is 720 × 96 with a gap of 8. In the last case it moves from 64 to 272, then
        // to 376, where it would end at 472, past 400; so it starts the next column at 64 + 720 +
        // 8 = 792.
        auto r = ui::searchFreePlace(c.x, c.y, 720, 96, c.occupied, area, 8);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.free, c.want.free);
    }
    // A window taller than the work area stays in the first row.
    auto tall = ui::searchFreePlace(64, 64, 720, 960, {}, area, 8);
    EXPECT_EQ(tall.y, 64);
    EXPECT_TRUE(tall.free);
    // A place that is never free: the 64th candidate, not ok.
    std::vector<PixelRect> wall;
    // The bands are 100 high and join without gaps down to 10000. With no bottom edge and no gap
    // each try moves down by exactly one band, so the search gives up at 64 × 100 = 6400, still
    // inside the wall.
    for (int i = 0; i < 100; ++i)
        wall.push_back({ 0, i * 100, 100000, 100 });
    auto r = ui::searchFreePlace(0, 0, 10, 10, wall, { 0, 0, std::nullopt }, 0);
    EXPECT_FALSE(r.free);
    EXPECT_EQ(r.y, 6400);
}

} // namespace
