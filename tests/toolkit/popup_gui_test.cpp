/*
 * Taps at window coordinates and reads pixels back to check how pop-ups look, who gets the input
 * and when their objects are freed. Each test puts a pop-up on a window's canvas, shows it, then
 * captures or taps through the shared driver. A modal one keeps taps from the window behind, while
 * a plain one closes on a tap outside it. The last test has a tap handler release its own pop-up,
 * and in one pass its window, while it is still running.
 */
#include "gui_fixture.h"
#include "toolkit/layouts/GridLayout.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/PopUp.h"

using namespace gui;

namespace {

// Serves as both the window's background and the pop-up's content, so the two counts tell which of
// them a tap reached.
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
    // Proves the background takes taps at this point, so a count that stays at 1 later is due to
    // the pop-up.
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
            // The 60 x 40 card centred in 200 x 120 starts at (200 - 60) / 2 = 70 and (120 - 40) /
            // 2 = 40; the right and bottom bounds are exclusive.
            bool inCard = x >= 70 && x < 130 && y >= 40 && y < 80;
            if (!inCard) {
                // ASSERT stops at the first wrong pixel; EXPECT could report up to 21600 of them.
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
    // Green is the one channel that can show dimming, as red and blue are 0 in the background
    // already.
    EXPECT_LT(c.g, bg.g) << "dimmed by the theme's shadow colour";
    // Hidden before the next capture, which expects an undimmed background.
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

// A choice in a pop-up list that closes the list and lets go of it, then
// asks a question in a modal pop-up (or closes the window), as a language
// drop-down does: the tapped button, its list and the window are freed only
// after its handler returned, and the question comes up over the window.
TEST(PopUp, AHandlerThatLetsGoOfItsPopUpRunsToItsEnd)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    for (const bool closeWindow : { false, true }) {
        SCOPED_TRACE(closeWindow ? "the window closes" : "a question comes up");
        auto owned = d.app().newWindow("test");
        owned->setContent(std::make_shared<Rectangle>(Color { 0, 0, 0, 255 }));
        owned->resize({ 240, 160 });
        owned->show();
        // The closing pass moves the owner away inside the handler, so the tap goes through a raw
        // pointer and a weak one watches the lifetime without extending it.
        Window* window = owned.get();
        std::weak_ptr<Window> watched = owned;
        std::shared_ptr<PopUp> list;
        std::shared_ptr<PopUp> question;
        bool ended = false;
        auto pick = Button::make("日语", [&] {
            list->hide();
            list.reset();
            if (closeWindow) {
                // The local owner dies at the end of this block, so the test's hold on the window
                // is gone before the handler's last statement runs.
                auto w = std::move(owned);
                w->close();
            } else {
                question = PopUp::makeModal(std::make_shared<Rectangle>(Color { 0, 0, 255, 255 }), window->canvas());
                question->content()->setMinSize({ 60, 40 });
                question->show();
            }
            ended = true;
        });
        auto cells = newGrid(2, { pick, Button::make("英语") });
        std::weak_ptr<CanvasObject> grid = cells;
        list = PopUp::make(newStack({ std::make_shared<Rectangle>(Color { 40, 40, 40, 255 }), newPadded({ cells }) }),
            window->canvas());
        list->showAtPosition({ 10, 10 });
        d.runFrames(2);
        const Position at = pick->absolutePosition() + Position { pick->size().width / 2, pick->size().height / 2 };
        // The test's own handles must go before the tap, or the grid could not expire; the tap
        // point was computed while the button was still at hand.
        pick.reset();
        cells.reset();
        d.tap(*window, at);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(grid.expired()) << "the list goes once its handler returned";
        if (closeWindow) {
            EXPECT_TRUE(watched.expired()) << "the window goes once its handler returned";
            // The handler emptied the owner in this pass, so the close below would go through a
            // null pointer.
            continue;
        }
        ASSERT_TRUE(question && question->shown());
        EXPECT_EQ(window->canvas().overlays().back(), question);
        question->hide();
        owned->close();
    }
}
