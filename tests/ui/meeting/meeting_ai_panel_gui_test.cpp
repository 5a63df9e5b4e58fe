/*
 * Drives the meeting AI console window on a display and checks both what it shows and what it
 * hands to its port. Each test builds a Console, which holds the task queue, a manual clock, the
 * shared history and a fake port. Data goes in through the history and the fake's public fields,
 * and comes out as showing widgets and recorded calls. Widgets are found by type plus caption,
 * text or placeholder, so the Chinese strings here must match the console's wording exactly. What
 * the console should see at opening is set before open(); later changes are looked for after
 * tick().
 */
#include <gtest/gtest.h>

#include "internal/ui/meeting/MeetingAIPanel.h"
#include "internal/ui/meeting/MeetingAIPanelTexts.h"
#include "internal/ui/meeting/SceneKeys.h"
#include "tests/ui/UITestSupport.h"
#include "toolkit/Canvas.h"
#include "tests/ui/meeting/MeetingGuiSupport.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Check.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Tabs.h"

using namespace toolkit;
using Strings = std::vector<std::string>;
using meetingai::CorrectionFragment;

namespace {

using meetingtest::driver;

// The console's neighbours, recording what it hands them.
struct FakeAIPanelPort final : ui::MeetingAIPanelPort {
    // The getters below read these fields afresh at each call, so a test can change the meeting
    // under an open console by assigning to them.
    std::string scene = "通用";
    std::int64_t userScene = 0;
    std::string speaker = "中文";
    Strings targets { "英语", "日语" };
    std::vector<billing::Terminology> savedTerms;
    // Lines the scene itself brings. The terms tab shows them as grey rows without buttons. No
    // value and an empty list are two different states.
    std::optional<Strings> sceneLines = Strings { "冠脉 → coronary" };

    struct ASRCall {
        std::string language;
        // `all` is what the comparison found, `chosen` what was ticked at the save. A fragment
        // that cannot be ticked is still in `all`.
        std::vector<CorrectionFragment> all, chosen;
        std::int64_t scene;
        bool hotwords, rules;
    };
    std::vector<ASRCall> asr;
    // The translation as the history held it, paired with the operator's corrected text.
    std::vector<std::pair<ui::MeetingAITranslation, std::string>> translations;
    std::vector<billing::Terminology> saved, deleted;
    // The term as it was before the edit, paired with the new words joined as "source/target".
    std::vector<std::pair<billing::Terminology, std::string>> updated;
    // The completion of the latest save, update or delete, kept instead of run, so a test decides
    // when the server answers and with which error. The next term call overwrites it, so an answer
    // has to be given before that call.
    Done lastDone;

    std::string sceneLabel() const override { return scene; }
    std::int64_t userSceneID() const override { return userScene; }
    std::string speakerLang() const override { return speaker; }
    Strings targetLangs() const override { return targets; }
    std::string applyASRCorrection(std::string_view language, const std::vector<CorrectionFragment>& all,
        const std::vector<CorrectionFragment>& chosen, std::int64_t sceneID, bool saveHotwords, bool addRules) override
    {
        // The language arrives as a view and is copied into a string, because tests read the
        // record long after the call has returned.
        asr.push_back({ std::string(language), all, chosen, sceneID, saveHotwords, addRules });
        return "已记录";
    }
    std::pair<std::string, std::optional<CorrectionFragment>> applyTranslationCorrection(
        const ui::MeetingAITranslation& t, std::string_view corrected) override
    {
        translations.emplace_back(t, std::string(corrected));
        // The fragment is the same whatever was corrected. Tests that follow it into the term form
        // therefore check the hand-over, not how two translations are compared.
        return { "译文已记录", CorrectionFragment { "heart machine", "myocardial" } };
    }
    std::vector<billing::Terminology> terms() const override { return savedTerms; }
    std::optional<Strings> sceneTerms() const override { return sceneLines; }
    void saveTerm(billing::Terminology term, Done done) override
    {
        // The term joins savedTerms at once and `done` is not run, so terms() already lists it
        // while the server's answer is still open.
        saved.push_back(term);
        savedTerms.push_back(term);
        lastDone = std::move(done);
    }
    void updateTerm(billing::Terminology term, std::string_view s, std::string_view t, Done done) override
    {
        // savedTerms is left as it was, so after an edit the list goes on showing the old target.
        // That is why the deletion in the terms test is reported as 「心肌 → myocardium」 although the
        // term was changed to "cardiac muscle" before.
        updated.emplace_back(term, std::string(s) + "/" + std::string(t));
        lastDone = std::move(done);
    }
    void deleteTerm(billing::Terminology term, Done done) override
    {
        deleted.push_back(term);
        // Matches on the source word alone, so two saved terms with the same source would both go.
        // The tests keep their source words distinct.
        std::erase_if(savedTerms, [&](const billing::Terminology& t) { return t.SourceTerm == term.SourceTerm; });
        lastDone = std::move(done);
    }
};

// Lets a search pass over widgets that exist but are not showing, such as the findings hidden
// after a save.
bool showing(const CanvasObject& o) { return test::AppProbe::isShowing(o); }

// One console with everything it depends on. The window is made by open(), not by the constructor,
// so a test can fill the history and the port first. The destructor closes the window in its body,
// before the members are destroyed, so the queue and the clock it points to outlive the open
// window.
struct Console {
    ui::UITaskQueue queue;
    core::ManualClock clock;
    // Built from the clock, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    std::shared_ptr<ui::MeetingAIHistory> history = std::make_shared<ui::MeetingAIHistory>(clock);
    std::shared_ptr<FakeAIPanelPort> port = std::make_shared<FakeAIPanelPort>();
    std::shared_ptr<Window> w;

    Console() { queue.pumpUITasks(); } // this thread is the UI thread
    ~Console()
    {
        // A test may have closed the window itself, or never opened it, and both are left alone
        // here.
        if (w && !w->closed())
            w->close();
    }
    void open()
    {
        // The queue and the clock go in as plain pointers and stay owned by this struct, while the
        // history and the port are shared with the panel.
        w = ui::createMeetingAIPanel(driver().app(), { history, &queue, &clock, port });
        w->show();
        driver().runFrames(2);
    }
    // One tick of the refresh and the UI task it posts.
    void tick()
    {
        // The clock moves first, since that makes the refresh due and posts its task. Pumping then
        // runs the task, and the frames come last so that the widgets are drawn with the new
        // contents.
        clock.advance(std::chrono::seconds(1));
        uitest::pump(queue);
        driver().runFrames(2);
    }
    void tab(int i)
    {
        // Tab 0 holds the recognised sentences, 1 the translations and 2 the terms.
        driver().find<Tabs>(*w)->select(i);
        driver().runFrames(2);
    }
    template<class T>
    std::shared_ptr<T> shown(const std::function<bool(T&)>& pred = {})
    {
        // The predicate is tested for being empty before it is called, because calling an empty
        // std::function throws. The result is null when nothing matches, so callers assert on it
        // before they use it.
        return driver().find<T>(*w, [&](T& o) { return showing(o) && (!pred || pred(o)); });
    }
    std::shared_ptr<Entry> entry(std::string_view placeholder)
    {
        // Finds by placeholder, which stays the same whatever the entry holds. Unlike shown() it
        // does not ask whether the entry is showing.
        return driver().find<Entry>(*w, [&](Entry& e) { return e.placeholder() == placeholder; });
    }
    bool shows(std::string_view text)
    {
        // The label's whole text has to be equal. A message with a variable tail is looked for
        // with statusStartingWith() instead.
        return !!shown<Label>([&](Label& l) { return l.text() == text; });
    }
    std::string statusStartingWith(std::string_view prefix)
    {
        auto l = shown<Label>([&](Label& l) { return l.text().starts_with(prefix); });
        return l ? l->text() : std::string("<none>");
    }
    void tap(std::string_view caption)
    {
        // ASSERT_TRUE needs a function returning void and leaves this helper only. After a missed
        // tap the test is marked as failed but goes on with its next line.
        ASSERT_TRUE(driver().tapCaption(*w, caption)) << caption;
        driver().runFrames(2);
    }
};

} // namespace

TEST(MeetingAIPanel, EmptyListsThenANewSentenceWithinOneRefresh)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Console c;
    c.open();
    EXPECT_EQ(c.w->title(), "会议 AI 控制台");
    EXPECT_TRUE(c.shows("会议场景：通用\u3000|\u3000中文 → 英语、日语"));
    EXPECT_TRUE(c.shows("还没有识别结果，开始识别后，最近的句子会出现在这里。"));
    c.tab(1);
    EXPECT_TRUE(c.shows("这种语言还没有译文，开始翻译后，最近的译文会出现在这里。"));
    c.tab(0);

    c.history->addRecognized("中文", "我们讨论心机梗塞");
    c.history->addTranslation("中文", "英语", "我们讨论心机梗塞", "We discuss heart machine");
    // Nothing tells the console about the new scene, so the changed header below shows that a
    // refresh asks the port again.
    c.port->scene = "医学";
    c.tick();
    EXPECT_FALSE(c.shows("还没有识别结果，开始识别后，最近的句子会出现在这里。"));
    EXPECT_TRUE(c.shows("我们讨论心机梗塞"));
    EXPECT_TRUE(c.shows("会议场景：医学\u3000|\u3000中文 → 英语、日语"));
    // The translation is looked for after switching tabs without a second tick: one refresh served
    // the tab that was not in front as well.
    c.tab(1);
    EXPECT_TRUE(c.shows("We discuss heart machine\u3000←\u3000我们讨论心机梗塞"));

    // Closed, the console posts no more refreshes.
    c.w->close();
    c.clock.advance(std::chrono::seconds(3));
    // The queue is not pumped after the close, so a refresh posted during those three seconds
    // would still be waiting here.
    EXPECT_EQ(c.queue.depth(), 0u);
}

TEST(MeetingAIPanel, CompareTicksOnlyFragmentsWithACorrectSideAndSaveFixesTheSentence)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Console c;
    // The sentence carries no language of its own, so the save further down has to fall back on
    // the speaker's 中文.
    c.history->addRecognized("", "我们讨论心机梗塞");
    c.open();
    c.tap("比对修正");
    EXPECT_EQ(c.statusStartingWith("请先"), "请先在上面点一句识别结果。");

    c.shown<List>()->select(0);
    auto entry = c.entry("在上面点一句识别结果，在这里改成讲者实际说的话");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), "我们讨论心机梗塞");
    // The entry still equals the chosen sentence, so there is nothing to compare.
    c.tap("比对修正");
    EXPECT_EQ(c.statusStartingWith("没有找到"), std::string(ui::NoCorrectionFoundText));

    // Collects the showing check boxes. The predicate returns false for each one, so the search
    // never stops at a match and visits them all; the result is built as a side effect.
    auto boxes = [&] {
        std::vector<std::shared_ptr<Check>> out;
        driver().find<Check>(*c.w, [&](Check& b) {
            if (showing(b))
                out.push_back(std::static_pointer_cast<Check>(b.shared_from_this()));
            return false;
        });
        return out;
    };
    entry->setText("我们讨论心肌梗塞");
    c.tap("比对修正");
    auto keep = c.shown<Select>();
    ASSERT_TRUE(keep);
    EXPECT_EQ(keep->options(), (Strings { "存到通用（所有场景都用）", "不存热词（只记录这次修正）" }))
        << "no account scene: no scene option";
    EXPECT_EQ(keep->selected(), "存到通用（所有场景都用）");
    auto found = boxes();
    // Changing 机 to 肌 gives one fragment, so there are two boxes: that fragment first, then the
    // one for automatic replacement.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0]->text().starts_with("「")) << found[0]->text();
    EXPECT_TRUE(found[0]->checked());
    EXPECT_EQ(found[1]->text(), "以后自动替换识别错的写法（讲者真说原词也会被改，一般不勾）");
    EXPECT_FALSE(found[1]->checked());
    // Keeping no hotwords while ticking automatic replacement shows that the two flags travel
    // separately: the port gets hotwords false and rules true.
    keep->setSelected("不存热词（只记录这次修正）");
    driver().tap(found[1]);
    c.tap("保存修正");

    ASSERT_EQ(c.port->asr.size(), 1u);
    // The reference holds until the next save, since another push_back may move the elements. The
    // later checks index the vector again for that reason.
    const auto& call = c.port->asr[0];
    EXPECT_EQ(call.language, "中文") << "a sentence without a language takes the speaker's";
    EXPECT_EQ(call.all.size(), 1u);
    EXPECT_EQ(call.chosen, call.all);
    EXPECT_FALSE(call.hotwords);
    EXPECT_TRUE(call.rules);
    EXPECT_EQ(call.scene, 0);
    EXPECT_TRUE(c.shows("已记录"));
    EXPECT_FALSE(c.shown<Select>()) << "the findings are hidden after saving";

    c.tap("比对修正");
    EXPECT_EQ(c.statusStartingWith("没有找到"), std::string(ui::NoCorrectionFoundText)) << "compared with the saved text";

    // A cleared entry: the fragment has no correct side and cannot be ticked.
    entry->setText("");
    c.tap("比对修正");
    found = boxes();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_FALSE(found[0]->checked());
    EXPECT_TRUE(found[0]->disabled());
    c.tap("保存修正");
    ASSERT_EQ(c.port->asr.size(), 2u);
    // The fragment without a correct side is still reported as found, but not as chosen.
    EXPECT_TRUE(c.port->asr[1].chosen.empty());
    EXPECT_EQ(c.port->asr[1].all.size(), 1u);
}

TEST(MeetingAIPanel, AnAccountSceneIsOfferedFirstAndFixedAtTheComparison)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Console c;
    c.port->userScene = 7;
    c.port->scene = "心内科";
    for (const char* s : { "第一句", "第二句", "支架手术" })
        c.history->addRecognized("中文", s);
    c.open();
    // The list runs newest first, so row 0 is 「支架手术」, the sentence added last.
    c.shown<List>()->select(0);
    c.entry("在上面点一句识别结果，在这里改成讲者实际说的话")->setText("支架植入手术");
    c.tap("比对修正");
    auto keep = c.shown<Select>();
    ASSERT_TRUE(keep);
    ASSERT_EQ(keep->options().size(), 3u);
    EXPECT_EQ(keep->selected(), "存到当前场景（心内科）");
    c.port->userScene = 8; // the scene changes after the comparison
    c.tap("保存修正");
    ASSERT_EQ(c.port->asr.size(), 1u);
    // The option the operator picked named scene 7. Reading the scene again at the save would
    // store the words under scene 8, which was never offered.
    EXPECT_EQ(c.port->asr[0].scene, 7);
    // Nothing was touched after the comparison, so these are the defaults: hotwords are kept and
    // automatic replacement is off.
    EXPECT_TRUE(c.port->asr[0].hotwords);
    EXPECT_FALSE(c.port->asr[0].rules);
}

TEST(MeetingAIPanel, TranslationTabSavesAndHandsTheFragmentToTheTermForm)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Console c;
    c.history->addTranslation("中文", "英语", "我们讨论心机", "We discuss heart machine");
    c.history->addTranslation("中文", "日语", "我们讨论心机", "心機について");
    c.open();
    // Changed after open(), so the language choice must go on showing the two targets read at
    // opening.
    c.port->targets = { "泰语" };
    c.tab(1);
    auto language = c.shown<Select>();
    ASSERT_TRUE(language);
    EXPECT_EQ(language->options(), (Strings { "英语", "日语" })) << "fixed when the console opened";
    EXPECT_EQ(language->selected(), "英语");

    c.tap("保存修正");
    EXPECT_EQ(c.statusStartingWith("请先"), "请先在上面点一句译文。");

    ASSERT_TRUE(driver().pickOption(*language, "日语"));
    driver().runFrames(2);
    // The list holds the rows of the chosen language, so the same source sentence appears here
    // with its Japanese translation.
    EXPECT_TRUE(c.shows("心機について\u3000←\u3000我们讨论心机"));
    ASSERT_TRUE(driver().pickOption(*language, "英语"));
    driver().runFrames(2);
    c.shown<List>()->select(0);
    driver().runFrames(2);
    EXPECT_TRUE(c.shows("原文：我们讨论心机"));
    auto entry = c.entry("在上面点一句译文，在这里改成正确的译文");
    EXPECT_EQ(entry->text(), "We discuss heart machine");
    entry->setText("We discuss myocardial");
    c.tap("保存修正");
    // A count of one also shows that the save refused above, with nothing chosen, never reached
    // the port.
    ASSERT_EQ(c.port->translations.size(), 1u);
    EXPECT_EQ(c.port->translations[0].first.TargetLang, "英语");
    EXPECT_EQ(c.port->translations[0].second, "We discuss myocardial");
    EXPECT_TRUE(c.shows("译文已记录"));

    // Nothing selected: the saved fragment goes to the form as the target.
    c.tap("把选中的译文定义为术语");
    EXPECT_EQ(c.w->canvas().focused(), c.entry("源词（讲者说的）")) << "the source is missing";
    EXPECT_EQ(c.entry("源词（讲者说的）")->text(), "");
    // The fake's fragment is { "heart machine", "myocardial" }. Its correct side becomes the
    // target, while the wrong side is a mistranslation and no source word, so the source stays
    // empty and gets the focus.
    EXPECT_EQ(c.entry("译词（必须这样译）")->text(), "myocardial");
    EXPECT_TRUE(c.shows("原文：我们讨论心机"));
    EXPECT_EQ(driver().find<Tabs>(*c.w)->selectedIndex(), 2);
}

// Newer sentences push the one the operator tapped down the list (and at
// last out of it): the highlight goes with it, and the entry keeps the
// operator's edit. The same holds for the translations.
TEST(MeetingAIPanel, TheHighlightFollowsTheChosenEntryAsNewerOnesArrive)
{
    TOOLKIT_REQUIRE_DISPLAY();
    // The same steps run on both tabs; `add` and `row` hide how each one is fed and how its rows
    // read.
    struct Case {
        int tab;
        std::string placeholder;
        std::function<void(ui::MeetingAIHistory&, const std::string&)> add;
        std::function<std::string(const std::string&)> row; // what a row shows
    } cases[] {
        { 0, "在上面点一句识别结果，在这里改成讲者实际说的话",
            [](ui::MeetingAIHistory& h, const std::string& s) { h.addRecognized("中文", s); },
            [](const std::string& s) { return s; } },
        { 1, "在上面点一句译文，在这里改成正确的译文",
            [](ui::MeetingAIHistory& h, const std::string& s) { h.addTranslation("中文", "英语", s, "EN " + s); },
            [](const std::string& s) { return "EN " + s + "\u3000←\u3000" + s; } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tab);
        // A new console for each case, so neither history nor selection carries over from the
        // other tab.
        Console c;
        for (const char* s : { "第一句", "第二句", "第三句" })
            k.add(*c.history, s);
        c.open();
        c.tab(k.tab);
        auto list = c.shown<List>();
        ASSERT_TRUE(list);
        // The operator taps the row showing the second sentence (the middle
        // one, newest first) and edits it.
        auto row = c.shown<Label>([&](Label& l) { return l.text() == k.row("第二句"); });
        ASSERT_TRUE(row);
        // Taps the centre of the row's label at window coordinates, so the selection comes from a
        // real tap on the row and not from a call to the list.
        driver().tap(*c.w, row->absolutePosition() + Position { row->size().width / 2, row->size().height / 2 });
        driver().runFrames(2);
        ASSERT_EQ(list->selected(), 1);
        auto entry = c.entry(k.placeholder);
        entry->setText(entry->text() + "改");
        const std::string edited = entry->text();

        // What the highlighted row shows.
        auto highlighted = [&]() -> std::string {
            for (const auto& [i, o] : list->visibleItems())
                if (i == list->selected())
                    return std::static_pointer_cast<Label>(o)->text();
            return "<none>";
        };
        for (const char* s : { "第四句", "第五句" })
            k.add(*c.history, s);
        c.tick();
        // Two newer sentences came in above it, so the chosen row moved from 1 to 3.
        EXPECT_EQ(list->selected(), 3);
        EXPECT_EQ(highlighted(), k.row("第二句"));
        EXPECT_EQ(entry->text(), edited) << "the operator's edit stays";

        // Pushed out of the list: nothing is highlighted.
        for (int i = 0; i < 20; ++i)
            k.add(*c.history, "新句" + std::to_string(i));
        c.tick();
        // By now 23 newer sentences stand before the chosen one (第三句 to 第五句 and the 20 new ones),
        // more than the list keeps. The selection is dropped and does not slip to a neighbouring
        // row.
        EXPECT_EQ(list->selected(), -1);
        EXPECT_EQ(highlighted(), "<none>");
        EXPECT_EQ(entry->text(), edited);
    }
}

TEST(MeetingAIPanel, TermsTabSearchesLocksSavesAndDeletes)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Console c;
    // Terms are stored with language codes, and the row shows them as labels: "zh" and "en" read
    // 中文→英语. SceneID 0 reads 通用.
    c.port->savedTerms = { billing::Terminology { .ID = 1, .SceneID = 0, .SourceLanguage = "zh", .TargetLanguage = "en",
        .SourceTerm = "心肌", .TargetTerm = "myocardium" } };
    c.open();
    c.tab(2);
    EXPECT_TRUE(c.shows("心肌 → myocardium（中文→英语）· 通用"));
    EXPECT_TRUE(c.shows("冠脉 → coronary"));

    auto search = c.entry("搜索术语");
    // The spaces around the word are trimmed before the search, and the message quotes the trimmed
    // word.
    search->setText(" 血压 ");
    driver().runFrames(2);
    EXPECT_TRUE(c.shows("没有找到包含「血压」的术语。"));
    search->setText("冠脉");
    driver().runFrames(2);
    EXPECT_TRUE(c.shows("冠脉 → coronary"));
    EXPECT_FALSE(c.shown<Button>([](Button& b) { return b.text() == "修改"; })) << "grey rows have no buttons";
    search->setText("");
    driver().runFrames(2);

    // Editing locks the languages and the keeping choice until "清空".
    c.tap("修改");
    // Collects the showing drop-downs afresh at each call. The first is the source language, the
    // second the target language, and the third the keeping choice.
    auto selects = [&] {
        std::vector<std::shared_ptr<Select>> out;
        driver().find<Select>(*c.w, [&](Select& s) {
            if (showing(s))
                out.push_back(std::static_pointer_cast<Select>(s.shared_from_this()));
            return false;
        });
        return out;
    };
    ASSERT_EQ(selects().size(), 3u);
    for (const auto& s : selects())
        EXPECT_TRUE(s->disabled());
    EXPECT_EQ(selects()[0]->selected(), "中文");
    EXPECT_EQ(selects()[1]->selected(), "英语");
    EXPECT_TRUE(c.shows("正在修改这条术语，改完点「保存术语」。"));
    c.entry("译词（必须这样译）")->setText("cardiac muscle");
    c.tap("保存术语");
    ASSERT_EQ(c.port->updated.size(), 1u);
    EXPECT_EQ(c.port->updated[0].second, "心肌/cardiac muscle");
    EXPECT_TRUE(c.shows("已修改为「心肌 → cardiac muscle」，下一句翻译起生效。"));
    // A saved edit ends the editing state, so the choices are free again without 清空.
    for (const auto& s : selects())
        EXPECT_FALSE(s->disabled());
    // The server's refusal comes after success was already shown. The change stays on this machine
    // and the status now says that the synchronisation failed.
    c.port->lastDone(core::Error { "status=500" });
    driver().runFrames(1);
    EXPECT_EQ(c.statusStartingWith("本机已修改"), "本机已修改，服务器同步失败：" + ui::meetingSceneErrorText(core::Error { "status=500" }));

    // A new term; the same language on both sides is refused.
    c.entry("源词（讲者说的）")->setText("支架");
    c.entry("译词（必须这样译）")->setText("stent");
    ASSERT_TRUE(driver().pickOption(*selects()[1], "日语"));
    c.tap("保存术语");
    ASSERT_EQ(c.port->saved.size(), 1u);
    // Without an account scene the general one is the sole choice, which is stored as 0.
    EXPECT_EQ(c.port->saved[0].SceneID, 0);
    EXPECT_EQ(c.port->saved[0].TargetLanguage, "ja");
    EXPECT_TRUE(c.shows("已保存「支架 → stent」，下一句翻译起必须这样译。"));
    EXPECT_TRUE(c.shows("支架 → stent（中文→日语）· 通用"));
    EXPECT_EQ(c.entry("源词（讲者说的）")->text(), "") << "the form is cleared";

    c.entry("源词（讲者说的）")->setText("支架");
    c.entry("译词（必须这样译）")->setText("stent");
    // The target is still 日语 from the term before, since clearing the form empties the words and
    // leaves the languages. Choosing 日语 as the source makes both sides equal.
    ASSERT_TRUE(driver().pickOption(*selects()[0], "日语"));
    c.tap("保存术语");
    EXPECT_EQ(c.port->saved.size(), 1u);
    EXPECT_TRUE(c.shows("请选择不同的源语言和译文语言。"));

    // Deleting asks nothing.
    auto remove = c.shown<Button>([](Button& b) { return b.text() == "删除"; });
    ASSERT_TRUE(remove);
    driver().tap(remove);
    driver().runFrames(2);
    ASSERT_EQ(c.port->deleted.size(), 1u);
    EXPECT_EQ(c.port->deleted[0].SourceTerm, "心肌");
    EXPECT_TRUE(c.shows("已删除「心肌 → myocardium」。"));
    EXPECT_FALSE(c.shows("心肌 → myocardium（中文→英语）· 通用"));
}

// The edit note pushes the form down, yet its save button and its status
// stay in view; the wheel scrolls the form over its fields; a change refused
// for want of a login says so.
TEST(MeetingAIPanel, TermsFormKeepsItsAnswersInViewAndTheWheelScrolls)
{
    TOOLKIT_REQUIRE_DISPLAY();
    using meetingtest::inView;
    Console c;
    // A meeting with enough terms to fill the list.
    for (int i = 1; i <= 10; ++i)
        c.port->savedTerms.push_back(billing::Terminology { .ID = i, .SceneID = 0, .SourceLanguage = "zh",
            .TargetLanguage = "en", .SourceTerm = "术语" + std::to_string(i), .TargetTerm = "term" + std::to_string(i) });
    c.open();
    // A console the operator made lower than it opens.
    c.w->resize({ 560, 600 });
    c.tab(2);
    auto source = c.entry("源词（讲者说的）");
    // scrollAround() finds the scroll that holds the source entry; matching by address turns it
    // into the shared pointer the test keeps.
    auto form = driver().find<Scroll>(*c.w, [&](Scroll& s) { return &s == meetingtest::scrollAround(*source); });
    ASSERT_TRUE(form);
    auto save = [&] { return c.shown<Button>([](Button& b) { return b.text() == "保存术语"; }); };

    c.tap("修改");
    EXPECT_TRUE(c.shows("正在修改这条术语，改完点「保存术语」。"));
    ASSERT_TRUE(save());
    EXPECT_TRUE(inView(*save()));

    // The wheel over a field moves the form.
    ASSERT_GT(form->maxOffset().height, 0) << "the form is taller than its view";
    form->scrollToTop();
    driver().runFrames(1);
    // The field has to be in view, or the wheel event would not land on it.
    ASSERT_TRUE(inView(*source));
    meetingtest::wheelOver(*c.w, *source, -40);
    EXPECT_GT(form->offset().y, 0);

    c.entry("译词（必须这样译）")->setText("cardiac muscle");
    // The wheel may have moved the button out of view, so it is scrolled back before the tap.
    ASSERT_TRUE(driver().reveal(*c.w, save()));
    driver().tap(save());
    driver().runFrames(2);
    auto status = c.shown<Label>([](Label& l) { return l.text().starts_with("已修改为"); });
    ASSERT_TRUE(status);
    EXPECT_TRUE(inView(*status));

    // Scrolls away from the status first, so that the late error has to bring it back into view.
    // Otherwise the last check could pass without anything having moved.
    form->scrollToTop();
    driver().runFrames(1);
    c.port->lastDone(ui::errNotLoggedIn);
    driver().runFrames(1);
    EXPECT_EQ(c.statusStartingWith("本机已修改"), "本机已修改，服务器同步失败：当前未登录，请先登录");
    EXPECT_TRUE(inView(*status));
}
