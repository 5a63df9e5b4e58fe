/*
 * Drives the meeting scene window on a display through a fake port. A test fills the port, opens
 * the window, sets fields or taps buttons, runs frames, and then reads the widgets and the calls
 * the port recorded. Saving, deleting and generating don't finish by themselves: the test runs the
 * stored callback when the answer should arrive, which lets it look at the waiting state first.
 * One test puts a real scene sync on a fake service behind the port to cover failed context loads,
 * and the last one opens and closes the window through its toggle.
 */
#include <gtest/gtest.h>

#include "internal/billing/APIError.h"
#include "internal/ui/meeting/MeetingSceneSync.h"
#include "internal/ui/meeting/MeetingSceneWindow.h"
#include "internal/ui/meeting/SceneKeys.h"
#include "tests/ui/account/AccountKit.h"
#include "tests/ui/meeting/AccountMeetingCalls.h"
#include "tests/ui/meeting/MeetingGuiSupport.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Button.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/RadioGroup.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"

using namespace toolkit;
using meetingdomain::TermGroup;
using Strings = std::vector<std::string>;

namespace scenewindowtest {

using meetingtest::driver;

// Every scene made here has the medical template, and the save test counts on it: that key has to
// come back in the save request.
billing::MeetingScene scene(std::int64_t id, std::string name, std::string description = {})
{
    billing::MeetingScene s;
    s.ID = id;
    s.Name = std::move(name);
    s.Description = std::move(description);
    s.Template = "medical";
    return s;
}

std::string repeat(std::string_view unit, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

// The shell's side as the window sees it: answers set by the test, every
// call recorded, each `done` kept for the test to run.
struct FakeScenePort final : ui::MeetingScenePort {
    std::string selection = "general";
    meetingdomain::CustomScene custom;
    SceneList list;
    Strings languages { "中文", "英语" };

    struct Save {
        // 0 asks for a new scene; another value updates the scene with that ID.
        std::int64_t id;
        std::string name, description, templateKey;
        std::vector<TermGroup> groups;
        SceneDone done;
    };
    std::vector<Save> saves;
    // Refused deletions stay in here too, so the tests index it by the order in which the requests
    // were made.
    std::vector<std::pair<std::int64_t, DeleteDone>> deletes;
    std::vector<std::pair<std::string, std::vector<TermGroup>>> generations;
    // Holds the callback of the latest request only. A further generation replaces it, while
    // generations above keeps the text and terms of each one.
    TermsDone generated;
    std::vector<std::pair<std::string, meetingdomain::CustomScene>> applied;
    Strings statuses;

    std::string currentSelection() override { return selection; }
    meetingdomain::CustomScene customScene() override { return custom; }
    SceneList sceneList() override { return list; }
    // Records the call and leaves `selection` as it was, so currentSelection() goes on answering
    // the old key. When a test then sees a new scene named as the one in effect, the window has
    // taken it from its own apply and not from asking the port again.
    void applySelection(const std::string& key, const std::string& description, const std::vector<TermGroup>& groups) override
    {
        applied.push_back({ key, { description, groups } });
    }
    void saveScene(std::int64_t id, const std::string& name, const std::string& description, const std::string& templateKey,
        const std::vector<TermGroup>& groups, SceneDone done) override
    {
        saves.push_back({ id, name, description, templateKey, groups, std::move(done) });
    }
    void deleteScene(std::int64_t id, DeleteDone done) override { deletes.emplace_back(id, std::move(done)); }
    void generateTerms(const std::string& text, const std::vector<TermGroup>& groups, TermsDone done) override
    {
        generations.emplace_back(text, groups);
        generated = std::move(done);
    }
    Strings selectedMeetingLanguages() override { return languages; }
    void reportStatus(const std::string& text) override { statuses.push_back(text); }
    // The meeting context as scene sync loads it, when the test has one.
    std::shared_ptr<ui::MeetingSceneSync> sync;
    // With no sync set there is no error and the subscription is empty, so such a test gets no
    // load notice.
    core::Error contextLoadError() override { return sync ? sync->contextLoadError() : core::Error {}; }
    core::Subscription watchContext(std::function<void()> fn) override
    {
        return sync ? sync->watch(std::move(fn)) : core::Subscription {};
    }
};

// One open window over a fake port.
struct SceneWindow {
    // Made together with the struct, so a test can fill it before open() and can still read the
    // recorded calls after the window has closed.
    std::shared_ptr<FakeScenePort> port = std::make_shared<FakeScenePort>();
    std::shared_ptr<Window> w;

    // Fill the port before this call, as the window is created over it here. The frames run so
    // that the widgets can be looked up and checked right afterwards.
    void open()
    {
        w = ui::createMeetingDomainConfigWindow(driver().app(), port);
        w->show();
        driver().runFrames(2);
    }
    // A failed ASSERT returns from the test early, and this still closes the window so that it
    // isn't left open for the next test. A window that was never opened or is closed already is
    // left alone.
    ~SceneWindow()
    {
        if (w && !w->closed())
            w->close();
    }
    std::shared_ptr<RadioGroup> radio() { return driver().find<RadioGroup>(*w); }
    // Takes the label on screen, not the key. The frame lets the content below the list follow the
    // choice before the test reads it.
    void choose(const std::string& label)
    {
        radio()->setSelected(label);
        driver().runFrames(1);
    }
    // The fields are told apart by their placeholder, which has to match in full; terms() below is
    // content with the beginning of a longer one.
    std::shared_ptr<Entry> entry(std::string_view placeholder)
    {
        return driver().find<Entry>(*w, [&](Entry& e) { return e.placeholder() == placeholder; });
    }
    std::shared_ptr<Entry> description() { return entry("例：新能源汽车电池技术论坛，讲者是电池材料专家，会讲到固态电池、正极材料、能量密度和快充"); }
    std::shared_ptr<Entry> terms() { return driver().find<Entry>(*w, [](Entry& e) { return e.placeholder().starts_with("每种语言一段"); }); }
    std::shared_ptr<Entry> name() { return entry("场景名称，例：牙科种植研讨会"); }
    // Says nothing about whether the button can be seen; buttonShown() adds that check.
    std::shared_ptr<Button> button(std::string_view caption)
    {
        return driver().find<Button>(*w, [&](Button& b) { return b.text() == caption; });
    }
    // The result tells whether the caption could be tapped. Callers assert it, because the checks
    // after a tap that did not happen would look at the wrong state.
    bool tap(std::string_view caption)
    {
        bool ok = driver().tapCaption(*w, caption);
        driver().runFrames(1);
        return ok;
    }
    // Whether a label with exactly this text is on screen.
    bool shows(std::string_view text)
    {
        auto l = driver().find<Label>(*w, [&](Label& l) { return l.text() == text; });
        return l && test::AppProbe::isShowing(*l);
    }
    bool buttonShown(std::string_view caption)
    {
        auto b = button(caption);
        return b && test::AppProbe::isShowing(*b);
    }
};

const Strings builtinLabels { "通用", "学术教育（内置）", "医学（内置）", "金融投资（内置）", "AI区块链（内置）", "企业活动（内置）",
    "政府交流（内置）" };

// base is a copy, so the shared builtinLabels stays as it is when account scenes are added behind
// it.
Strings with(Strings base, const Strings& tail)
{
    base.insert(base.end(), tail.begin(), tail.end());
    return base;
}

} // namespace scenewindowtest

using namespace scenewindowtest;

TEST(MeetingSceneWindow, LoggedOutOffersBuiltinsAndTheCustomScene)
{
    TOOLKIT_REQUIRE_DISPLAY();
    SceneWindow s;
    s.port->selection = "custom";
    s.port->custom = { "电池论坛", { { "中文", { "固态电池" } } } };
    s.open();
    EXPECT_EQ(s.w->title(), "会议场景");
    // The port's list is not marked available, so no account scenes appear and custom closes the
    // list. The two account buttons are hidden for the same reason.
    EXPECT_EQ(s.radio()->options(), with(builtinLabels, { "自定义" }));
    EXPECT_EQ(s.radio()->selected(), "自定义");
    EXPECT_TRUE(s.shows("当前生效：自定义"));
    EXPECT_TRUE(s.shows("选择本场会议最贴近的场景，识别和翻译都会按该场景的专业术语优化；选择「通用」则完全不受影响。内置场景都不合适时，选「自定义」自己描述会议场景。（登录并连上服务器后可以建多个场景，换电脑也在。）"));
    EXPECT_FALSE(s.buttonShown("＋ 新建场景"));
    EXPECT_FALSE(s.buttonShown("删除这个场景"));
    EXPECT_TRUE(s.shows("自定义会议场景"));
    EXPECT_EQ(s.description()->text(), "电池论坛");
    EXPECT_EQ(s.terms()->text(), "【中文】\n固态电池");
    // 电池论坛 counts as four characters. The port's languages are Chinese and English and only
    // Chinese has a term, so the hint after it names English alone.
    EXPECT_TRUE(s.shows("4 / 200 字"));
    EXPECT_TRUE(s.shows("已勾选、但还没有术语的语言：英语。点「根据场景生成术语」只会补这些语言。"));

    // Pasting 250 characters keeps the first 200.
    s.description()->setText(repeat("电", 150) + repeat("a", 100));
    EXPECT_EQ(s.description()->text(), repeat("电", 150) + repeat("a", 50));
    EXPECT_TRUE(s.shows("200 / 200 字"));

    // Custom edits survive a built-in choice and are stored with it.
    s.choose("医学（内置）");
    // The note stands in for the editable content, which is why the generate button has to be gone
    // at the same time.
    EXPECT_TRUE(s.shows("内置场景只读。想在它的基础上加自己的描述和术语，点「新建场景」，选它作模板。"));
    EXPECT_FALSE(s.buttonShown("根据场景生成术语"));
    s.choose("自定义");
    EXPECT_EQ(s.description()->text(), repeat("电", 150) + repeat("a", 50));
    s.choose("医学（内置）");
    ASSERT_TRUE(s.tap("应用"));
    ASSERT_EQ(s.port->applied.size(), 1u);
    EXPECT_EQ(s.port->applied[0].first, "medical");
    EXPECT_EQ(s.port->applied[0].second.Description, repeat("电", 150) + repeat("a", 50));
    EXPECT_EQ(s.port->statuses, (Strings { "状态：会议场景已切换为「医学（内置）」，识别和翻译已同步生效" }));
    EXPECT_TRUE(s.shows("当前生效：医学（内置）"));

    // The general choice hides both the content and the note.
    s.choose("通用");
    EXPECT_FALSE(s.shows("内置场景只读。想在它的基础上加自己的描述和术语，点「新建场景」，选它作模板。"));

    // An empty custom scene is refused.
    s.choose("自定义");
    s.description()->setText("");
    s.terms()->setText("");
    ASSERT_TRUE(s.tap("应用"));
    EXPECT_TRUE(s.shows("请先填写会议场景描述或本场景术语，再点「应用」。"));
    // The one entry is the medical choice applied earlier, so the refused tap sent nothing to the
    // port.
    EXPECT_EQ(s.port->applied.size(), 1u);
}

TEST(MeetingSceneWindow, AccountScenesWithQuotaNamesAndSave)
{
    TOOLKIT_REQUIRE_DISPLAY();
    struct QuotaCase {
        int scenes;
        std::string selection;
        std::string text;
        bool enabled;
        Strings tail;
    };
    // Neither case sets a limit, and 6 applies then: 4 scenes leave room for 2, and 6 leave none.
    // Custom follows the account scenes only in the case that has it selected.
    const QuotaCase cases[] = {
        { 4, "scene:2", "已有 4 个场景，还能再建 2 个。", true, {} },
        { 6, "custom", "已有 6 个场景（最多 6 个），删掉一个才能再建。", false, { "自定义" } },
    };
    for (const auto& c : cases) {
        // A new window for each case; its destructor closes it at the end of the loop body, before
        // the next one opens.
        SceneWindow s;
        Strings names;
        for (int i = 1; i <= c.scenes; ++i) {
            s.port->list.scenes.push_back(scene(i, "场景" + std::to_string(i), "描述" + std::to_string(i)));
            names.push_back("场景" + std::to_string(i));
        }
        s.port->list.available = true;
        s.port->selection = c.selection;
        s.open();
        EXPECT_EQ(s.radio()->options(), with(with(builtinLabels, names), c.tail)) << c.scenes;
        EXPECT_TRUE(s.shows(c.text)) << c.scenes;
        // A used-up quota disables the button but doesn't take it away, so it has to be found in
        // both cases before its state is compared.
        ASSERT_TRUE(s.button("＋ 新建场景"));
        EXPECT_EQ(!s.button("＋ 新建场景")->disabled(), c.enabled) << c.scenes;
        EXPECT_TRUE(s.shows("选择本场会议最贴近的场景，识别和翻译都会按该场景的专业术语优化；选择「通用」则完全不受影响。内置场景都不合适时，点「新建场景」自己描述会议，最多可以建 6 个，换电脑登录也在。"));
    }

    SceneWindow s;
    s.port->list.scenes = { scene(2, "牙科研讨会", "种植牙"), scene(5, "电池论坛") };
    s.port->list.scenes[0].TermGroups = { { "中文", { "种植体" } } };
    s.port->list.available = true;
    s.port->selection = "scene:2";
    s.open();
    EXPECT_EQ(s.radio()->selected(), "牙科研讨会");
    EXPECT_TRUE(s.shows("当前生效：牙科研讨会"));
    EXPECT_TRUE(s.shows("场景内容：牙科研讨会"));
    EXPECT_EQ(s.name()->text(), "牙科研讨会");
    EXPECT_EQ(s.terms()->text(), "【中文】\n种植体");

    // 41 characters are refused at "应用", 40 are saved with the terms in
    // their clean form.
    s.name()->setText(repeat("名", 41));
    ASSERT_TRUE(s.tap("应用"));
    EXPECT_TRUE(s.shows("请填写场景名称（最多 40 个字）。"));
    EXPECT_TRUE(s.port->saves.empty());
    s.name()->setText(repeat("名", 40));
    // The repeated 种植体 and the list number before 骨粉 are there to be cleaned away. The field
    // itself is rewritten to the clean form when the save starts, without waiting for the answer.
    s.terms()->setText("【中文】\n种植体\n种植体\n1. 骨粉");
    ASSERT_TRUE(s.tap("应用"));
    ASSERT_EQ(s.port->saves.size(), 1u);
    EXPECT_EQ(s.port->saves[0].id, 2);
    EXPECT_EQ(s.port->saves[0].name, repeat("名", 40));
    EXPECT_EQ(s.port->saves[0].templateKey, "medical");
    EXPECT_EQ(s.terms()->text(), "【中文】\n种植体\n骨粉");
    EXPECT_TRUE(s.shows("正在保存……"));
    // No answer has come yet, and the disabled button keeps a second tap from starting another
    // save of the same scene.
    EXPECT_TRUE(s.button("应用")->disabled());

    // A refusal keeps the selection.
    s.port->saves[0].done({}, billing::APIError { 409, "scene_name_taken" }.error());
    driver().runFrames(1);
    EXPECT_FALSE(s.button("应用")->disabled());
    EXPECT_TRUE(s.shows("保存失败：已经有同名的场景了（也不能叫「通用」），请换一个名字"));
    // Applying waits for a successful save. The earlier taps therefore left the scene in effect
    // alone: the first was refused for its name, the second by the service.
    EXPECT_TRUE(s.port->applied.empty());

    ASSERT_TRUE(s.tap("应用"));
    ASSERT_EQ(s.port->saves.size(), 2u);
    // The answer brings the scene under its new name. The option takes that label while the key
    // applied stays scene:2, since the key is made from the ID and a rename doesn't change that.
    auto saved = scene(2, repeat("名", 40), "种植牙");
    s.port->saves[1].done(saved, core::Error());
    driver().runFrames(1);
    EXPECT_EQ(s.radio()->selected(), repeat("名", 40));
    ASSERT_EQ(s.port->applied.size(), 1u);
    EXPECT_EQ(s.port->applied[0].first, "scene:2");
    EXPECT_EQ(s.port->statuses.back(), "状态：会议场景已切换为「" + repeat("名", 40) + "」，识别和翻译已同步生效");
}

TEST(MeetingSceneWindow, CreateAndDeleteScenes)
{
    TOOLKIT_REQUIRE_DISPLAY();
    SceneWindow s;
    s.port->list.scenes = { scene(3, "电池论坛") };
    s.port->list.available = true;
    s.port->selection = "scene:3";
    s.open();

    ASSERT_TRUE(s.tap("＋ 新建场景"));
    auto formName = s.entry("新场景的名称");
    ASSERT_TRUE(formName && test::AppProbe::isShowing(*formName));
    formName->setText(repeat("名", 41));
    ASSERT_TRUE(s.tap("创建"));
    EXPECT_TRUE(s.shows("场景名称最多 40 个字。"));
    formName->setText("  ");
    ASSERT_TRUE(s.tap("创建"));
    EXPECT_TRUE(s.shows("请填写场景名称。"));
    // Both names were refused in the form, before any request. The form stays open, so the next
    // attempt goes on in the same field.
    EXPECT_TRUE(s.port->saves.empty());

    formName->setText(repeat("名", 40));
    auto templates = driver().find<Select>(*s.w);
    ASSERT_TRUE(templates);
    // A new form starts without a template. Picking the label 医学 has to reach the port as the key
    // medical.
    EXPECT_EQ(templates->selected(), "不用模板");
    ASSERT_TRUE(driver().pickOption(*templates, "医学"));
    ASSERT_TRUE(s.tap("创建"));
    ASSERT_EQ(s.port->saves.size(), 1u);
    EXPECT_EQ(s.port->saves[0].id, 0);
    EXPECT_EQ(s.port->saves[0].templateKey, "medical");
    EXPECT_TRUE(s.button("创建")->disabled());
    s.port->saves[0].done(scene(9, repeat("名", 40)), core::Error());
    driver().runFrames(1);
    EXPECT_EQ(s.radio()->selected(), repeat("名", 40));
    EXPECT_TRUE(s.shows("场景已创建。填写描述、生成或填写术语后点「应用」开始使用。"));
    // The port's list still holds a single scene. The count of 2 and the new option come from the
    // window adding the scene it got in the answer, and 6 - 2 leaves 4.
    EXPECT_TRUE(s.shows("已有 2 个场景，还能再建 4 个。"));
    EXPECT_TRUE(s.port->applied.empty()) << "creating applies nothing";

    // Deleting another scene than the effective one leaves the selection.
    ASSERT_TRUE(s.tap("删除这个场景"));
    EXPECT_TRUE(s.shows("删除后，这个场景和它下面的术语都会删掉（换电脑登录也没有了），不能恢复。"));
    // Cancelling brings the delete button back. That it sent nothing shows below, where the
    // confirmed round is the first entry in deletes.
    ASSERT_TRUE(s.tap("取消"));
    EXPECT_TRUE(s.buttonShown("删除这个场景"));
    ASSERT_TRUE(s.tap("删除这个场景"));
    ASSERT_TRUE(s.tap("确定删除「" + repeat("名", 40) + "」"));
    ASSERT_EQ(s.port->deletes.size(), 1u);
    EXPECT_TRUE(s.shows("正在删除……"));
    s.port->deletes[0].second(core::Error());
    driver().runFrames(1);
    // The chosen option no longer exists, so the choice moves to 通用. The choice in the list and
    // the scene in effect are separate things, and the latter is still 电池论坛.
    EXPECT_EQ(s.radio()->selected(), "通用");
    EXPECT_TRUE(s.port->applied.empty());
    EXPECT_TRUE(s.shows("当前生效：电池论坛"));

    // A refused deletion shows why; the effective scene's deletion applies
    // general.
    s.choose("电池论坛");
    ASSERT_TRUE(s.tap("删除这个场景"));
    ASSERT_TRUE(s.tap("确定删除「电池论坛」"));
    s.port->deletes[1].second(core::Error("connection refused"));
    driver().runFrames(1);
    // The operator reads a general network message here; the text of the error itself is not
    // passed on.
    EXPECT_TRUE(s.shows("删除失败：网络异常，请稍后重试"));
    EXPECT_TRUE(s.buttonShown("删除这个场景"));
    ASSERT_TRUE(s.tap("删除这个场景"));
    ASSERT_TRUE(s.tap("确定删除「电池论坛」"));
    s.port->deletes[2].second(core::Error());
    driver().runFrames(1);
    // Both account scenes are gone and custom is not the selection, so nothing follows the
    // built-ins.
    EXPECT_EQ(s.radio()->options(), builtinLabels);
    ASSERT_EQ(s.port->applied.size(), 1u);
    EXPECT_EQ(s.port->applied[0].first, "general");
    EXPECT_TRUE(s.shows("当前生效：通用"));
    // One status for each deletion that succeeded. Neither the refused one nor the change to
    // general adds a line of its own.
    EXPECT_EQ(s.port->statuses, (Strings { "状态：已删除会议场景「" + repeat("名", 40) + "」", "状态：已删除会议场景「电池论坛」" }));
}

TEST(MeetingSceneWindow, GeneratedTermsMergeWithEditsAndLateResultsAreDropped)
{
    TOOLKIT_REQUIRE_DISPLAY();
    SceneWindow s;
    s.port->selection = "custom";
    s.open();
    ASSERT_TRUE(s.tap("根据场景生成术语"));
    EXPECT_TRUE(s.shows("请先填写会议场景描述。"));
    // With no description there is nothing to generate from, so the tap ends in the message and
    // the port is not asked.
    EXPECT_TRUE(s.port->generations.empty());

    s.description()->setText("  电池论坛 ");
    s.terms()->setText("【中文】\n固态电池");
    ASSERT_TRUE(s.tap("根据场景生成术语"));
    ASSERT_EQ(s.port->generations.size(), 1u);
    // The blanks around the description are gone in the request. The terms go along as groups read
    // from the field, which shows the receiver what Chinese already has.
    EXPECT_EQ(s.port->generations[0].first, "电池论坛");
    EXPECT_EQ(s.port->generations[0].second, (std::vector<TermGroup> { { "中文", { "固态电池" } } }));
    EXPECT_TRUE(s.shows("正在生成术语，请稍候……"));
    EXPECT_TRUE(s.button("根据场景生成术语")->disabled());

    // An edit made while the request runs survives the merge.
    s.terms()->setText("【中文】\n固态电池\n正极材料");
    s.port->generated({ { "英语", { "solid-state battery" } } }, core::Error());
    driver().runFrames(1);
    EXPECT_EQ(s.terms()->text(), "【中文】\n固态电池\n正极材料\n【英语】\nsolid-state battery");
    EXPECT_TRUE(s.shows("已为英语生成 1 个术语，请检查、删改后点「应用」。"));
    EXPECT_FALSE(s.button("根据场景生成术语")->disabled());
    // The merge gave English its first term, so the hint has to go by itself, with no edit by the
    // operator.
    EXPECT_FALSE(s.shows("已勾选、但还没有术语的语言：英语。点「根据场景生成术语」只会补这些语言。"));

    // Both languages have terms by now, and the button still starts a new request.
    ASSERT_TRUE(s.tap("根据场景生成术语"));
    s.port->generated({}, core::Error("当前没有可用的大模型服务"));
    driver().runFrames(1);
    EXPECT_TRUE(s.shows("生成失败：当前没有可用的大模型服务。可以直接在下面手动填写术语。"));

    // A result for a closed window changes nothing and reaches nobody.
    ASSERT_TRUE(s.tap("根据场景生成术语"));
    // Taken before closing because terms() searches the window. Holding the pointer keeps the
    // field alive, so its text can still be read afterwards.
    auto terms = s.terms();
    s.w->close();
    // The port keeps the callback longer than the window lives, so it can run after the close and
    // must leave the old field as it was.
    s.port->generated({ { "泰语", { "แบตเตอรี่" } } }, core::Error());
    EXPECT_EQ(terms->text(), "【中文】\n固态电池\n正极材料\n【英语】\nsolid-state battery");
}

// What answers the operator comes into view from under the fixed footer; the
// wheel scrolls the column wherever it turns, over a field as well.
TEST(MeetingSceneWindow, AnswersComeIntoViewAndTheWheelScrolls)
{
    TOOLKIT_REQUIRE_DISPLAY();
    using meetingtest::inView;
    SceneWindow s;
    s.port->list.scenes = { scene(2, "牙科研讨会", "种植牙"), scene(5, "电池论坛", repeat("电", 150) + repeat("a", 100)) };
    // Enough scenes that the new-scene form opens below the fold.
    for (int id = 6; id < 12; ++id)
        s.port->list.scenes.push_back(scene(id, "场景" + std::to_string(id)));
    // Eight scenes are listed, more than the 6 allowed when no limit is set, so the limit is
    // raised to keep the new-scene button usable.
    s.port->list.limit = 10;
    s.port->list.available = true;
    s.port->selection = "scene:2";
    s.open();
    auto column = driver().find<Scroll>(*s.w);
    ASSERT_TRUE(column);
    // Returns the label itself, because these checks ask where it lies and not just whether it is
    // showing, as shows() does.
    auto label = [&](std::string_view text) { return driver().find<Label>(*s.w, [&](Label& l) { return l.text() == text; }); };
    // Scrolled by the user so that `o` just shows at the foot of the view.
    auto atTheFoot = [&](const CanvasObject& o) {
        // The object's position less the content's, plus its height, is its lower edge measured
        // from the top of the content, whatever the scroll is now. Taking off the height of the
        // view gives the offset that puts that edge at the bottom: an edge at 900 in a view 500
        // high needs an offset of 400.
        column->scrollToOffset({ 0, o.absolutePosition().y - column->content()->absolutePosition().y + o.size().height
                                        - column->size().height });
        driver().runFrames(1);
        ASSERT_TRUE(inView(o));
    };

    // A stored description longer than the limit is cut when shown.
    s.choose("电池论坛");
    EXPECT_EQ(s.description()->text(), repeat("电", 150) + repeat("a", 50));
    EXPECT_TRUE(s.shows("200 / 200 字"));

    // The wheel over the fields scrolls the column: up over the name, down
    // over the description, whose text has nothing to scroll.
    s.choose("牙科研讨会");
    ASSERT_TRUE(inView(*s.name()));
    const float shown = column->offset().y;
    // A positive amount turns the wheel up and makes the offset smaller, so the column must not be
    // at its top already. The -60 below turns it down again.
    meetingtest::wheelOver(*s.w, *s.name(), 30);
    EXPECT_LT(column->offset().y, shown);
    const float higher = column->offset().y;
    ASSERT_TRUE(inView(*s.description()));
    meetingtest::wheelOver(*s.w, *s.description(), -60);
    EXPECT_GT(column->offset().y, higher);

    // The form opens in view; "创建" tapped at the foot of the view shows
    // its message.
    column->scrollToTop();
    ASSERT_TRUE(driver().reveal(*s.w, s.button("＋ 新建场景")));
    ASSERT_TRUE(s.tap("＋ 新建场景"));
    auto formName = s.entry("新场景的名称");
    EXPECT_TRUE(inView(*formName));
    formName->setText("发布会");
    // With the button at the very foot there is no room left under it, so a message shown below it
    // can be seen only if the window scrolls.
    atTheFoot(*s.button("创建"));
    driver().tap(s.button("创建"));
    driver().runFrames(1);
    ASSERT_EQ(s.port->saves.size(), 1u);
    ASSERT_TRUE(label("正在创建……"));
    EXPECT_TRUE(inView(*label("正在创建……")));

    // The answer comes after the operator scrolled elsewhere; refused here
    // for want of a login, it says so.
    column->scrollToBottom();
    driver().runFrames(1);
    s.port->saves[0].done({}, ui::errNotLoggedIn);
    driver().runFrames(1);
    ASSERT_TRUE(label("创建失败：当前未登录，请先登录"));
    EXPECT_TRUE(inView(*label("创建失败：当前未登录，请先登录")));

    // "应用" in the footer: the content's message comes into view.
    column->scrollToTop();
    driver().runFrames(1);
    ASSERT_TRUE(s.tap("应用"));
    ASSERT_EQ(s.port->saves.size(), 2u);
    ASSERT_TRUE(label("正在保存……"));
    EXPECT_TRUE(inView(*label("正在保存……")));
    // Back to the top between the request and its answer, so that the answer has to bring its own
    // message into view and can't profit from the scrolling done for the one before it.
    column->scrollToTop();
    driver().runFrames(1);
    s.port->saves[1].done({}, ui::errNotLoggedIn);
    driver().runFrames(1);
    ASSERT_TRUE(label("保存失败：当前未登录，请先登录"));
    EXPECT_TRUE(inView(*label("保存失败：当前未登录，请先登录")));

    // The delete row's question.
    atTheFoot(*s.button("删除这个场景"));
    driver().tap(s.button("删除这个场景"));
    driver().runFrames(1);
    EXPECT_TRUE(inView(*label("删除后，这个场景和它下面的术语都会删掉（换电脑登录也没有了），不能恢复。")));
    // The question and the button that answers it are checked separately, as one could be in view
    // while the other lies under the footer.
    EXPECT_TRUE(inView(*s.button("确定删除「牙科研讨会」")));
}

// The service answers the selected scene's context with more than the
// client takes: its terms stay unloaded, and the window where the scene is
// chosen says so under the scene in effect, with the cause, whether it was
// open when the load failed or opened later. A later load that succeeds
// takes the notice away.
TEST(MeetingSceneWindow, AContextThatCannotBeLoadedIsShownUnderTheSceneInEffect)
{
    TOOLKIT_REQUIRE_DISPLAY();
    AccountKit kit;
    ui::MeetingSceneSync::Parts parts;
    parts.client = kit.service->sharedClient();
    // The sync and the client are real and only the service is fake, so the cause shown in the
    // notice is the client's own text.
    parts.calls = std::make_shared<meetingtest::AccountMeetingCalls>(*kit.service);
    auto sync = std::make_shared<ui::MeetingSceneSync>(std::move(parts));
    // Created through the client, so the service knows the scene and the key below carries the ID
    // it gave out.
    const std::int64_t id
        = MUST(kit.service->clientWithToken(kit.fake.issueToken(kit.alice))->CreateMeetingScene("心内科", "", "", {})).ID;
    const std::string key = "scene:" + std::to_string(id);

    // The padding alone is 8u << 20 = 8388608 bytes, and the JSON around it takes the body past
    // the limit. The answer is a success by its status, so the failure arises while the client
    // reads it.
    auto oversize = [&] {
        // A 200 answer one byte over the 8 MiB the client reads.
        const fakes::WebFault fault { .body = "{\"terminology\":[],\"pad\":\"" + std::string(8u << 20, 'x') + "\"}" };
        // Both ports get the fault; otherwise a proper answer could still come from the other one.
        for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
            kit.fake.setFault(port, "/api/v1/meeting-context", fault);
    };
    // Gives the notice only if it is showing, lies in view and has a height. A label that exists
    // but was squeezed to nothing counts as none.
    auto notice = [](SceneWindow& s) -> std::string {
        auto l = driver().find<Label>(*s.w, [](Label& l) { return l.text().starts_with("场景术语加载失败："); });
        // Shown with room of its own in the window, as the operator reads it.
        const bool shown = l && test::AppProbe::isShowing(*l) && meetingtest::inView(*l) && l->size().height > 0;
        return shown ? l->text() : std::string("<none>");
    };
    // The cause as the client gives it.
    auto tellsTheCause = [](const std::string& text) { return text.find("response body too large") != std::string::npos; };

    // The load at login fails before the window opens.
    oversize();
    // The fault is set before the login so that the first context load meets it, and settle() lets
    // that load finish before the results are checked.
    kit.logIn(kit.alice);
    sync->onLogin(kit.alice, key, {}, {});
    kit.settle();
    // Proves that the context was asked for, so the empty terminology after it comes from the
    // failed load and not from a request that never went out.
    ASSERT_GT(kit.callsTo("GET", "/api/v1/meeting-context"), 0u);
    EXPECT_TRUE(sync->terminology().empty());
    {
        SceneWindow s;
        // Set before open(), so the window can read the failure that has already happened and
        // watch for the next result.
        s.port->sync = sync;
        s.port->selection = key;
        auto [scenes, limit] = sync->scenes();
        s.port->list = { scenes, limit, sync->available() };
        s.open();
        EXPECT_TRUE(s.shows("当前生效：心内科"));
        EXPECT_TRUE(tellsTheCause(notice(s))) << notice(s);
        // The cause in the middle is in the client's words, so only the fixed advice at the end is
        // compared in full.
        EXPECT_TRUE(notice(s).ends_with("。识别和翻译暂时用不上这个场景的术语，点「应用」可以再加载一次。")) << notice(s);

        // Loaded again with a proper answer: the notice goes.
        kit.fake.clearFaults();
        // Nothing touches the window here. It learns of the new result through watchContext(), and
        // the frame after settle() gives it the chance to take the notice away.
        sync->loadContext(key);
        kit.settle();
        driver().runFrames(1);
        EXPECT_EQ(notice(s), "<none>");

        // Failing while the window is open: it appears there at once.
        oversize();
        sync->loadContext(key);
        kit.settle();
        driver().runFrames(1);
        EXPECT_TRUE(tellsTheCause(notice(s))) << notice(s);
    }

    // Logged out: nothing to load, nothing to report.
    sync->onLogout();
    SceneWindow s;
    s.port->sync = sync;
    s.open();
    EXPECT_EQ(notice(s), "<none>");
}

TEST(MeetingSceneWindow, ToggleOpensAFreshWindowAndClosesIt)
{
    TOOLKIT_REQUIRE_DISPLAY();
    auto parent = driver().app().newWindow("control");
    parent->resize({ 300, 200 });
    parent->show();
    auto port = std::make_shared<FakeScenePort>();
    port->selection = "finance";
    // Declared outside the block because the log function holds a reference to it and must not
    // outlive it.
    Strings lines;
    {
        // The block ends this object before the lines are compared, so a line logged while it is
        // destroyed would be noticed too.
        ui::MeetingSceneWindow scenes(driver().app(), parent, port, [&](std::string_view l) { lines.emplace_back(l); });
        scenes.toggleMeetingSceneWindow();
        // Kept beyond the second toggle to ask the old window whether it is closed, as windows()
        // gives none by then.
        auto w = scenes.windows().window();
        ASSERT_TRUE(w);
        driver().runFrames(2);
        EXPECT_EQ(driver().find<RadioGroup>(*w)->selected(), "金融投资（内置）");
        scenes.toggleMeetingSceneWindow();
        EXPECT_TRUE(w->closed());
        EXPECT_FALSE(scenes.windows().window());
    }
    // Only the opening is logged, with the key and not the label; closing adds no line.
    EXPECT_EQ(lines, (Strings { "meeting_domain_config_opened current=\"finance\"" }));
    parent->close();
}
