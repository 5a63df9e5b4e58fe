/*
 * Drives the import card through its widgets in the test driver's window: tests tap boxes and
 * captions, then check the ticks, the confirm callback and the languages applied to the manager.
 * The fixture opens the card with a stub file picker and keeps picked titles and confirmations,
 * while the base fixture records applied languages and runs posted UI tasks by source name. A
 * manuscript check needs two steps in order: the clock runs the background job, then runPosted
 * delivers its result. The last test checks the language grid without a card.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "internal/core/Strings.h"
#include "internal/ui/scriptwindow/ImportCard.h"
#include "tests/ui/scriptwindow/ScriptWindowGuiFixture.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"
#include "toolkit/Layouts.h"
#include "toolkit/testing/TestDriver.h"
#include "toolkit/widget/Check.h"

using namespace toolkit;
using Strings = std::vector<std::string>;
using ui::SpeechScriptImportMode;

namespace {

// Walks depth first and keeps the tree's child order. ticks() and box() depend on that order,
// because nothing in a Check says which group it belongs to.
void collect(const ObjectPtr& o, std::vector<std::shared_ptr<Check>>& out)
{
    if (auto c = std::dynamic_pointer_cast<Check>(o))
        out.push_back(c);
    for (const auto& child : o->children())
        collect(child, out);
}

// (caption, ticked) of every box of the card, spoken boxes first.
std::vector<std::pair<std::string, bool>> ticks(const std::vector<std::shared_ptr<Check>>& boxes)
{
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& b : boxes)
        out.emplace_back(b->text(), b->checked());
    return out;
}

class ImportCardTest : public scriptwindowtest::GuiManagerTest {
protected:
    // The base TearDown calls this before it closes the window, so the test's reference to the
    // card does not outlive the window.
    void dropWidgets() override { card.reset(); }

    void open(speechscript::Script s, SpeechScriptImportMode mode, bool withPicker = true)
    {
        ui::ScriptFilePicker picker;
        if (withPicker) {
            // Answers inside the tap itself, with no dialog. It reads `manuscript` when called,
            // not when the card opens, so a test can point it at another file between two taps.
            picker = [this](const std::string& title, std::function<void(const std::string&)> chosen) {
                pickTitles.push_back(title);
                chosen(manuscript);
            };
        }
        card = ui::showSpeechScriptImportDialog(*window, m,
            ui::ScriptWindowParts { .runner = &runner, .needsAzure = [](std::string_view) { return false; } },
            std::move(s), mode, picker, [this](speechscript::Script s, Strings spoken, std::string note) {
                confirmed.push_back({ std::move(s), std::move(spoken), std::move(note) });
            });
        d().runFrames(2);
    }
    std::vector<std::shared_ptr<Check>> boxes()
    {
        std::vector<std::shared_ptr<Check>> out;
        collect(card->popup()->content(), out);
        return out;
    }
    // A language can have a box in both groups, so the flat list is split at the number of spoken
    // options. With 中文 and 英语 as spoken options the count is 2: box("英语", true) starts at index 2
    // and skips the spoken 英语 at index 1. Null means the group does not offer that language.
    std::shared_ptr<Check> box(const std::string& caption, bool target)
    {
        auto all = boxes();
        auto spokenCount = card->state().spokenOptions().size();
        for (std::size_t i = target ? spokenCount : 0; i < (target ? all.size() : spokenCount); ++i) {
            if (all[i]->text() == caption)
                return all[i];
        }
        return nullptr;
    }
    // Looks the box up anew on each call, since a tap can change which target boxes exist. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void tapBox(const std::string& caption, bool target)
    {
        auto b = box(caption, target);
        ASSERT_TRUE(b) << caption;
        d().tap(b);
        d().runFrames(2);
    }
    struct Confirmed {
        speechscript::Script script;
        Strings spoken;
        std::string note;
    };
    std::shared_ptr<ui::SpeechScriptImportCard> card;
    // One entry for each call of the confirm callback, so its size also shows that a refused or
    // cancelled card handed nothing over.
    std::vector<Confirmed> confirmed;
    Strings pickTitles;
    // The path the stub picker answers with; set it before tapping the manuscript button.
    std::string manuscript;
};

TEST_F(ImportCardTest, OffersAndTicksFromTheMainWindowAndRebuildsTargets)
{
    open(scriptwindowtest::chineseEnglish(), SpeechScriptImportMode::Import);
    ASSERT_TRUE(card->popup()->shown());
    EXPECT_TRUE(card->popup()->modal());
    EXPECT_TRUE(d().findByCaption(*window, "导入讲稿：稿子.docx"));
    EXPECT_FALSE(d().findByCaption(*window, "选原稿核对（可选）")) << "no manuscript check for a .docx";
    using T = std::vector<std::pair<std::string, bool>>;
    // The first two entries are the spoken group, the rest the targets. 中文 is missing from the
    // targets because it is the one speaker language.
    EXPECT_EQ(ticks(boxes()), (T { { "中文", true }, { "英语", false }, { "英语", true }, { "泰语", true } }));

    tapBox("英语", false);
    EXPECT_EQ(ticks(boxes()),
        (T { { "中文", true }, { "英语", true }, { "中文", false }, { "英语", true }, { "泰语", true } }));
    EXPECT_NE(core::join(d().shownTexts(*window), "").find("讲者会说好几种语言"), std::string::npos)
        << "the summary follows the ticks";
    // This target box exists only because 英语 was ticked as spoken above; with 中文 as the one
    // speaker language there would be nothing to tap.
    tapBox("中文", true);
    tapBox("中文", false);
    // 英语 is the one speaker language now: not offered, its tick dropped;
    // 中文 stays ticked as a target.
    EXPECT_EQ(ticks(boxes()), (T { { "中文", false }, { "英语", true }, { "中文", true }, { "泰语", true } }));
    EXPECT_EQ(card->state().targets(), (Strings { "中文", "泰语" }));

    ASSERT_TRUE(d().tapCaption(*window, "确定导入"));
    d().runFrames(2);
    EXPECT_FALSE(card->popup()->shown());
    ASSERT_EQ(confirmed.size(), 1U);
    EXPECT_EQ(confirmed[0].spoken, (Strings { "英语" }));
    EXPECT_EQ(confirmed[0].note, "");
    EXPECT_EQ(confirmed[0].script.Langs, (Strings { "中文", "英语" }));
    ASSERT_EQ(applied.size(), 1U);
    // The speaker language moved from 中文 to 英语, so the source is applied along with the targets.
    // With one speaker language no window is set to show the speaker's own words, hence the empty
    // list below.
    EXPECT_EQ(applied[0], (std::pair<std::string, Strings> { "英语", { "中文", "泰语" } }));
    EXPECT_TRUE(m->windows().empty());
    EXPECT_EQ(linesWith("speech_script_import_confirm"),
        (Strings { R"(speech_script_import_confirm mode=0 spoken=["英语"] targets=["中文" "泰语"] source="中文"->"英语" langs=["中文" "英语"])" }));
}

// A refused confirm leaves the card open and usable: the same card is corrected and confirmed in
// the second half.
TEST_F(ImportCardTest, NoSpokenLanguageIsRefusedOnConfirm)
{
    open(scriptwindowtest::chineseEnglish(), SpeechScriptImportMode::Languages);
    EXPECT_TRUE(d().findByCaption(*window, "讲者语言和翻译语言"));
    tapBox("中文", false);
    ASSERT_TRUE(d().tapCaption(*window, "确定"));
    d().runFrames(2);
    EXPECT_TRUE(card->popup()->shown());
    EXPECT_TRUE(confirmed.empty());
    auto texts = d().shownTexts(*window);
    EXPECT_NE(std::ranges::find(texts, "请至少勾一种讲者会说的语言。"), texts.end());

    // Two spoken languages: the targets become the windows that show the
    // speaker's own words.
    tapBox("中文", false);
    tapBox("英语", false);
    ASSERT_TRUE(d().tapCaption(*window, "确定"));
    // One entry, although confirm was tapped twice: the refused attempt did not reach the
    // callback.
    ASSERT_EQ(confirmed.size(), 1U);
    EXPECT_EQ(m->windows(), (Strings { "英语", "泰语" }));
    // 中文 is still among the spoken languages, so it stays the source even though 英语 is now spoken
    // too.
    EXPECT_EQ(applied.back(), (std::pair<std::string, Strings> { "中文", { "英语", "泰语" } }));
}

TEST_F(ImportCardTest, ManuscriptCheckRunsInTheBackgroundAndKeepsItsNote)
{
    manuscript = dir.path("original.txt").string();
    {
        // The inner scope closes the stream, so the text is on disk before the check reads it.
        std::ofstream f(manuscript);
        f << "大家好\nHello everyone\n欢迎\nWelcome\n";
    }
    // The upper-case ending still counts as a text file, so the manuscript button is offered. The
    // script itself is passed in memory; no ai.TXT is written.
    open(scriptwindowtest::chineseEnglish(dir.path("ai.TXT").string()), SpeechScriptImportMode::Append);
    auto capture = d().capturePng(*window, "import_card.png");
    EXPECT_TRUE(capture) << "the card's picture is kept as test output";

    ASSERT_TRUE(d().tapCaption(*window, "选原稿核对（可选）"));
    d().runFrames(2);
    EXPECT_EQ(pickTitles, (Strings { "选择客户的原稿（核对 AI 有没有改字）" }));
    EXPECT_TRUE(d().findByCaption(*window, "正在核对……"));
    // Until here the job has not finished, which is why the progress text could be seen. The clock
    // must run first: only then is there a posted result for runPosted to deliver.
    clock.runUntilIdle();
    EXPECT_EQ(runPosted("speech_script_import"), 1);
    EXPECT_TRUE(card->verifyNote().starts_with("核对原稿：")) << card->verifyNote();
    EXPECT_TRUE(d().findByCaption(*window, card->verifyNote()));
    EXPECT_EQ(linesWith("speech_script_verify original=").size(), 1U);

    // A failed check shows its cause and keeps the earlier note.
    const auto earlier = card->verifyNote();
    // The picker now answers with a file that does not exist, so the second check fails after a
    // first one succeeded.
    manuscript = dir.path("missing.txt").string();
    ASSERT_TRUE(d().tapCaption(*window, "选原稿核对（可选）"));
    clock.runUntilIdle();
    runPosted("speech_script_import");
    EXPECT_EQ(card->verifyNote(), earlier);
    bool failureShown = false;
    for (const auto& t : d().shownTexts(*window))
        failureShown = failureShown || t.starts_with("核对失败：");
    EXPECT_TRUE(failureShown);

    ASSERT_TRUE(d().tapCaption(*window, "确定追加"));
    ASSERT_EQ(confirmed.size(), 1U);
    EXPECT_EQ(confirmed[0].note, earlier);
}

// The card is cancelled while its check is still under way, so the result arrives with no card to
// take it.
TEST_F(ImportCardTest, ResultForAGoneCardIsDropped)
{
    manuscript = dir.path("original.md").string();
    {
        std::ofstream f(manuscript);
        f << "大家好\n";
    }
    open(scriptwindowtest::chineseEnglish(dir.path("ai.md").string()), SpeechScriptImportMode::Import);
    ASSERT_TRUE(d().tapCaption(*window, "选原稿核对（可选）"));
    ASSERT_TRUE(d().tapCaption(*window, "取消"));
    d().runFrames(2);
    EXPECT_FALSE(card->popup()->shown());
    // The fixture's own reference would keep the card alive and the late result would still find
    // it.
    card.reset();
    clock.runUntilIdle();
    // The result is still posted and its task runs, hence 1. The task itself has to cope with the
    // card being gone.
    EXPECT_EQ(runPosted("speech_script_import"), 1);
    EXPECT_TRUE(confirmed.empty());
}

// A plain TEST without the GUI fixture, so it checks for a display itself.
TEST(LanguageChecks, BuildingFiresNothingAndARefusedTickIsSetBackOnce)
{
    TOOLKIT_REQUIRE_DISPLAY();
    Strings calls;
    bool accept = true;
    // The ticked languages are given as "en" and "Thai" but must tick 英语 and 泰语: they are matched
    // by language, not by text. The callback's return value decides whether a tick stays.
    auto grid = ui::newLanguageChecks({ "中文", "英语", "泰语", "日语", "韩语" }, { "en", "Thai" },
        [&](const std::string& lang, bool ticked) {
            calls.push_back(lang + (ticked ? "+" : "-"));
            return accept;
        });
    std::vector<std::shared_ptr<Check>> boxes;
    collect(grid, boxes);
    ASSERT_EQ(boxes.size(), 5U);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ticks(boxes), (std::vector<std::pair<std::string, bool>> {
                                { "中文", false }, { "英语", true }, { "泰语", true }, { "日语", false }, { "韩语", false } }));
    grid->resize({ 600, grid->minSize().height });
    // Five boxes in four columns: index 3 ends the first row and index 4 starts the second.
    EXPECT_EQ(boxes[3]->position().y, boxes[0]->position().y);
    EXPECT_GT(boxes[4]->position().y, boxes[0]->position().y) << "four columns";

    boxes[0]->setChecked(true);
    EXPECT_TRUE(boxes[0]->checked());
    accept = false;
    boxes[1]->setChecked(false);
    EXPECT_TRUE(boxes[1]->checked()) << "refused: set back";
    // The refused change is reported once as "英语-". Setting the box back must not call the
    // callback again, or a "英语+" would follow.
    EXPECT_EQ(calls, (Strings { "中文+", "英语-" }));
}

} // namespace
