/*
 * Drives the toolkit's widgets through real windows with simulated taps, drags and keys, then
 * checks their state and what their handlers received. Each test builds its widgets, places them
 * in a WidgetWindow, which shows them and runs two frames, and sends input through the window's
 * driver. Handlers append to local vectors or counters, so the tests can tell a change that was
 * reported from one that was not. Steps within a test build on each other: focus, selection,
 * clipboard and scroll offset carry over from one to the next.
 */
#include "widget_fixture.h"

#include "internal/core/Utf8.h"

#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Slider.h"

using namespace gui;

TEST(Button, TapKeyboardDisabledAndAReplaceableHandler)
{
    TOOLKIT_REQUIRE_DISPLAY();
    int taps = 0;
    auto b = Button::makeWithIcon("开始翻译", "media-play", [&] { ++taps; });
    b->setImportance(Importance::High);
    WidgetWindow w(newVBox({ b, Spacer::make() }));
    auto& d = w.driver();
    ASSERT_TRUE(d.tapCaption(*w.window, "开始翻译"));
    EXPECT_EQ(taps, 1);
    // Wrap the handler as instrumentation does.
    std::vector<std::string> log;
    // The old handler is copied out and captured by value, so the wrapper calls it and not itself
    // once it has been installed.
    auto inner = b->tapHandler();
    b->setTapHandler([&, inner] {
        log.push_back("before");
        inner();
    });
    d.tap(b);
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(log.size(), 1u);
    d.pressKeyOn(b, { "Space" });
    d.pressKeyOn(b, { "Return" });
    // One tap by caption, one through the wrapper and two key presses make four. The wrapper is
    // still in place, so the keys go through it as well.
    EXPECT_EQ(taps, 4) << "Space and Return press a focused button";
    b->disable();
    d.tap(b);
    d.pressKeyOn(b, { "Space" });
    EXPECT_EQ(taps, 4) << "a disabled button takes no input";
    b->enable();
    b->hide();
    w.frames();
    EXPECT_FALSE(d.tapCaption(*w.window, "开始翻译")) << "a hidden button is not shown";
}

TEST(Check, TapsAndSetCheckedRunTheHandlerOnRealChanges)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<bool> seen;
    auto c = Check::make("隐藏识别窗口", [&](bool v) { seen.push_back(v); });
    WidgetWindow w(newVBox({ c }));
    auto& d = w.driver();
    d.tap(c);
    EXPECT_TRUE(c->checked());
    // The box is already checked from the tap, so this call must add nothing to the list compared
    // at the end.
    c->setChecked(true);
    d.pressKeyOn(c, { "Space" });
    EXPECT_FALSE(c->checked());
    c->disable();
    d.tap(c);
    EXPECT_FALSE(c->checked());
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));
}

TEST(RadioGroup, TapsClearUnlessRequiredAndArrowsMove)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<std::string> seen;
    auto r = RadioGroup::make({ "中文", "英语", "日语" }, [&](const std::string& v) { seen.push_back(v); });
    WidgetWindow w(newVBox({ r }));
    auto& d = w.driver();
    auto tapOption = [&](int i) {
        // Aims at the middle of option i, taking the group as three rows of equal height. With a
        // height of 90, option 1 is tapped at 45. The 3 must match the number of options above.
        Position p = r->absolutePosition() + Position { 20, r->size().height / 3 * (float(i) + 0.5f) };
        d.tap(*w.window, p);
    };
    tapOption(1);
    EXPECT_EQ(r->selected(), "英语");
    tapOption(1);
    EXPECT_EQ(r->selected(), "") << "tapping the choice again clears it";
    r->setRequired(true);
    tapOption(2);
    // The second tap on the same option neither clears it nor reports it, which is why the final
    // list holds this value once.
    tapOption(2);
    EXPECT_EQ(r->selected(), "日语") << "a required group keeps its choice";
    d.pressKeyOn(r, { "Down" });
    EXPECT_EQ(r->selected(), "中文") << "arrows wrap around";
    // A value that is not among the options is ignored: the choice stays and the handler does not
    // run.
    r->setSelected("不存在");
    EXPECT_EQ(r->selected(), "中文");
    EXPECT_EQ(seen, (std::vector<std::string> { "英语", "", "日语", "中文" }));
}

// The probe reaches controls below the fold of a scroll container as a user
// does: it scrolls just far enough, then taps what came into view.
TEST(Probe, RevealScrollsJustIntoViewAndRadioOptionsBelowTheFoldAreTapped)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<ObjectPtr> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back(Label::make("行 " + std::to_string(i)));
    int taps = 0;
    auto bottom = Button::make("最下面", [&] { ++taps; });
    auto radio = RadioGroup::make({ "甲", "乙", "丙" });
    radio->setRequired(true);
    radio->setSelected("甲");
    rows.push_back(radio);
    rows.push_back(bottom);
    auto top = rows.front();
    auto scroll = Scroll::make(newVBox(rows));
    scroll->setMinSize({ 200, 120 });
    WidgetWindow w(newVBox({ Label::make("上面"), scroll }), { 300, 200 });
    auto& d = w.driver();
    // True when both the top and the bottom edge of the object lie inside the scroll's view. The
    // half unit allows for rounding at the lower edge.
    auto inView = [&](const ObjectPtr& o) {
        float y = o->absolutePosition().y - scroll->absolutePosition().y;
        return y >= 0 && y + o->size().height <= scroll->size().height + 0.5f;
    };
    // Without content that overflows and a button that starts out of view, the checks below would
    // prove nothing.
    ASSERT_GT(scroll->maxOffset().height, 0);
    ASSERT_FALSE(inView(bottom));
    d.tap(bottom);
    EXPECT_EQ(taps, 0) << "below the fold nothing is under the pointer";

    ASSERT_TRUE(d.reveal(*w.window, bottom));
    EXPECT_TRUE(inView(bottom));
    // The button is the last row, so bringing its lower edge into view takes the whole scroll
    // range.
    EXPECT_FLOAT_EQ(scroll->offset().y, scroll->maxOffset().height) << "its bottom edge at the view's bottom";
    const float offset = scroll->offset().y;
    ASSERT_TRUE(d.tapCaption(*w.window, "最下面"));
    EXPECT_EQ(taps, 1);
    ASSERT_TRUE(d.reveal(*w.window, bottom));
    EXPECT_FLOAT_EQ(scroll->offset().y, offset) << "what is in view stays put";
    ASSERT_TRUE(d.reveal(*w.window, top));
    EXPECT_FLOAT_EQ(scroll->offset().y, 0);
    // A label that was never put in the window cannot be revealed, and the call reports that
    // instead of scrolling.
    EXPECT_FALSE(d.reveal(*w.window, Label::make("不在窗口里")));

    // The list was just scrolled back to its top, so the group is below the fold again and the
    // probe has to reveal it first.
    ASSERT_TRUE(d.tapRadioOption(*w.window, "丙"));
    EXPECT_EQ(radio->selected(), "丙");
    EXPECT_TRUE(inView(radio));
    EXPECT_FALSE(d.tapRadioOption(*w.window, "丁"));
    radio->hide();
    EXPECT_FALSE(d.tapRadioOption(*w.window, "乙")) << "a hidden group is not offered";
}

TEST(Select, PickingRunsTheHandlerQuietSetDoesNotAndTheWidthFollowsThePlaceholder)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<std::string> seen;
    auto s = Select::make({ "拉伸", "平铺" }, [&](const std::string& v) { seen.push_back(v); });
    s->setPlaceholder("等待音频设备加载");
    WidgetWindow w(newVBox({ s, Spacer::make() }));
    auto& d = w.driver();
    // The placeholder is longer than both options, and the minimum width has to make room for it.
    EXPECT_FLOAT_EQ(s->minSize().width, Select::widthForText("等待音频设备加载"));
    EXPECT_NE(d.findByCaption(*w.window, "等待音频设备加载"), nullptr) << "the placeholder shows while nothing is chosen";
    ASSERT_TRUE(d.pickOption(*s, "平铺"));
    EXPECT_EQ(s->selected(), "平铺");
    EXPECT_FALSE(s->menuOpen());
    s->setSelected("平铺");
    // One entry comes from the pick and one from setSelected, so both ways of choosing report even
    // when the value does not change.
    EXPECT_EQ(seen, (std::vector<std::string> { "平铺", "平铺" })) << "setting the same value runs the handler again";
    s->setSelectedQuietly("拉伸");
    EXPECT_EQ(s->selected(), "拉伸");
    EXPECT_EQ(seen.size(), 2u);
    // Keyboard: Space opens the menu, Down and Return pick the next option.
    d.pressKeyOn(s, { "Space" });
    ASSERT_TRUE(s->menuOpen());
    // The menu opens with the first option as the current one, so one Down lands on the second.
    d.pressKey(*w.window, { "Down" });
    d.pressKey(*w.window, { "Return" });
    EXPECT_EQ(s->selected(), "平铺");
    EXPECT_EQ(w.canvas().focused(), s) << "the focus comes back to the select";
    // This key goes to the window, not to a named widget, so it reaches the select because focus
    // came back to it.
    d.pressKey(*w.window, { "Space" });
    d.pressKey(*w.window, { "Escape" });
    EXPECT_FALSE(s->menuOpen()) << "Escape closes the menu";
    s->setOptions({ "A", "B" });
    EXPECT_EQ(s->selected(), "") << "a value that is no longer offered is cleared";
    EXPECT_FALSE(d.pickOption(*s, "平铺"));
    s->disable();
    d.tap(s);
    EXPECT_FALSE(s->menuOpen());
}

TEST(Entry, TypingEditingClipboardSubmitAndQuietSet)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<std::string> changes, submits;
    auto e = Entry::make();
    e->setPlaceholder("用户名");
    e->setChangeHandler([&](const std::string& t) { changes.push_back(t); });
    e->setSubmitHandler([&](const std::string& t) { submits.push_back(t); });
    WidgetWindow w(newVBox({ e }));
    auto& d = w.driver();
    EXPECT_EQ(d.shownTexts(*w.window), (std::vector<std::string> { "用户名" }));
    d.typeInto(*e, "会议 AI");
    EXPECT_EQ(e->text(), "会议 AI");
    EXPECT_EQ(changes.back(), "会议 AI");
    EXPECT_EQ(d.shownTexts(*w.window), (std::vector<std::string> { "会议 AI" }));
    // After typing, the caret is at the end, so two steps left with Shift select the last two
    // characters.
    d.pressKey(*w.window, { "Left", ModShift });
    d.pressKey(*w.window, { "Left", ModShift });
    EXPECT_EQ(e->selectedText(), "AI");
    d.pressKey(*w.window, { "C", ModControl });
    // End drops the selection first; otherwise the paste would replace the two selected letters
    // instead of adding to them.
    d.pressKey(*w.window, { "End" });
    d.pressKey(*w.window, { "V", ModControl });
    EXPECT_EQ(e->text(), "会议 AIAI");
    d.pressKey(*w.window, { "BackSpace" });
    d.pressKey(*w.window, { "Home" });
    d.pressKey(*w.window, { "Delete" });
    // BackSpace takes the last letter of the doubled text, then Home and Delete take the first
    // character, a whole one and not a single byte.
    EXPECT_EQ(e->text(), "议 AIA");
    d.pressKey(*w.window, { "Return" });
    EXPECT_EQ(submits, (std::vector<std::string> { "议 AIA" }));
    size_t before = changes.size();
    e->setTextQuietly("代码写入");
    // The quiet setter changes the text without running the change handler, while setText below
    // does run it.
    EXPECT_EQ(changes.size(), before);
    e->setText("代码写入2");
    EXPECT_EQ(changes.back(), "代码写入2");
    d.pressKey(*w.window, { "A", ModControl });
    d.pressKey(*w.window, { "X", ModControl });
    EXPECT_EQ(e->text(), "");
    // Cutting must both empty the entry and leave the text on the application's clipboard.
    EXPECT_EQ(d.app().clipboardText(), "代码写入2");
    e->disable();
    d.typeText(*w.window, "x");
    EXPECT_EQ(e->text(), "") << "a disabled entry takes no text";
}

TEST(Entry, PasswordMultiLineAndMouseSelection)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto pw = Entry::makePassword();
    auto notes = Entry::makeMultiLine(3);
    notes->setWrapping(TextWrap::Word);
    notes->setPlaceholder("第一行\n第二行");
    WidgetWindow w(newVBox({ pw, notes }), { 300, 200 });
    auto& d = w.driver();
    d.typeInto(*pw, "秘密pw");
    // The text has four characters but eight bytes in UTF-8, so four bullets show that characters
    // are counted.
    EXPECT_EQ(pw->displayText(), "••••") << "one bullet per character";
    d.pressKey(*w.window, { "A", ModControl });
    // A known value goes on the clipboard first, so that a copy from the password entry would be
    // noticed.
    d.app().setClipboardText("unchanged");
    d.pressKey(*w.window, { "C", ModControl });
    EXPECT_EQ(d.app().clipboardText(), "unchanged") << "a password is never copied";
    auto shown = d.shownTexts(*w.window);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "第二行"), shown.end()) << "placeholder lines show on their own rows";
    d.typeInto(*notes, "one");
    // In a multi-line entry Return inserts a line break where the single-line entry above submits.
    d.pressKey(*w.window, { "Return" });
    d.typeText(*w.window, "two");
    EXPECT_EQ(notes->text(), "one\ntwo");
    // Up moves from the second line to the first, and End puts the caret behind its last letter,
    // where the mark is then typed.
    d.pressKey(*w.window, { "Up" });
    d.pressKey(*w.window, { "End" });
    d.typeText(*w.window, "!");
    EXPECT_EQ(notes->text(), "one!\ntwo");
    w.frames();
    // Drag across the first word with the mouse.
    Position start = notes->absolutePosition() + Position { 9, 12 };
    // The drag ends far to the right of the word at the same height, so the selection stops at the
    // end of the first line.
    d.drag(*w.window, start, start + Position { 200, 0 });
    EXPECT_EQ(notes->selectedText(), "one!");
    // Long text wraps within the entry's width instead of widening it.
    float width = notes->size().width;
    // Two unbroken words of 40 letters each, to press against the width of a window 300 wide.
    notes->setText(std::string(40, 'w') + " " + std::string(40, 'x'));
    w.frames(2);
    EXPECT_FLOAT_EQ(notes->size().width, width);
}

TEST(Slider, DragTapAndKeysSnapToSteps)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<double> seen;
    auto s = Slider::make(18, 96, 1);
    s->setChangeHandler([&](double v) { seen.push_back(v); });
    WidgetWindow w(newVBox({ s }), { 400, 60 });
    auto& d = w.driver();
    // One unit inside the right edge is close enough to the end to give the maximum.
    d.tap(*w.window, s->absolutePosition() + Position { s->size().width - 1, s->size().height / 2 });
    EXPECT_EQ(s->value(), 96);
    d.pressKeyOn(s, { "Left" });
    EXPECT_EQ(s->value(), 95);
    d.pressKey(*w.window, { "Home" });
    EXPECT_EQ(s->value(), 18);
    // Home has just put the thumb at the minimum, so the drag starts from 18.
    Position at = s->absolutePosition() + Position { s->thumbX(), s->size().height / 2 };
    d.drag(*w.window, at, at + Position { (s->size().width - 16) / 2, 0 });
    // Dragging by half of the width less 16 covers half the range: 18 + (96 - 18) / 2 = 57, with
    // one step of slack.
    EXPECT_NEAR(s->value(), 57, 1);
    EXPECT_EQ(s->value(), std::round(s->value())) << "snapped to whole steps";
    s->setValue(1000);
    // A value beyond the range is clamped to the maximum.
    EXPECT_EQ(s->value(), 96);
    EXPECT_EQ(seen.front(), 96);
}

TEST(Focus, TabVisitsEnabledWidgetsInOrderAndSkipsHiddenOnes)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto a = Entry::make();
    auto b = Button::make("B");
    auto hidden = Button::make("hidden");
    hidden->hide();
    auto off = Check::make("off");
    off->disable();
    auto c = Select::make({ "x" });
    WidgetWindow w(newVBox({ a, b, hidden, off, c }));
    auto& d = w.driver();
    d.pressKey(*w.window, { "Tab" });
    // Nothing was focused before, so the first Tab goes to the first widget. From there the order
    // is a, b, c, passing over the hidden button and the disabled check.
    EXPECT_EQ(w.canvas().focused(), a);
    d.pressKey(*w.window, { "Tab" });
    EXPECT_EQ(w.canvas().focused(), b);
    d.pressKey(*w.window, { "Tab" });
    EXPECT_EQ(w.canvas().focused(), c);
    d.pressKey(*w.window, { "Tab" });
    EXPECT_EQ(w.canvas().focused(), a) << "wraps around";
    d.pressKey(*w.window, { "Tab", ModShift });
    EXPECT_EQ(w.canvas().focused(), c);
}

// A path or a peer's message may hold any bytes; a window shows text.
TEST(Label, AndButtonKeepAndShowValidTextWhateverBytesTheyAreGiven)
{
    TOOLKIT_REQUIRE_DISPLAY();
    // The first bad byte opens a two-byte UTF-8 sequence that is not continued, and the second can
    // occur nowhere in UTF-8.
    const std::string broken = "讲稿「\xC3」\xFF没有载入";
    auto label = Label::make(broken);
    auto later = Label::make("");
    // A three-byte character cut off after two bytes, this time given through setText and not at
    // construction.
    later->setText("文件 /home/\xE4\xB8/x.json");
    auto button = Button::make(broken);
    WidgetWindow w(newVBox({ label, later, button }), { 300, 200 });
    for (const std::string& t : { label->text(), later->text(), button->text() })
        EXPECT_TRUE(core::utf8::valid(t)) << core::utf8::toValid(t);
    // Each of the two bad bytes becomes one replacement character.
    EXPECT_EQ(label->text(), "讲稿「\uFFFD」\uFFFD没有载入") << "the text around the bad bytes is kept";
    for (const auto& t : w.driver().shownTexts(*w.window))
        EXPECT_TRUE(core::utf8::valid(t)) << core::utf8::toValid(t);
}

TEST(Label, WrapsToItsWidthAndCutsWithAnEllipsis)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto wrapped = Label::make("Status: a long status message that wraps within the width of the window "
                               "instead of making the window wider.");
    wrapped->setWrapping(TextWrap::Word);
    auto cut = Label::make("背景图窗口图片：/a/very/long/path/to/some/background-image.png");
    cut->setTruncation(TextTruncation::Ellipsis);
    auto low = Label::make("low");
    low->setImportance(Importance::Low);
    // At 200 wide the window is narrower than either long text, so one has to wrap and the other
    // has to be cut.
    WidgetWindow w(newVBox({ wrapped, cut, low }), { 200, 200 });
    auto lines = wrapped->shownLines();
    EXPECT_GT(lines.size(), 2u);
    EXPECT_LE(wrapped->minSize().width, 200);
    EXPECT_GE(wrapped->size().height, wrapped->minSize().height);
    EXPECT_FLOAT_EQ(w.window->canvas().size().width, 200) << "the wrapped text did not widen the window";
    ASSERT_EQ(cut->shownLines().size(), 1u);
    EXPECT_TRUE(cut->shownLines()[0].ends_with("…"));
    // Sizes are in bytes and the ellipsis itself takes three, so the cut must remove more than the
    // mark adds.
    EXPECT_LT(cut->shownLines()[0].size(), cut->text().size());
}
