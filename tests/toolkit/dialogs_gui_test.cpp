/*
 * Shows message, confirm, custom, file and colour dialogs in a real window, drives them with taps
 * and keys through the test driver, and compares what their callbacks recorded. The tests share a
 * pattern: build a window, show a dialog, run a frame so that it is laid out, send input, then
 * look at the answers. Several also log the close hook, because it has to run before the answer
 * callback. Without a display they cannot run, hence the check that opens each test.
 */
#include "widget_fixture.h"

#include <filesystem>
#include <fstream>

#include "toolkit/Shapes.h"
#include "toolkit/dialogs/ColorPicker.h"
#include "toolkit/dialogs/Dialogs.h"
#include "toolkit/dialogs/FileDialog.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"

using namespace gui;
namespace fs = std::filesystem;

namespace {

// Stands in for the content below a dialog or overlay: a count still at zero proves that the input
// was held back.
class TapCounter : public Rectangle, public Tappable {
public:
    TapCounter()
        : Rectangle(Color { 30, 30, 30, 255 })
    {
    }
    void onTapped(const PointEvent&) override { ++taps; }
    int taps = 0;
};

// A folder tree that lives as long as the test's variable. The process id in its name keeps test
// processes running at the same time out of each other's files.
struct TempTree {
    fs::path root = fs::temp_directory_path() / ("toolkit-files-" + std::to_string(getpid()));
    TempTree()
    {
        // Clears what an earlier process with the same id may have left, since stray files would
        // show up in the listings.
        fs::remove_all(root);
        fs::create_directories(root / "sub");
        fs::create_directories(root / ".hidden");
        for (auto name : { "b.png", "A.jpg", "notes.txt", "sub/c.PNG" })
            std::ofstream(root / name) << "x";
    }
    ~TempTree() { fs::remove_all(root); }
};

} // namespace

TEST(Dialogs, InformationAndConfirmAnswerTapsReturnAndEscape)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto behind = std::make_shared<TapCounter>();
    WidgetWindow w(newStack({ behind }), { 480, 320 });
    auto& d = w.driver();

    auto info = showInformation("提示", "翻译已停止", *w.window, "知道了");
    d.runFrames(1);
    EXPECT_TRUE(info->shown());
    d.tap(*w.window, { 5, 5 });
    EXPECT_EQ(behind->taps, 0) << "a dialog blocks the window behind it";
    d.pressKey(*w.window, { "Return" });
    EXPECT_FALSE(info->shown()) << "Return answers with the only button";

    std::vector<std::string> answers;
    // Builds a fresh confirm dialog without showing it, so the caller can still attach a close
    // hook first.
    auto ask = [&] {
        return newConfirm("必须更新", "去下载页？", [&](bool ok) { answers.push_back(ok ? "yes" : "no"); }, *w.window,
            "去下载页手动更新", "退出");
    };
    auto q = ask();
    q->setOnClosed([&] { answers.push_back("closed"); });
    q->show();
    d.runFrames(1);
    EXPECT_NE(d.findByCaption(*w.window, "去下载页手动更新"), nullptr);
    // Escape counts as a refusal: the callback gets false, the same as from the dismiss button.
    d.pressKey(*w.window, { "Escape" });
    ask()->show();
    d.runFrames(1);
    d.pressKey(*w.window, { "Return" });
    ask()->show();
    d.runFrames(1);
    ASSERT_TRUE(d.tapCaption(*w.window, "退出"));
    // The first dialog adds "closed" and "no". The other two have no close hook and add just "yes"
    // for Return and "no" for the tapped button.
    EXPECT_EQ(answers, (std::vector<std::string> { "closed", "no", "yes", "no" }))
        << "close hooks run before the callback";
}

TEST(Dialogs, CustomWithoutButtonsIgnoresEscapeAndAnEntryTakesTheKeyboard)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto content = Label::make("正在更新，请稍候");
    WidgetWindow w(newStack({ std::make_shared<TapCounter>() }), { 480, 320 });
    auto& d = w.driver();
    auto busy = newCustomWithoutButtons("必须更新", content, *w.window);
    busy->show();
    d.pressKey(*w.window, { "Escape" });
    d.pressKey(*w.window, { "Return" });
    d.tap(*w.window, { 2, 2 });
    EXPECT_TRUE(busy->shown()) << "nothing but code closes it";
    busy->hide();

    auto name = Entry::make();
    bool answered = false, ok = false;
    auto form = newCustomConfirm("修改这一段", "保存", "取消", name, [&](bool r) { answered = true; ok = r; }, *w.window);
    // Asks for more than the window's 480 units of width and for no height; the form must stay
    // usable all the same.
    form->resize({ 780, 0 });
    form->show();
    d.runFrames(1);
    // Nothing has tapped the entry: showing the form is enough to give it the keyboard.
    EXPECT_EQ(w.canvas().focused(), name);
    d.typeText(*w.window, "新内容");
    d.pressKey(*w.window, { "Return" });
    EXPECT_TRUE(answered && ok) << "an entry without a submit handler leaves Return to the dialog";
    EXPECT_EQ(name->text(), "新内容");
}

// A dialog still shown when its window closes goes with it: it keeps itself
// alive only while shown, and what its buttons hold (here a bulky capture)
// must not outlive the window.
TEST(Dialogs, AShownDialogClosesWithItsWindowWithoutAnAnswer)
{
    TOOLKIT_REQUIRE_DISPLAY();
    std::vector<std::string> events;
    auto held = std::make_shared<std::string>(1 << 20, 'x');
    std::weak_ptr<Dialog> left;
    // Weak pointers watch the dialog and the captured string without keeping either alive.
    std::weak_ptr<std::string> captured = held;
    {
        WidgetWindow w(newStack({ std::make_shared<TapCounter>() }), { 480, 320 });
        auto q = newConfirm("修改", "保存吗？", [&events, held](bool) { events.push_back("answered"); }, *w.window);
        // From here the string lives through the callback alone, so it expires once the dialog
        // lets the callback go.
        held.reset();
        q->setOnClosed([&] { events.push_back("closed"); });
        q->show();
        left = q;
        // Drops the test's own reference; while it existed, the dialog would stay alive whatever
        // the window did.
        q.reset();
        w.frames(1);
        ASSERT_FALSE(left.expired()) << "shown: it holds itself";
        w.window->close();
    }
    EXPECT_TRUE(left.expired());
    EXPECT_TRUE(captured.expired());
    // Closing the window runs the close hook but is no answer, so the confirm callback stays
    // silent.
    EXPECT_EQ(events, std::vector<std::string> { "closed" });
}

TEST(Dialogs, OverlayTakesAllInput)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto behind = std::make_shared<TapCounter>();
    behind->setMinSize({ 100, 50 });
    auto field = Entry::make();
    WidgetWindow w(newVBox({ field, behind }), { 300, 200 });
    auto& d = w.driver();
    // Focus goes to the field before the overlay comes up, so the text typed later would land
    // there if the overlay let keys through.
    d.tap(field);
    ASSERT_EQ(w.canvas().focused(), field);
    auto gate = newStack({ std::make_shared<Rectangle>(Color { 0, 0, 0, 200 }) });
    w.canvas().addOverlay(gate);
    d.runFrames(1);
    EXPECT_EQ(gate->size(), w.canvas().size()) << "the overlay covers the canvas";
    d.typeText(*w.window, "x");
    d.tap(behind);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(behind->taps, 0);
    w.canvas().removeOverlay(gate);
    // The same tap counts once the overlay is gone, which shows that the overlay caused the miss
    // before.
    d.tap(behind);
    EXPECT_EQ(behind->taps, 1);
}

TEST(FileDialog, ListsFoldersThenFilteredFilesAndAnswersWithTheChoice)
{
    TOOLKIT_REQUIRE_DISPLAY();
    TempTree tree;
    WidgetWindow w(newStack({ std::make_shared<TapCounter>() }), { 800, 600 });
    auto& d = w.driver();
    std::vector<std::string> got;
    // Keeps the three outcomes apart: a failed result, a result without a path (cancelled), and a
    // path, stored relative to the tree so that the expected text does not depend on the temporary
    // folder.
    auto fd = FileDialog::newFileOpen(
        [&](core::Result<std::optional<fs::path>> r) {
            got.push_back(!r ? "error" : !*r ? "cancelled" : (*r)->lexically_relative(tree.root).string());
        },
        *w.window);
    // Extensions match whatever their case: ".PNG" has to let b.png through here and c.PNG in the
    // subfolder, while notes.txt matches neither entry.
    fd->setFilter({ ".PNG", ".jpg" });
    fd->setLocation(tree.root);
    fd->show();
    d.runFrames(2);
    std::vector<std::string> names;
    for (auto& e : fd->entries())
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string> { "sub", "A.jpg", "b.png" })) << "hidden and filtered entries are left out";
    EXPECT_TRUE(fd->dialog()->confirmButton()->disabled()) << "nothing chosen yet";
    // Entry 0 is "sub". Activating a folder goes into it and gives no answer yet.
    fd->activate(0);
    d.runFrames(1);
    EXPECT_EQ(fd->folder(), tree.root / "sub");
    ASSERT_EQ(fd->entries().size(), 1u);
    // Tap the file's row in the list.
    ASSERT_TRUE(d.tapCaption(*w.window, "c.PNG"));
    EXPECT_EQ(fd->selectedFile(), tree.root / "sub" / "c.PNG");
    d.pressKey(*w.window, { "Return" });
    EXPECT_EQ(got, (std::vector<std::string> { "sub/c.PNG" }));

    // The same dialog can be shown again after it has answered. Escape then reports an empty path,
    // not an error.
    fd->show();
    d.runFrames(1);
    d.pressKey(*w.window, { "Escape" });
    EXPECT_EQ(got.back(), "cancelled");

    auto folders = FileDialog::newFolderOpen(
        [&](core::Result<std::optional<fs::path>> r) { got.push_back(r && *r ? (*r)->filename().string() : "?"); },
        *w.window);
    folders->setLocation(tree.root);
    folders->show();
    d.runFrames(1);
    EXPECT_EQ(folders->entries().size(), 1u) << "a folder picker lists folders only";
    folders->activate(0);
    ASSERT_TRUE(d.tapCaption(*w.window, "Choose"));
    EXPECT_EQ(got.back(), "sub");
}

TEST(ColorPicker, SimpleTapAndAdvancedHexEntry)
{
    TOOLKIT_REQUIRE_DISPLAY();
    WidgetWindow w(newStack({ std::make_shared<TapCounter>() }), { 600, 560 });
    auto& d = w.driver();
    std::vector<Color> picked;
    std::vector<std::string> order;
    auto p = ColorPicker::make("文字颜色", "选择颜色", [&](Color c) { picked.push_back(c); order.push_back("callback"); },
        *w.window);
    p->dialog()->setOnClosed([&] { order.push_back("closed"); });
    p->show();
    d.runFrames(2);
    // The first basic colour's swatch sits at the top-left of the grid.
    auto swatch = d.find<Rectangle>(*w.window, [](Rectangle& r) {
        // Other rectangles in the window may share this colour; the cast keeps just those that
        // react to taps.
        return r.fillColor == ColorPicker::basicColors()[0] && dynamic_cast<Tappable*>(&r);
    });
    ASSERT_NE(swatch, nullptr);
    d.tap(swatch);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], ColorPicker::basicColors()[0]);
    EXPECT_EQ(order, (std::vector<std::string> { "closed", "callback" }));

    auto adv = ColorPicker::make("阴影颜色", "", [&](Color c) { picked.push_back(c); }, *w.window);
    adv->setAdvanced(true);
    adv->setColor({ 0, 0, 0, 180 });
    adv->show();
    d.runFrames(2);
    auto hex = d.find<Entry>(*w.window);
    ASSERT_NE(hex, nullptr);
    // The alpha of 180 is B4 in hexadecimal (11 * 16 + 4) and comes last.
    EXPECT_EQ(hex->text(), "#000000B4");
    // Selects the old text, so that typing replaces it instead of adding to it.
    d.pressKeyOn(hex, { "A", ModControl });
    d.typeText(*w.window, "#FF800080");
    d.pressKey(*w.window, { "Return" });
    ASSERT_EQ(picked.size(), 2u);
    // FF, 80, 00 and 80 read as 255, 128, 0 and 128.
    EXPECT_EQ(picked[1], (Color { 255, 128, 0, 128 }));
    // Outer spaces and a missing "#" are accepted, and six digits mean an opaque colour: 0c is 12,
    // alpha becomes 255.
    EXPECT_EQ(ColorPicker::fromHex(" 0c0c0c "), (Color { 12, 12, 12, 255 }));
    EXPECT_EQ(ColorPicker::fromHex("#12345G"), std::nullopt);
}
