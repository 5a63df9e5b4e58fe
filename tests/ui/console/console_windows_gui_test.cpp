/*
 * Works the console's settings windows through the toolkit's test driver: the tests fill entries,
 * tap captions and pick options, then read the stores and fakes behind them. Console sets up the
 * recognition windows and Filters the word-filter windows; both open beside a small control window
 * and close what is left in their destructors. Recognition status texts travel through a UI task
 * queue, so those tests run frames and pump the queue before reading them. The word-filter tests
 * read the status without pumping again.
 */
#include <gtest/gtest.h>

#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/console/WordFilterWindows.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/console/ConsoleFakes.h"
#include "toolkit/Layouts.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"

using namespace consoletest;
using namespace toolkit;

namespace {

// The tests share this one driver and its app, so a window left open by one test would still be
// there for the next.
test::TestDriver& driver() { return test::TestDriver::instance(); }

// The control window the settings windows open beside.
std::shared_ptr<Window> controlWindow()
{
    auto w = driver().app().newWindow("control");
    w->setContent(Label::make("控制窗口"));
    w->resize({ 300, 200 });
    w->show();
    driver().runFrames(2);
    return w;
}

// The entry whose placeholder is `placeholder`.
std::shared_ptr<Entry> entryWithPlaceholder(Window& w, std::string_view placeholder)
{
    // The placeholder identifies an entry whatever its text is. Callers check the pointer before
    // they use it.
    return driver().find<Entry>(w, [&](Entry& e) { return e.placeholder() == placeholder; });
}

// Matching the start finds a counter label whatever number follows; the caller can then compare
// the whole text.
std::shared_ptr<Label> labelStartingWith(Window& w, std::string_view prefix)
{
    return driver().find<Label>(w, [&](Label& l) { return l.text().starts_with(prefix); });
}

// The console with windows beside a control window; recognition runs and
// the scene's terms are 曼谷.
struct Console : ConsoleHarness {
    std::shared_ptr<Window> control;

    // The two true arguments switch on the Qwen and the DashScope engine. The base is initialised
    // before the member, so w still holds the window when the base reads it and is moved from
    // afterwards.
    explicit Console(std::shared_ptr<Window> w = controlWindow())
        : ConsoleHarness("gui", true, true, &driver().app(), w)
        , control(std::move(w))
    {
        running = true;
        domain.RecognitionTerms = { "曼谷" };
    }
    ~Console()
    {
        // This body runs before the base class is destroyed, so console is still usable here. A
        // manager whose window is already closed returns null and is skipped.
        for (auto* m : { &console->asrConfigWindows(), &console->hotwordWindows() })
            if (auto w = m->window())
                ui::closeTrackedWindow(*w);
        control->close();
    }
    // Runs frames and the UI tasks the windows posted.
    void settle()
    {
        // Frames come first so that tasks posted while they run are handled by the pump that
        // follows.
        driver().runFrames(2);
        queue.pumpUITasks();
    }
};

} // namespace

TEST(ConsoleWindows, RecognitionSettingsWindowTogglesAndSavesThroughItsEntries)
{
    // Stands ahead of Console, whose default argument already opens a window.
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = driver();
    Console c;
    c.queue.pumpUITasks(); // this thread is the UI thread
    c.r.records.qwen->vadThreshold = 0.25;
    // Has to be set before the window is opened, because the engine ID decides which of the two
    // settings windows appears.
    c.engineID = "azure";
    c.console->openASRRecognitionConfig();
    auto w = c.console->asrConfigWindows().window();
    ASSERT_TRUE(w) << "azure edits the Qwen3-ASR settings";
    EXPECT_EQ(w->title(), "ASR识别配置 (Qwen3-ASR)");
    d.runFrames(2);
    auto threshold = entryWithPlaceholder(*w, "例如：0.3（范围 0.0 - 1.0）");
    auto duration = entryWithPlaceholder(*w, "例如：350（单位：毫秒）");
    ASSERT_TRUE(threshold && duration);
    EXPECT_EQ(threshold->text(), "0.25");
    // No duration was put into the record, so its entry opens empty instead of showing a number.
    EXPECT_EQ(duration->text(), "");

    // Refused entries: the status says why, nothing is saved.
    threshold->setText("1.5");
    duration->setText("350");
    ASSERT_TRUE(d.tapCaption(*w, "保存配置"));
    c.settle();
    EXPECT_EQ(c.status.last(), "状态：ASR识别配置保存失败 - 语音活动检测阈值需在 0 到 1 之间");
    EXPECT_EQ(c.r.qwenSaves, 0);

    // The refused save left the window and its entries as they were, so the threshold alone is
    // corrected; the 350 typed earlier is still there and turns up in the status below.
    threshold->setText("0.3");
    ASSERT_TRUE(d.tapCaption(*w, "保存配置"));
    c.settle();
    EXPECT_EQ(c.status.last(), "状态：ASR识别配置已保存 (阈值 0.30, 静音 350ms)，正在应用到当前识别会话");
    EXPECT_EQ(c.r.qwenSaves, 1);
    EXPECT_EQ(c.restarts.size(), 1u) << "a running session reconnects with the new settings";
    // Two calls in total: the threshold goes to the engine before the silence time, and the
    // refused attempt sent nothing.
    EXPECT_EQ(c.qwen->calls, (Strings { "vad 中文 0.30", "silence 350 中文" }));

    // The second tap closes the window without saving.
    c.console->openASRRecognitionConfig();
    EXPECT_FALSE(c.console->asrConfigWindows().window());
    // w keeps the window object alive after the console has let go of it, so its closed state can
    // still be read.
    EXPECT_TRUE(w->closed());

    // The DashScope engines get their own window.
    c.engineID = "fun_asr";
    c.r.records.dashScope->maxSentenceSilence = 700;
    c.console->openASRRecognitionConfig();
    auto dw = c.console->asrConfigWindows().window();
    ASSERT_TRUE(dw);
    EXPECT_EQ(dw->title(), "ASR识别配置 (Qwen-Audio-3.0 / Fun-ASR)");
    d.runFrames(2);
    auto silence = entryWithPlaceholder(*dw, "例如：300（单位：毫秒，范围 200-6000）");
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->text(), "700");
    // Starts unchecked, so the single tap below turns the mode on.
    auto multi = d.findByCaption<Check>(*dw, "多阈值模式（防止 VAD 把句子切得过长）");
    ASSERT_TRUE(multi);
    EXPECT_FALSE(multi->checked());
    d.tap(multi);
    // 6000 is the upper end of the allowed range and is still accepted.
    silence->setText("6000");
    ASSERT_TRUE(d.tapCaption(*dw, "保存配置"));
    c.settle();
    EXPECT_EQ(c.status.last(), "状态：ASR识别配置已保存 (静音 6000ms)，正在应用到当前识别会话");
    EXPECT_TRUE(c.r.records.dashScope->multiThresholdModeEnabled);
    // The noise entry was left empty, which reaches the engine as an absent value and not as 0.
    EXPECT_EQ(c.ds->calls, (Strings { "silence 6000", "multi true", "noise absent" }));
    // The context settings reach the next session through recognition control.
    EXPECT_EQ(c.dashScopeContexts, (std::vector<std::pair<bool, int>> { { false, 3 } }));
    // One restart came from the Qwen save and one from this save.
    EXPECT_EQ(c.restarts.size(), 2u);
}

TEST(ConsoleWindows, BystanderSelectStartsAtTheModeAndChangesIt)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = driver();
    Console c;
    c.queue.pumpUITasks();
    // Set before opening, since the select takes its starting option from the mode. An unknown
    // mode is shown as the standard one.
    c.mode->set("weird");
    c.console->openASRRecognitionConfig();
    auto w = c.console->asrConfigWindows().window();
    ASSERT_TRUE(w);
    d.runFrames(2);
    auto select = d.find<Select>(*w);
    ASSERT_TRUE(select);
    EXPECT_EQ(select->selected(), "标准：比讲者平时小声 10dB 以上的短句不显示");
    ASSERT_TRUE(d.pickOption(*select, "严格：比讲者平时小声 6dB 以上的短句不显示"));
    c.settle();
    // Picking an option is enough: the mode and the stored preference change at once, with no save
    // button, and the running session is not restarted.
    EXPECT_EQ(c.mode->get(), "strict");
    EXPECT_EQ(c.prefs.values["ui.bystander_filter"], "strict");
    EXPECT_EQ(c.status.last(), "状态：旁人小声说话过滤已设为「严格：比讲者平时小声 6dB 以上的短句不显示」");
    EXPECT_TRUE(c.restarts.empty());
}

TEST(ConsoleWindows, HotwordWindowSavesClearsAndMarksSync)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = driver();
    Console c;
    c.queue.pumpUITasks();
    // The record is filled before opening because the entry and its counter start from it.
    c.r.records.qwen->hotwords = Strings { "旧词" };
    c.console->openHotwordConfig();
    auto w = c.console->hotwordWindows().window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "热词配置");
    d.runFrames(2);
    auto entry = d.find<Entry>(*w);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), "旧词");
    ASSERT_TRUE(labelStartingWith(*w, "当前热词数："));
    EXPECT_EQ(labelStartingWith(*w, "当前热词数：")->text(), "当前热词数：1");

    // "清空" touches only the entry.
    ASSERT_TRUE(d.tapCaption(*w, "清空"));
    c.settle();
    EXPECT_EQ(entry->text(), "");
    // The counter follows the text in the entry. The record checked below still holds 旧词, so
    // clearing alone loses nothing that was saved.
    EXPECT_EQ(labelStartingWith(*w, "当前热词数：")->text(), "当前热词数：0");
    EXPECT_EQ(c.status.last(), "日志：热词输入框已清空");
    EXPECT_EQ(*c.r.records.qwen->hotwords, Strings { "旧词" });
    EXPECT_TRUE(c.sync.keys.empty());

    // Trimming and dropping the blank line leaves three words, and the repeated 泰国 counts, hence
    // count=3. The engines get two: 曼谷 from the scene's terms, then 泰国.
    entry->setText(" 泰国 \n\n曼谷\n泰国");
    ASSERT_TRUE(d.tapCaption(*w, "保存热词"));
    c.settle();
    EXPECT_EQ(*c.r.records.qwen->hotwords, (Strings { "泰国", "曼谷", "泰国" }));
    EXPECT_EQ(c.qwen->hotwords.back(), (Strings { "曼谷", "泰国" })) << "the scene term first, each word once";
    EXPECT_EQ(c.ds->hotwords.back(), (Strings { "曼谷", "泰国" }));
    EXPECT_EQ(c.meetingApplied, 1);
    EXPECT_EQ(labelStartingWith(*w, "当前热词数：")->text(), "当前热词数：3");
    // Guards the index size() - 2 below. A save posts a log text first and the status text after
    // it.
    ASSERT_GE(c.status.texts.size(), 2u);
    EXPECT_EQ(c.status.texts[c.status.texts.size() - 2], "日志：热词已保存 count=3");
    EXPECT_EQ(c.status.last(), "状态：热词已保存，下次识别会话生效");
    EXPECT_EQ(c.sync.keys, Strings { "hotwords" });

    // A failed save reports the error and marks nothing.
    c.r.failSave = "磁盘已满";
    ASSERT_TRUE(d.tapCaption(*w, "保存热词"));
    c.settle();
    EXPECT_EQ(c.status.last(), "状态：保存热词配置失败 - 磁盘已满");
    // The entry was not touched after the good save, so the count is still 3.
    EXPECT_EQ(c.status.texts[c.status.texts.size() - 2], "日志：热词保存失败 count=3 err=磁盘已满");
    // The one key is left over from the successful save.
    EXPECT_EQ(c.sync.keys, Strings { "hotwords" });

    // Opening while the window is shown closes it, as with the recognition settings.
    c.console->openHotwordConfig();
    EXPECT_FALSE(c.console->hotwordWindows().window());
}

namespace {

struct Filters {
    std::shared_ptr<Window> control = controlWindow();
    ui::UITaskQueue queue;
    translate::ProtectionLists lists;
    MapPrefs prefs;
    RecordingStatus status;
    RecordingSync sync;
    Strings order; // refreshes and sync marks, in order
    // Declared last and so destroyed first, while the queue, lists, preferences and fakes it was
    // given pointers to still exist.
    std::unique_ptr<ui::WordFilterConsole> console;
    Filters()
    {
        // The first pump marks this thread as the UI thread before the console is built.
        queue.pumpUITasks();
        ui::WordFilterConsoleParts p;
        p.app = &driver().app();
        p.parent = control;
        p.queue = &queue;
        p.lists = &lists;
        p.prefs = &prefs;
        p.status = &status;
        p.refreshTranslationDisplays = [this] { order.push_back("refresh"); };
        p.sync = &sync;
        console = std::make_unique<ui::WordFilterConsole>(std::move(p));
    }
    ~Filters()
    {
        // The tracked windows are closed before the control window they were opened beside. A null
        // window means that it was closed during the test.
        for (auto* m : { &console->sensitiveWordsWindows(), &console->replacementRulesWindows() })
            if (auto w = m->window())
                ui::closeTrackedWindow(*w);
        control->close();
    }
    // The delete buttons of the rows in view, by the row's text.
    std::shared_ptr<Button> rowDelete(Window& w, std::string_view text)
    {
        auto list = driver().find<List>(w);
        if (!list)
            return nullptr;
        // Covers the rows on view, so a word that is filtered out or scrolled away gives null, the
        // same as a word that does not exist.
        for (auto& [i, o] : list->visibleItems()) {
            auto c = std::dynamic_pointer_cast<Container>(o);
            if (!c)
                continue;
            std::shared_ptr<Label> label;
            std::shared_ptr<Button> button;
            // A row is recognised by its direct children, one label and one button; with several
            // of a kind the last one would be taken.
            for (auto& child : c->objects()) {
                if (auto l = std::dynamic_pointer_cast<Label>(child))
                    label = l;
                if (auto b = std::dynamic_pointer_cast<Button>(child))
                    button = b;
            }
            // The whole text has to match, so a word is not mistaken for a longer one that
            // contains it.
            if (label && label->text() == text)
                return button;
        }
        return nullptr;
    }
};

} // namespace

TEST(ConsoleWindows, SensitiveWordsWindowActions)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = driver();
    Filters f;
    f.lists.setSensitiveWords({ "c" });
    f.console->openSensitiveWordsWindow();
    auto w = f.console->sensitiveWordsWindows().window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "敏感词配置");
    d.runFrames(2);
    EXPECT_TRUE(labelStartingWith(*w, "已录入 1 个敏感词，当前匹配 1 个"));

    auto entry = entryWithPlaceholder(*w, "每行输入一个敏感词，点击添加敏感词保存");
    ASSERT_TRUE(entry);
    // The line break at the end adds no empty word.
    entry->setText("b\na\n");
    ASSERT_TRUE(d.tapCaption(*w, "添加敏感词"));
    d.runFrames(2);
    // The list in memory keeps the order of entry, while the stored preference is sorted: c, b, a
    // is written as a, b, c.
    EXPECT_EQ(*f.lists.sensitiveWords(), (Strings { "c", "b", "a" }));
    EXPECT_EQ(f.prefs.values["ui.sensitive_words"], "a\nb\nc");
    EXPECT_EQ(entry->text(), "");
    EXPECT_EQ(f.status.last(), "状态：已保存 3 个敏感词");
    EXPECT_EQ(f.sync.keys, Strings { "sensitive_words" });
    EXPECT_EQ(f.order, Strings { "refresh" });
    EXPECT_TRUE(labelStartingWith(*w, "已录入 3 个敏感词，当前匹配 3 个"));

    // Nothing new: no save, no change notice, the entry stays.
    entry->setText("a");
    ASSERT_TRUE(d.tapCaption(*w, "添加敏感词"));
    EXPECT_EQ(f.status.last(), "状态：没有新增敏感词");
    EXPECT_EQ(entry->text(), "a");
    EXPECT_EQ(f.sync.keys.size(), 1u);

    // The search narrows the rows; a row's button removes its word.
    auto search = entryWithPlaceholder(*w, "输入关键词查询历史敏感词");
    ASSERT_TRUE(search);
    // The capital B finds b, so the search ignores case.
    d.typeInto(*search, "B");
    d.runFrames(2);
    EXPECT_TRUE(labelStartingWith(*w, "已录入 3 个敏感词，当前匹配 1 个"));
    auto del = f.rowDelete(*w, "b");
    ASSERT_TRUE(del);
    EXPECT_FALSE(f.rowDelete(*w, "c")) << "rows that do not match are not shown";
    d.tap(del);
    d.runFrames(2);
    EXPECT_EQ(*f.lists.sensitiveWords(), (Strings { "c", "a" }));
    EXPECT_EQ(f.status.last(), "状态：已删除 1 个敏感词");
    EXPECT_EQ(entry->text(), "a") << "a row's delete leaves the entry alone";
    // The search text is still B, and with b gone none of the two remaining words matches.
    EXPECT_TRUE(labelStartingWith(*w, "已录入 2 个敏感词，当前匹配 0 个"));

    ASSERT_TRUE(d.tapCaption(*w, "清空全部"));
    EXPECT_TRUE(f.lists.sensitiveWords()->empty());
    EXPECT_EQ(f.status.last(), "状态：已清空全部敏感词");
    ASSERT_TRUE(d.tapCaption(*w, "清空全部"));
    EXPECT_EQ(f.status.last(), "状态：当前没有敏感词可清空");
    // Three changes were marked: the add, the row's delete and the first clear. The repeated add
    // and the clear of an empty list marked nothing.
    EXPECT_EQ(f.sync.keys.size(), 3u);

    f.console->openSensitiveWordsWindow();
    EXPECT_FALSE(f.console->sensitiveWordsWindows().window());
}

TEST(ConsoleWindows, ReplacementRulesWindowActions)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto& d = driver();
    Filters f;
    // Two rules may share the same source word, which the delete by word further down relies on.
    f.lists.setReplacementRules({ { "a", "b" }, { "a", "c" } });
    f.console->openReplacementRulesWindow();
    auto w = f.console->replacementRulesWindows().window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->title(), "替换词配置");
    d.runFrames(2);
    EXPECT_TRUE(f.rowDelete(*w, "a -> b"));
    auto from = entryWithPlaceholder(*w, "原词");
    auto to = entryWithPlaceholder(*w, "替换后词");
    ASSERT_TRUE(from && to);
    // The replacement is left empty on purpose: such a rule is accepted and stored with an empty
    // target.
    from->setText("嗯");
    ASSERT_TRUE(d.tapCaption(*w, "添加替换词"));
    d.runFrames(2);
    EXPECT_EQ(f.lists.replacementRules()->back(), (translate::ReplacementRule { "嗯", "" }));
    EXPECT_EQ(f.status.last(), "状态：已保存 3 条替换规则");
    EXPECT_EQ(from->text(), "");
    EXPECT_EQ(f.sync.keys, Strings { "replacement_rules" });

    // Deleting by word looks at the source entry and removes both rules for a, whatever they turn
    // it into, so one of the three rules stays.
    from->setText("a");
    ASSERT_TRUE(d.tapCaption(*w, "删除指定词"));
    d.runFrames(2);
    EXPECT_EQ(f.status.last(), "状态：已删除 2 条替换规则");
    EXPECT_EQ(*f.lists.replacementRules(), (std::vector<translate::ReplacementRule> { { "嗯", "" } }));
    EXPECT_TRUE(labelStartingWith(*w, "已录入 1 条替换规则，当前匹配 1 条"));
    // One refresh came from the add and one from the delete, although the delete removed two
    // rules.
    EXPECT_EQ(f.order.size(), 2u);
}
