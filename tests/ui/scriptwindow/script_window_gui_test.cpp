/*
 * Drives the script window as a user would, by captions, keys and list selection, and checks both
 * what is drawn and what the manager holds. Fakes stand in for the native dialogs, the clock and
 * the model service, and display calls are recorded. A tap often only queues work: background
 * tasks run on the fake clock and post UI tasks, and pump() carries both through before results
 * are checked. Tests that care about an in-between state step through the queue by hand instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "internal/core/Strings.h"
#include "internal/platform/FakeWindowControl.h"
#include "internal/speechscript/TemplateDocx.h"
#include "internal/ui/scriptwindow/ScriptWindow.h"
#include "internal/windowctl/WindowCtl.h"
#include "tests/ui/script/ScriptManagerFixture.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"
#include "toolkit/dialogs/FileDialog.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Dialog.h"
#include "toolkit/widget/Entry.h"

using namespace toolkit;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The window over a real manager (recording display hooks, the chat fake as
// its model service), the fake native window control, and the UI thread
// played by the test: posted tasks run in pump().
class ScriptWindowTest : public scripttest::ManagerTest {
protected:
    // With false, background work waits until the test runs the clock, so its order is fixed.
    // ScriptWindowHeldTest passes true to get real worker threads.
    explicit ScriptWindowTest(bool workers = false)
        : ManagerTest(workers)
    {
    }
    // Reads withoutHideHooks, so a test that wants it must set the flag and then run the set-up
    // again. The display check comes first because nothing below it is of use without a display.
    void SetUp() override
    {
        if (!toolkit::test::haveDisplay())
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";
        (void)toolkit::test::TestDriver::instance();
        // Gives the manager and the window the fixture's home and config folders instead of those
        // of the process running the tests.
        env = core::Environment { { "HOME", home().string() }, { "XDG_CONFIG_HOME", (home() / ".config").string() } };
        m = ui::SpeechScriptManager::create(ui::SpeechScriptServices { .clock = &clock, .runner = &runner, .http = &http,
            .regions = &regions, .environment = env });
        auto h = hooks();
        h.hideSpeaker = [this] { return hidden; };
        h.setHideSpeaker = [this](bool on) { hidden = on; };
        // Returns the number of pushes so far as the id, so the first push gets 1 and no id is 0.
        h.pushUnit = [this](const std::string& source, const std::map<std::string, std::string>&) {
            pushed.push_back(source);
            return static_cast<std::uint64_t>(pushed.size());
        };
        // refresh is empty before a window registers its callback and again after it closes, while
        // the manager can report changes at either time.
        h.onChange = [this] {
            if (refresh)
                refresh();
        };
        h.applyLanguages = [](const std::string&, const Strings&) { };
        // Both hooks go together, before h is moved into the manager. Without them the window has
        // no toggle for hiding the source text.
        if (withoutHideHooks) {
            h.hideSpeaker = nullptr;
            h.setHideSpeaker = nullptr;
        }
        setHooks(std::move(h));
        setTargets({ "英语", "泰语" });
        // Keeps the model service out of the ordinary tests. The held test switches it on for
        // itself.
        withEndpoint = false;
    }
    // The window closes while its view still exists, and both go before the base fixture is torn
    // down. view is null when the test was skipped or has already dropped it.
    void TearDown() override
    {
        if (auto w = view ? view->window() : nullptr)
            w->close();
        view.reset();
        ManagerTest::TearDown();
    }
    static toolkit::test::TestDriver& d() { return toolkit::test::TestDriver::instance(); }

    // Can be called again within one test once the earlier view has been dropped. The last
    // argument receives the window's refresh callback on creation and an empty one on close, so
    // registrations is 1 after opening and 2 after closing. The frames lay the widgets out before
    // a test looks for them.
    void open()
    {
        ui::ScriptWindowParts parts { .runner = &runner, .needsAzure = [](std::string_view) { return false; }, .ctl = &ctl,
            .environment = env };
        view = ui::createSpeechScriptWindow(d().app(), m, parts, [this](std::function<void()> r) {
            refresh = std::move(r);
            ++registrations;
        });
        view->window()->show();
        d().runFrames(3);
    }
    Window& win() { return *view->window(); }

    // Background tasks, then the UI tasks they posted, until nothing is left.
    void pump()
    {
        // The limit ends the loop even if tasks keep posting new ones. UI tasks posted by fn()
        // wait for the next round, after the background work they may have started.
        for (int round = 0; round < 20; ++round) {
            clock.runUntilIdle();
            auto now = takePosted();
            if (now.empty())
                break;
            for (auto& [name, fn] : now) {
                sources.push_back(name);
                fn();
            }
        }
        d().runFrames(2);
    }
    // Draws frames but runs no queued tasks. Callers need pump() when the button starts background
    // work, and must check the result to know that the button was there.
    bool tap(std::string_view caption)
    {
        bool ok = d().tapCaption(win(), caption);
        d().runFrames(2);
        return ok;
    }
    // The separator lets a test check that a text ends where expected, as the import test does
    // with its trailing bar.
    std::string texts() { return core::join(d().shownTexts(win()), "|"); }
    // Collects the labels of the rows now on screen, in list order. Using the result by row number
    // relies on one label per row and on the list not being scrolled.
    std::vector<std::string> rowTexts()
    {
        std::vector<std::string> out;
        for (const auto& [i, o] : view->list()->visibleItems()) {
            // A std::function rather than a plain lambda, because it has to call itself for the
            // children.
            std::function<void(const ObjectPtr&)> walk = [&](const ObjectPtr& x) {
                if (auto l = std::dynamic_pointer_cast<Label>(x))
                    out.push_back(l->text());
                for (const auto& c : x->children())
                    walk(c);
            };
            walk(o);
        }
        return out;
    }
    // Goes straight to the manager, past the file dialog and the import card, and finishes the
    // work that loading starts.
    void load(speechscript::Script s, Strings spoken = { "中文" })
    {
        m->loadScript(std::move(s), spoken);
        pump();
    }
    fs::path docx(const std::string& name, const speechscript::Script& s)
    {
        const fs::path p = dir.path(name);
        auto ok = speechscript::WriteTemplateDocx(&s, p);
        // The error is read only when the check fails, so a successful result is never asked for
        // one.
        EXPECT_TRUE(ok) << ok.error().message();
        return p;
    }

    // Declared before ctl because ctl is initialised from it, and members are built in declaration
    // order.
    platform::FakeWindowControl native;
    windowctl::WindowCtl ctl { native };
    std::shared_ptr<ui::SpeechScriptWindow> view;
    std::function<void()> refresh;
    int registrations = 0;
    bool hidden = false;
    bool withoutHideHooks = false;
    Strings pushed;
    Strings sources;
};

// The path is only a name for most tests. Those that use the script's folder, for the file dialog
// or an export, pass a path inside the temporary directory.
speechscript::Script threeUnits(std::string path = "/data/稿子.docx")
{
    return scriptwindowtest::scriptOf({ "中文", "英语" },
        { { "大家好", "Hello everyone" }, { "欢迎各位", "Welcome all" }, { "谢谢", "Thank you" } }, std::move(path));
}

TEST_F(ScriptWindowTest, WithoutAScriptEveryActionAnswersAndChangesNothing)
{
    open();
    EXPECT_EQ(win().title(), "讲稿模式");
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(view->toggleCells(), 5);
    EXPECT_TRUE(texts().find("还没有导入讲稿。") != std::string::npos);
    EXPECT_EQ(view->list()->length(), 0);
    EXPECT_EQ(view->detail()->text(), "");
    EXPECT_FALSE(view->progressBar()->visible());
    const std::pair<const char*, const char*> answers[] = {
        { "AI 整理稿子", "先导入讲稿。" },
        { "导出为模板", "先导入讲稿。" },
        { "语言设置", "先导入讲稿。" },
        { "清空讲稿", "现在没有讲稿。" },
        { "显示这一段", "先在列表里点选一段。" },
        { "从这一段开始跟踪", "先在列表里点选一段。" },
        { "修改这一段", "先在列表里点选一段。" },
    };
    // None of these taps changes anything, so the rows can run one after another in the same
    // window. Each answer is checked in the view and again among the drawn texts.
    for (const auto& [button, answer] : answers) {
        ASSERT_TRUE(tap(button)) << button;
        EXPECT_EQ(view->message(), answer) << button;
        EXPECT_NE(texts().find(answer), std::string::npos) << "the message line shows it";
    }
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(m->script());
}

TEST_F(ScriptWindowTest, TogglesShowTheirStateAndFourCellsWithoutTheHideHooks)
{
    load(threeUnits());
    open();
    // A loaded script switches script mode on.
    for (const char* caption : { "讲稿模式：开", "只显示稿内内容：关", "隐藏原文窗口：关" })
        EXPECT_TRUE(d().findByCaption(win(), caption)) << caption;
    // The caption carries the state, so after each tap the button has to be looked up by its new
    // caption.
    ASSERT_TRUE(tap("讲稿模式：开"));
    pump();
    EXPECT_FALSE(m->enabled());
    auto off = d().findByCaption<Button>(win(), "讲稿模式：关");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->importance(), Importance::Medium);
    ASSERT_TRUE(tap("讲稿模式：关"));
    pump();
    EXPECT_TRUE(m->enabled());
    // off was fetched while the caption read 关. Seeing High importance through the same pointer
    // shows that the button is updated in place and not rebuilt.
    EXPECT_EQ(off->importance(), Importance::High);
    ASSERT_TRUE(tap("只显示稿内内容：关"));
    pump();
    EXPECT_TRUE(m->strict());
    // This switch goes through the setHideSpeaker hook, so hidden is already set when the tap
    // returns and no pump is needed.
    ASSERT_TRUE(tap("隐藏原文窗口：关"));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(d().findByCaption(win(), "隐藏原文窗口：开"));

    // The hooks are fixed in SetUp, so the fixture is torn down and set up again by hand with the
    // flag changed. The framework's own TearDown later cleans up this second set-up.
    TearDown();
    withoutHideHooks = true;
    SetUp();
    open();
    EXPECT_EQ(view->toggleCells(), 4);
    EXPECT_FALSE(d().findByCaption(win(), "隐藏原文窗口：关"));
}

TEST_F(ScriptWindowTest, ImportThroughTheCardFillsTheListMarksAndScriptLine)
{
    const auto path = docx("年会.docx", threeUnits());
    // Has to be in place before the tap, since the queued dialog task takes its answer from here.
    native.setOpenFileAnswer(std::optional<std::string>(path.string()));
    open();
    ASSERT_TRUE(tap("导入讲稿"));
    // The native dialog runs as a background task, the file is read in
    // another; the message says so until the card is up.
    clock.runUntilIdle();
    {
        auto now = takePosted();
        // Steps through one posted task by hand. A pump() would go on to the card, and the reading
        // message checked below would already be cleared.
        ASSERT_EQ(now.size(), 1U);
        EXPECT_EQ(now[0].first, "speech_script_window");
        now[0].second();
    }
    EXPECT_EQ(view->message(), "正在读取「年会.docx」…");
    pump();
    EXPECT_EQ(view->message(), "");
    ASSERT_TRUE(view->importCard());
    ASSERT_TRUE(view->importCard()->popup()->shown());
    EXPECT_TRUE(d().capturePng(win(), "script_window_import_card.png"));
    ASSERT_TRUE(tap("确定导入"));
    pump();
    ASSERT_TRUE(m->script());
    EXPECT_EQ(m->script()->Units.size(), 3U);
    EXPECT_TRUE(view->message().starts_with("已导入。先在下面列表里核对各语言是不是一一对应")) << view->message();
    EXPECT_NE(texts().find("讲稿：年会.docx|语言：中文 / 英语　共 3 段（1 节）　讲者会说：中文|"), std::string::npos) << texts();
    const auto& s = *m->script();
    // Nothing has been shown yet, so the first row has the ▶ and the others have a full-width
    // space in its place.
    EXPECT_EQ(rowTexts(),
        (Strings { "▶ " + s.Label(0) + "  大家好", "\u3000 " + s.Label(1) + "  欢迎各位", "\u3000 " + s.Label(2) + "  谢谢" }));
    EXPECT_TRUE(view->detail()->text().starts_with("接下来：" + s.Label(0))) << view->detail()->text();
    EXPECT_TRUE(d().capturePng(win(), "script_window.png"));
    const auto calls = native.calls();
    EXPECT_NE(std::ranges::find(calls, "openFile 选择讲稿（Word 或 AI 整理好的文本）"), calls.end());
}

// A text file of one 2 MiB line of bars is refused for its row before the
// row is split, and the window says so; nothing is imported.
TEST_F(ScriptWindowTest, AFilePastWhatAScriptHoldsIsRefusedWithItsReason)
{
    const auto path = dir.path("竖线.md");
    // 2u << 20 is 2,097,152 bars, far beyond the 1000 cells the message names.
    speechscript::fixtures::writeBytes(path, std::string(2u << 20, '|'));
    native.setOpenFileAnswer(std::optional<std::string>(path.string()));
    open();
    ASSERT_TRUE(tap("导入讲稿"));
    pump();
    EXPECT_EQ(view->message(), "导入失败：讲稿表格有一行超过 1000 格，请确认选的是讲稿");
    EXPECT_FALSE(view->importCard());
    EXPECT_FALSE(m->script());
}

TEST_F(ScriptWindowTest, AFileThatCannotBeReadIsReportedAndAFailingNativeDialogFallsBack)
{
    // The dialog succeeds with a path that has no file behind it, so the failure comes from
    // reading and not from choosing.
    native.setOpenFileAnswer(std::optional<std::string>(dir.path("missing.docx").string()));
    open();
    ASSERT_TRUE(tap("导入讲稿"));
    pump();
    EXPECT_TRUE(view->message().starts_with("导入失败：")) << view->message();
    EXPECT_FALSE(view->importCard());

    // The toolkit's dialog starts in the loaded script's folder.
    const auto path = docx("备用.docx", threeUnits());
    // Only the folder of this path matters. 现有.docx is never written, but its folder is where
    // 备用.docx lies.
    load(threeUnits(dir.path("现有.docx").string()));
    native.failOp("openFile", core::Error("打开文件对话框出错（0x3002）"));
    ASSERT_TRUE(tap("导入讲稿"));
    pump();
    auto dialog = view->fileDialog();
    ASSERT_TRUE(dialog) << "the toolkit's dialog stands in";
    EXPECT_TRUE(dialog->dialog()->shown());
    EXPECT_EQ(dialog->dialog()->popUp()->content()->size(), (Size { 780, 540 }));
    // Extensions match in either case, and types other than scripts are turned away.
    EXPECT_TRUE(dialog->accepts("稿子.DOCX"));
    EXPECT_TRUE(dialog->accepts("a.md"));
    EXPECT_FALSE(dialog->accepts("a.pdf"));

    // A file chosen there is read as the native dialog's would be.
    EXPECT_EQ(dialog->folder(), path.parent_path());
    // Looks the file up by name, since its place among the entries is not fixed here. If it is
    // missing nothing gets activated, and the check for a selected file fails.
    for (std::size_t i = 0; i < dialog->entries().size(); ++i) {
        if (dialog->entries()[i].path().filename() == "备用.docx")
            dialog->activate(i);
    }
    ASSERT_TRUE(dialog->selectedFile());
    dialog->dialog()->respond(true);
    pump();
    ASSERT_TRUE(view->importCard());
    EXPECT_TRUE(d().findByCaption(win(), "导入讲稿：备用.docx"));
}

TEST_F(ScriptWindowTest, SelectingARowPaintsItBlueAndShowsItInTheDetail)
{
    load(threeUnits());
    open();
    view->list()->select(1);
    d().runFrames(3);
    EXPECT_EQ(view->selectedUnit(), 1);
    EXPECT_TRUE(view->detail()->text().starts_with("选中：第2行")) << view->detail()->text();
    EXPECT_NE(view->detail()->text().find("【英语】Welcome all"), std::string::npos);

    // The selected row's stroke is blue, the others' grey.
    const auto image = d().capture(win());
    // Widget positions are in canvas units and the capture is in pixels, hence the factor. With a
    // scale of 2 and a row at x = 10, the sample is taken at (10 + 0.5) * 2 = 21. Half a unit in
    // from the left lies on the stroke, and half the height keeps clear of the corners.
    const float scale = win().canvas().scale();
    auto edge = [&](int index) {
        for (const auto& [i, o] : view->list()->visibleItems()) {
            if (i != index)
                continue;
            auto p = o->absolutePosition();
            const int x = static_cast<int>((p.x + 0.5F) * scale);
            const int y = static_cast<int>((p.y + o->size().height / 2) * scale);
            return image.color(x, y);
        }
        return Color {};
    };
    // Allows 24 steps per channel for a stroke blended with its background, so red may be 42 to 90
    // for the wanted 66. Alpha is not compared.
    auto near = [](Color c, Color want) {
        return std::abs(c.r - want.r) <= 24 && std::abs(c.g - want.g) <= 24 && std::abs(c.b - want.b) <= 24;
    };
    EXPECT_TRUE(near(edge(1), Color { 66, 135, 245, 255 }));
    EXPECT_FALSE(near(edge(0), Color { 66, 135, 245, 255 }));
    EXPECT_TRUE(d().capturePng(win(), "script_window_selected.png"));

    // Tracking from the selected unit moves the ▶ and drops the selection.
    ASSERT_TRUE(tap("从这一段开始跟踪"));
    pump();
    // Positions count from 0, so 1 is the row labelled 第2行.
    EXPECT_EQ(m->position(), 1);
    EXPECT_EQ(view->message(), "已从「第2行」开始跟踪。");
    EXPECT_EQ(view->selectedUnit(), -1);
    EXPECT_EQ(view->list()->selected(), -1);
    EXPECT_EQ(rowTexts()[1], "▶ 第2行  欢迎各位");
}

TEST_F(ScriptWindowTest, PageDownRightAndTheButtonPushTheNextUnit)
{
    load(threeUnits());
    open();
    // "Next" is the key name of Page Down.
    d().pressKey(win(), KeyEvent { "Next" });
    pump();
    d().pressKey(win(), KeyEvent { "Right" });
    pump();
    // The pushed text gains a closing 。 that the script and the list rows do not have.
    EXPECT_EQ(pushed, (Strings { "大家好。", "欢迎各位。" }));
    EXPECT_EQ(rowTexts(), (Strings { "✔ 第1行  大家好", "✔ 第2行  欢迎各位", "▶ 第3行  谢谢" }));
    EXPECT_TRUE(view->detail()->text().starts_with("刚显示：第2行")) << view->detail()->text();
    ASSERT_TRUE(tap("显示下一段"));
    pump();
    EXPECT_EQ(pushed.size(), 3U);
    EXPECT_EQ(view->message(), "");
    // Everything shown: the manager's error goes to the message line.
    d().pressKey(win(), KeyEvent { "Next" });
    pump();
    // The refused fourth push never reaches the pushUnit hook, so the count stays at 3.
    EXPECT_EQ(pushed.size(), 3U);
    EXPECT_EQ(view->message(), "讲稿已经全部显示完了");

    // Pushing a selected unit clears the message and the selection.
    view->list()->select(0);
    d().runFrames(2);
    ASSERT_TRUE(tap("显示这一段"));
    pump();
    EXPECT_EQ(pushed.size(), 4U);
    EXPECT_EQ(view->selectedUnit(), -1);
    ASSERT_TRUE(tap("从头开始"));
    pump();
    EXPECT_EQ(view->message(), "已回到稿子开头。");
    // Going back to the start also removes the ✔ of units already shown.
    EXPECT_EQ(rowTexts()[0], "▶ 第1行  大家好");
}

TEST_F(ScriptWindowTest, ClearCardAsksFirstAndClearsOnConfirm)
{
    load(threeUnits());
    open();
    // Selects a row so that the -1 checked at the end shows that clearing drops the selection.
    view->list()->select(2);
    ASSERT_TRUE(tap("清空讲稿"));
    ASSERT_TRUE(view->clearCard());
    EXPECT_TRUE(view->clearCard()->shown());
    EXPECT_NE(texts().find("清空讲稿？"), std::string::npos);
    ASSERT_TRUE(tap("取消"));
    EXPECT_FALSE(view->clearCard()->shown());
    EXPECT_TRUE(m->script());

    ASSERT_TRUE(tap("清空讲稿"));
    ASSERT_TRUE(tap("清空"));
    pump();
    EXPECT_FALSE(view->clearCard()->shown());
    EXPECT_FALSE(m->script());
    EXPECT_EQ(view->selectedUnit(), -1);
    EXPECT_EQ(view->message(), "已清空讲稿（Word 文件没动）。");
    EXPECT_EQ(view->list()->length(), 0);
}

TEST_F(ScriptWindowTest, ExportShowsThePathAndRevealsTheFileEvenWhenRevealingFails)
{
    // The source file is written to a real folder because the export goes next to it.
    const auto path = docx("致辞.docx", threeUnits());
    load(threeUnits(path.string()));
    open();
    ASSERT_TRUE(tap("导出为模板"));
    ASSERT_TRUE(view->message().starts_with("已导出标准讲稿模板：")) << view->message();
    // Cuts off the fixed prefix by its length in bytes, which leaves the path unharmed in UTF-8
    // text.
    const std::string written = view->message().substr(std::string("已导出标准讲稿模板：").size());
    EXPECT_TRUE(fs::exists(written)) << written;
    EXPECT_EQ(fs::path(written).parent_path(), path.parent_path());
    const auto calls = native.calls();
    EXPECT_NE(std::ranges::find(calls, "revealFile " + written), calls.end());

    // The file is already written when revealing is tried, so a failing file manager must not
    // replace the success message.
    native.failOp("revealFile", core::Error("no file manager"));
    ASSERT_TRUE(tap("导出为模板"));
    EXPECT_TRUE(view->message().starts_with("已导出标准讲稿模板：")) << view->message();
}

TEST_F(ScriptWindowTest, EditDialogSavesAChangedTextAndAPretranslation)
{
    load(threeUnits());
    setTargets({ "英语", "泰语" });
    open();
    view->list()->select(0);
    d().runFrames(2);
    ASSERT_TRUE(tap("修改这一段"));
    auto dialog = d().find<Entry>(win());
    ASSERT_TRUE(dialog) << "the dialog's fields are up";
    std::vector<std::shared_ptr<Entry>> entries;
    // Gathers the fields in drawing order, so the indexes below follow the order of the form: 0 is
    // 中文, 1 is 英语 and 2 is 泰语. Field 1 is left alone on purpose.
    win().canvas().walk([&](const ObjectPtr& o, Position) {
        if (auto e = std::dynamic_pointer_cast<Entry>(o))
            entries.push_back(e);
    });
    ASSERT_EQ(entries.size(), 3U) << "中文, 英语 and the 泰语 pre-translation";
    entries[0]->setText("各位大家好");
    entries[2]->setText("สวัสดี");
    ASSERT_TRUE(tap("保存"));
    pump();
    EXPECT_EQ(m->script()->Units[0].Text.at("中文"), "各位大家好");
    EXPECT_EQ(m->translation(0, "泰语"), "สวัสดี");
    EXPECT_EQ(rowTexts()[0], "▶ 第1行  各位大家好");
    EXPECT_NE(view->detail()->text().find("สวัสดี"), std::string::npos);
}

TEST_F(ScriptWindowTest, ClosingWhileAnAppendOrACheckRunsDropsTheResult)
{
    load(threeUnits());
    const auto path = docx("追加.docx", scriptwindowtest::chineseEnglish());
    native.setOpenFileAnswer(std::optional<std::string>(path.string()));
    open();
    ASSERT_TRUE(tap("追加讲稿"));
    pump();
    ASSERT_TRUE(view->importCard());
    ASSERT_TRUE(tap("确定追加"));
    EXPECT_EQ(view->message(), "正在追加「追加.docx」…（软件没读全时会先用 AI 整理，要等一会儿）");
    // The append is queued; the window goes before it runs.
    view->window()->close();
    d().runFrames(2);
    // The second registration is the close handing over an empty callback, so later manager
    // changes reach no window.
    EXPECT_EQ(registrations, 2);
    EXPECT_FALSE(refresh);
    pump();
    // Three loaded units and two appended ones. Closing drops only the window's part of the job.
    EXPECT_EQ(m->script()->Units.size(), 5U) << "the manager's work stands";
    view.reset();

    // A manuscript check whose card and window are gone by its end.
    const auto ai = dir.path("ai.md");
    std::ofstream(ai) << "| 中文 | 英语 |\n|---|---|\n| 大家好 | Hello everyone |\n| 欢迎 | Welcome |\n";
    std::ofstream(dir.path("original.txt")) << "大家好\n";
    native.setOpenFileAnswer(std::optional<std::string>(ai.string()));
    open();
    ASSERT_TRUE(tap("追加讲稿"));
    pump();
    ASSERT_TRUE(view->importCard());
    // Replaces the answer for the second dialog. Set any earlier, it would also have been given to
    // 追加讲稿.
    native.setOpenFileAnswer(std::optional<std::string>(dir.path("original.txt").string()));
    ASSERT_TRUE(tap("选原稿核对（可选）"));
    // One round by hand instead of pump(), which would carry the check to its end before the
    // window closes.
    clock.runUntilIdle();
    {
        // The picked manuscript comes back; its check is queued.
        for (auto& [name, fn] : takePosted())
            fn();
    }
    view->window()->close();
    d().runFrames(2);
    view.reset();
    // Lets the check finish with neither card nor window left. No value is compared; the test
    // passes if the late result touches nothing that is gone.
    pump();
}

// Worker threads: a pre-translation held by the chat fake runs while the
// window shows its bar.
class ScriptWindowHeldTest : public ScriptWindowTest {
protected:
    ScriptWindowHeldTest()
        : ScriptWindowTest(true)
    {
    }
};

TEST_F(ScriptWindowHeldTest, TheBarRunsDuringAPretranslationAndStopEndsIt)
{
    // Without a display the set-up stops before the manager is created, so nothing below may run.
    if (IsSkipped())
        return;
    // Set before the script is loaded, because loading is what starts the pre-translation into 泰语.
    withEndpoint = true;
    setTargets({ "泰语" });
    fakes::ChatReply r;
    // The reply is held back, so the job stays in flight until 停止 ends it and the bar cannot
    // vanish before it is checked.
    r.hold = true;
    fake.setDefaultReply(r);
    open();
    EXPECT_FALSE(view->progressBar()->visible());
    m->loadScript(threeUnits(), { "中文" });
    // The request is sent by a worker thread. Waiting for it makes sure that there is progress to
    // show.
    ASSERT_TRUE(fake.waitForInFlight(1));
    ASSERT_FALSE(m->progress().empty());
    // Called directly because posted UI tasks run only in pump(), which is not used while the
    // reply is held.
    view->refreshScriptWindow();
    d().runFrames(2);
    EXPECT_TRUE(view->progressBar()->visible());
    EXPECT_TRUE(view->stopButton()->visible());
    EXPECT_GE(view->progressBar()->max(), 1);
    ASSERT_TRUE(tap("停止"));
    // Stopping also takes effect on a worker thread, so the test polls. It leaves as soon as the
    // progress is empty and gives up after 6000 waits of 10 ms, about 60 seconds.
    for (int i = 0; i < 6000 && !m->progress().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(m->progress().empty());
    pump();
    EXPECT_FALSE(view->progressBar()->visible());
    EXPECT_NE(texts().find("泰语：已停止"), std::string::npos) << texts();
}

} // namespace
