#include "gui_fixture.h"
#include "toolkit/widget/PopUp.h"

using namespace gui;

namespace {

class ColoredTapCounter : public Rectangle, public Tappable {
public:
    using Rectangle::Rectangle;
    void onTapped(const PointEvent&) override { ++taps; }
    int taps = 0;
};

} // namespace

TEST(PopUp, NoDimNoFrameModalShowsOnlyItsContentAndStillBlocksInput)
{
    TOOLKIT_REQUIRE_DISPLAY();
    const Color bg { 0, 120, 0, 255 };
    auto behind = std::make_shared<ColoredTapCounter>(bg);
    behind->resize({ 200, 120 });
    TestWindow tw({ 200, 120 }, { behind });
    auto& d = test::TestDriver::instance();
    d.tap(*tw.window, { 10, 10 });
    ASSERT_EQ(behind->taps, 1);

    auto card = std::make_shared<ColoredTapCounter>(Color { 0, 0, 255, 255 });
    card->setMinSize({ 60, 40 });
    auto popup = PopUp::makeModal(card, tw.window->canvas());
    popup->NoDim = true;
    popup->NoFrame = true;
    popup->show();
    d.runFrames(2);
    EXPECT_EQ(popup->elevation(), 0);

    auto img = tw.capture();
    EXPECT_EQ(img.color(100, 60), (Color { 0, 0, 255, 255 })) << "content centred";
    // Everything else is the window behind, undimmed, without panel or shadow.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            bool inCard = x >= 70 && x < 130 && y >= 40 && y < 80;
            if (!inCard) {
                ASSERT_EQ(img.color(x, y), bg) << x << "," << y;
            }
        }

    d.tap(*tw.window, { 10, 10 });
    EXPECT_EQ(behind->taps, 1) << "the window behind gets no input";
    EXPECT_TRUE(popup->shown()) << "a modal pop-up ignores taps outside";
    d.tap(*tw.window, { 100, 60 });
    EXPECT_EQ(card->taps, 1);
    popup->hide();
    d.tap(*tw.window, { 10, 10 });
    EXPECT_EQ(behind->taps, 2);
}

TEST(PopUp, DefaultModalDimsAndPlainPopUpClosesOnOutsideTap)
{
    TOOLKIT_REQUIRE_DISPLAY();
    const Color bg { 0, 120, 0, 255 };
    auto behind = std::make_shared<Rectangle>(bg);
    behind->resize({ 200, 120 });
    TestWindow tw({ 200, 120 }, { behind });
    auto& d = test::TestDriver::instance();
    auto modal = PopUp::makeModal(std::make_shared<Rectangle>(Color { 0, 0, 255, 255 }), tw.window->canvas());
    modal->content()->setMinSize({ 60, 40 });
    modal->show();
    EXPECT_EQ(modal->elevation(), 24);
    auto img = tw.capture();
    auto c = img.color(5, 5);
    EXPECT_LT(c.g, bg.g) << "dimmed by the theme's shadow colour";
    modal->hide();

    auto plain = PopUp::make(std::make_shared<Rectangle>(Color { 0, 0, 255, 255 }), tw.window->canvas());
    plain->content()->setMinSize({ 30, 20 });
    plain->showAtPosition({ 20, 20 });
    EXPECT_EQ(plain->elevation(), 8);
    img = tw.capture();
    EXPECT_EQ(img.color(30, 30), (Color { 0, 0, 255, 255 }));
    EXPECT_EQ(img.color(150, 100), bg) << "a plain pop-up does not dim";
    d.tap(*tw.window, { 150, 100 });
    EXPECT_FALSE(plain->shown());
}
