/*
 * Drives popup cards and the window toggle through real windows, so it needs a display. CardWindow
 * puts a tap-counting rectangle behind the card, and the tests show a popup, run frames so that
 * layout settles, then read geometry or send taps. A tap that leaks through the card shows up in
 * the counter. The last test gives ToggleWindowManager real toolkit windows in place of recorded
 * ones.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "internal/ui/look/PopupCard.h"
#include "internal/ui/look/ToggleWindowManager.h"
#include "toolkit/Layouts.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Label.h"

using namespace ui;
using namespace toolkit;

namespace {

class TapCounter : public Rectangle, public Tappable {
public:
    TapCounter()
        : Rectangle(Color { 40, 40, 40, 255 })
    {
    }
    void onTapped(const PointEvent&) override { ++taps; }
    int taps = 0;
};

// A shown window whose whole area is the tap counter. Padding is off, so window coordinates and
// content coordinates agree and a tap near the edge would land on the counter. The frames run in
// the constructor, so a test starts from a laid-out window, and the destructor closes it even when
// an ASSERT leaves the test early.
struct CardWindow {
    std::shared_ptr<TapCounter> behind = std::make_shared<TapCounter>();
    std::shared_ptr<Window> window;
    explicit CardWindow(Size size)
    {
        auto& d = test::TestDriver::instance();
        window = d.app().newWindow("cards");
        window->setPadded(false);
        window->setContent(newStack({ behind }));
        window->resize(size);
        window->show();
        d.runFrames(2);
    }
    ~CardWindow() { window->close(); }
};

// A plain rectangle that gives a card content of a known minimum size.
ObjectPtr block(float w, float h)
{
    auto r = std::make_shared<Rectangle>(Color { 90, 90, 90, 255 });
    r->setMinSize({ w, h });
    return r;
}

} // namespace

TEST(PopupCard, LightPopupIsCentredSwallowsCardTapsAndClosesOnTapsBeyond)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    CardWindow w({ 600, 400 });
    auto p = showLightPopup(*w.window, block(100, 50), 200);
    d.runFrames(2);
    ASSERT_TRUE(p->shown());
    EXPECT_TRUE(p->NoFrame);
    EXPECT_FALSE(p->modal());
    auto& card = p->content();
    // The card adds 28 to the content width: 200 + 28 = 228 here, and 360 + 28 = 388 for the wider
    // cards below.
    EXPECT_FLOAT_EQ(card->size().width, 228);
    // The height is read from the card, so the centring check does not depend on how much the card
    // adds above and below its content.
    float h = card->minSize().height;
    EXPECT_EQ(card->position(), (Position { (600 - 228) / 2.f, (400 - h) / 2 }));
    // The card's background (its padding area) swallows the tap.
    Position bodyCorner = card->absolutePosition() + Position { 16, 16 };
    d.tap(*w.window, bodyCorner);
    EXPECT_TRUE(p->shown());
    EXPECT_EQ(w.behind->taps, 0);
    // The shadow below the card's body is beyond the card: it closes.
    d.tap(*w.window, card->absolutePosition() + Position { 114, h - 2 });
    EXPECT_FALSE(p->shown());
    EXPECT_EQ(w.behind->taps, 0) << "the closing tap does not reach the window";
}

TEST(PopupCard, SmallCanvasNoWidthAndModalCards)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    CardWindow w({ 120, 80 });
    auto p = showLightPopup(*w.window, block(200, 150), 0);
    d.runFrames(2);
    // Content 200 wide in a window 120 wide would centre at x = -40 or less, so the position has
    // to be clamped to zero.
    EXPECT_EQ(p->content()->position(), (Position { 0, 0 })) << "never at a negative position";
    EXPECT_EQ(p->content()->size(), p->content()->minSize()) << "contentWidth 0: the card's own minimum";
    p->hide();

    CardWindow big({ 500, 400 });
    // The button is needed before the popup that it closes exists, so its callback reads the popup
    // from a holder that is filled after showModalCard returns. The pointer is weak because the
    // popup owns the button through its content, and a strong one would form a cycle that keeps
    // both alive.
    auto holder = std::make_shared<std::weak_ptr<PopUp>>();
    auto close = newDismissButton("取消", [holder] {
        if (auto p = holder->lock())
            p->hide();
    });
    auto m = showModalCard(*big.window, newVBox({ block(100, 40), close }), 360);
    *holder = m;
    d.runFrames(2);
    EXPECT_TRUE(m->modal() && m->NoDim && m->NoFrame);
    EXPECT_FLOAT_EQ(m->content()->size().width, 388);
    Position before = m->content()->position();
    recenterLightPopup(*big.window, m, 100);
    EXPECT_EQ(m->content()->position(), before) << "a modal card is left alone";
    // A card 388 wide in a window 500 wide leaves free space at the sides, so the first tap falls
    // beyond the card and the second, 20 units in from its corner, on it.
    d.tap(*big.window, { 3, 3 });
    d.tap(*big.window, m->content()->absolutePosition() + Position { 20, 20 });
    EXPECT_TRUE(m->shown()) << "taps on the card or beyond do not close a modal card";
    EXPECT_EQ(big.behind->taps, 0);
    ASSERT_TRUE(d.tapCaption(*big.window, "取消"));
    EXPECT_FALSE(m->shown());
    // Without dimming, frame or shadow the window around the card is
    // painted exactly as before.
    auto img = d.capture(*big.window);
    EXPECT_EQ(img.color(2, 2), (Color { 40, 40, 40, 255 }));
}

TEST(PopupCard, InformationWrapsWithinItsWidthAndRefitsAfterGrowth)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    CardWindow w({ 700, 500 });
    std::string longText;
    // Twelve copies of a 54-character sentence make 648 characters, enough to wrap into more than
    // three lines at width 360.
    for (int i = 0; i < 12; ++i)
        longText += "The notice text is long enough to need several lines. ";
    auto p = showLightInformation(*w.window, "Translation stopped", longText);
    d.runFrames(3);
    auto card = p->content();
    EXPECT_FLOAT_EQ(card->size().width, 388) << "360 wide content";
    auto msg = d.findByCaption<Label>(*w.window, longText);
    ASSERT_NE(msg, nullptr);
    EXPECT_GT(msg->shownLines().size(), 3u);
    EXPECT_GE(card->size().height, card->minSize().height) << "the card grew with the wrapped lines";
    EXPECT_LE(card->position().x + card->size().width, 700);
    // The caption is Chinese for "Got it". This card has to close before the next popup is shown
    // in the same window.
    ASSERT_TRUE(d.tapCaption(*w.window, "知道了"));
    EXPECT_FALSE(p->shown());

    auto status = Label::make("");
    auto box = newVBox({ block(200, 30), status });
    auto light = showLightPopup(*w.window, box, 0);
    d.runFrames(2);
    // Measured while the status label is still empty; the text set next has three lines.
    float before = light->content()->size().height;
    status->setText("状态：已连接\n第二行\n第三行");
    auto content = light->content();
    // The height is refitted first, because centring depends on it: the expected y is (500 - new
    // height) / 2.
    refitPopupHeight(light);
    recenterLightPopup(*w.window, light, 0);
    d.runFrames(2);
    EXPECT_GT(content->size().height, before);
    EXPECT_FLOAT_EQ(content->size().height, content->minSize().height);
    EXPECT_FLOAT_EQ(content->position().y, (500 - content->minSize().height) / 2);
    // A null popup is accepted, so a caller need not check whether one is open.
    refitPopupHeight(nullptr);
}

// A message too long for the window (a list of many damaged files) scrolls
// inside the card: the card stays within the window, its button can be
// tapped, and the last line comes into view by scrolling.
TEST(PopupCard, InformationTallerThanTheWindowScrollsWithItsButtonInReach)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    CardWindow w({ 600, 300 });
    std::string list = "first line";
    for (int i = 0; i < 30; ++i)
        list += "\n/home/user/.simulTalk/file" + std::to_string(i) + ".json: invalid";
    list += "\nlast line";
    // Compares whole entries, so a match on "first line" means that shown texts are reported line
    // by line. Lines scrolled out of view are not among them, which is what the checks before and
    // after scrolling rely on.
    auto has = [&](const std::string& text) {
        auto shown = d.shownTexts(*w.window);
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    };
    auto p = showLightInformation(*w.window, "Files", list);
    d.runFrames(3);
    auto card = p->content();
    EXPECT_GE(card->position().y, 0);
    EXPECT_LE(card->position().y + card->size().height, 300);
    auto ok = d.findByCaption(*w.window, "知道了");
    ASSERT_NE(ok, nullptr);
    EXPECT_LE(ok->absolutePosition().y + ok->size().height, 300) << "the button is within the window";
    EXPECT_TRUE(has("first line"));
    EXPECT_FALSE(has("last line"));
    // A negative y scrolls down, and 2000 is enough to bring the last of the 32 lines into view in
    // one turn.
    d.scroll(*w.window, card->absolutePosition() + Position { card->size().width / 2, card->size().height / 2 }, { 0, -2000 });
    d.runFrames(2);
    EXPECT_TRUE(has("last line"));
    ASSERT_TRUE(d.tapCaption(*w.window, "知道了"));
    EXPECT_FALSE(p->shown());
}

TEST(ToggleWindowManager, RealWindowsOpenCloseByTheirOwnButtonAndReopen)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = test::TestDriver::instance();
    auto main = d.app().newWindow("沐澜声 - 主控制台");
    main->resize({ 400, 300 });
    main->show();
    ToggleWindowManager mgr(main);
    int made = 0;
    std::shared_ptr<Window> last;
    // Counts the windows made and keeps the newest, since the manager gives up its window when it
    // closes.
    auto create = [&] {
        ++made;
        last = d.app().newWindow("ASR识别配置");
        last->setContent(Label::make("settings"));
        last->resize({ 200, 100 });
        return last;
    };
    mgr.Toggle(create);
    d.runFrames(1);
    // Kept apart because the next create overwrites last.
    auto first = last;
    EXPECT_TRUE(first->visible());
    first->requestClose(); // the title-bar button
    EXPECT_TRUE(first->closed());
    EXPECT_FALSE(mgr.shown());
    mgr.Toggle(create);
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(last->visible());
    // With a window open, Toggle closes it.
    mgr.Toggle(create);
    EXPECT_TRUE(last->closed());
    main->close();
}
