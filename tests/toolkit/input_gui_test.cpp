/*
 * Checks in a real window that pointer input reaches an object in the object's own coordinates,
 * and that named icons leave ink on the screen. The input test compares the recorded callbacks as
 * one ordered log, so an extra, missing or swapped event fails it. The icon test counts bright
 * pixels in a capture.
 */
#include "gui_fixture.h"
#include "toolkit/Text.h"

using namespace gui;

namespace {

class PointerProbe : public Rectangle,
                     public Tappable,
                     public SecondaryTappable,
                     public Hoverable,
                     public Draggable,
                     public Scrollable {
public:
    PointerProbe()
        : Rectangle(Color { 40, 40, 40, 255 })
    {
    }
    void onTapped(const PointEvent& e) override { log.push_back("tap " + pos(e.position)); }
    void onTappedSecondary(const PointEvent& e) override { log.push_back("secondary " + pos(e.position)); }
    void onMouseIn(const PointEvent&) override { log.push_back("in"); }
    void onMouseOut() override { log.push_back("out"); }
    void onDragged(const DragEvent& e) override { dragged += e.delta.x; }
    void onDragEnd() override { log.push_back("drag end"); }
    void onScrolled(const ScrollEvent& e) override { log.push_back("scroll " + pos(e.delta)); }

    // The casts drop any fraction, so positions compare as exact text in the log.
    static std::string pos(Position p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }
    std::vector<std::string> log;
    float dragged = 0;
};

} // namespace

TEST(Input, PointerEventsReachTheObjectUnderThePointer)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto probe = std::make_shared<PointerProbe>();
    probe->move({ 20, 10 });
    probe->resize({ 60, 30 });
    TestWindow tw({ 120, 60 }, { probe });
    auto& d = test::TestDriver::instance();
    d.hover(*tw.window, { 30, 20 });
    d.hover(*tw.window, { 110, 50 });
    // The second hover left the pointer outside, so this tap logs another "in" first. The probe
    // starts at 20,10, which makes window point 25,15 its local 5,5.
    d.tap(*tw.window, { 25, 15 });
    // Takes the object instead of a point and lands on its centre: half of 60x30 is 30,15.
    d.tapSecondary(probe);
    d.scroll(*tw.window, { 30, 20 }, { 0, -10 });
    d.drag(*tw.window, { 30, 20 }, { 60, 20 });
    // Positions are relative to the object; a drag is not a tap.
    const std::vector<std::string> want { "in", "out", "in", "tap 5,5", "secondary 30,15", "scroll 0,-10", "drag end" };
    EXPECT_EQ(probe->log, want);
    EXPECT_FLOAT_EQ(probe->dragged, 30);
}

TEST(Theme, IconsComeFromTheMaterialIconFont)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto icon = std::make_shared<Icon>("settings", Color { 255, 255, 255, 255 });
    icon->move({ 8, 8 });
    icon->resize({ 24, 24 });
    auto unknown = std::make_shared<Icon>("no-such-icon", Color { 255, 255, 255, 255 });
    unknown->move({ 40, 8 });
    unknown->resize({ 24, 24 });
    TestWindow tw({ 80, 40 }, { icon, unknown });
    auto img = tw.capture();
    int inkIcon = 0, inkUnknown = 0;
    // Column 36 lies in the gap between the icons, which span 8..32 and 40..64, so ink is counted
    // for the right one.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            (x < 36 ? inkIcon : inkUnknown) += img.color(x, y).r > 128;
    EXPECT_GT(inkIcon, 60);
    EXPECT_EQ(inkUnknown, 0);
}
