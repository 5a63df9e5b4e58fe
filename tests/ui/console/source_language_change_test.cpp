/*
 * Drives ui::SourceLanguageChange through callbacks that record what they are asked, then checks
 * ui::moveSpeakerWindows on its own. SourceFixture::SetUp wires the change to a LanguageState, a
 * MapPrefs and lambdas over the fixture's fields, so a test sets fields, calls the change and
 * reads the logs. RecordingOps runs window operations on the caller's stack, so their effects are
 * in the logs when the call returns. The last test needs no fixture: it scripts the answers of
 * SpeakerWindowMoves and compares the order in which the moves are asked for.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/console/SourceLanguageChange.h"
#include "tests/ui/TestPrefs.h"

namespace {

using Strings = std::vector<std::string>;

// Runs `fn` before returning instead of queueing it. A test can therefore read `calls` straight
// after the change, and "sync" lands at its true place between "clear" and "debounce".
struct RecordingOps final : ui::WindowOpSink {
    Strings labels;
    void Enqueue(std::string label, std::function<void()> fn) override
    {
        labels.push_back(std::move(label));
        fn();
    }
    core::Result<> Do(std::string label, std::function<void()> fn) override
    {
        labels.push_back(std::move(label));
        fn();
        return {};
    }
};

struct SourceFixture : ::testing::Test {
    ui::UITaskQueue queue;
    ui::LanguageState languages;
    MapPrefs prefs;
    RecordingOps ops;
    Strings calls, status, selected;
    std::string committed, live, entry;
    // The reply `confirm` gives to a question; `confirms` counts how many were asked.
    bool answer = true;
    int confirms = 0;
    Strings cardCandidates;
    // Holds the card's callback so a test can pick a language later, as a tap would. It stays
    // empty until showSwitchCard has been called.
    std::function<void(const std::string&)> cardChoice;
    std::unique_ptr<ui::SourceLanguageChange> change;

    void SetUp() override
    {
        languages.ensureSourceInTargets();
        ui::SourceLanguageParts p;
        p.queue = &queue;
        p.prefs = &prefs;
        p.languages = &languages;
        p.windowOps = &ops;
        p.windows.syncLanguageWindows = [this] { calls.push_back("sync"); };
        // The three text callbacks read the fixture's strings at the time of the call, so a test
        // can put text on screen after SetUp without building the change again.
        p.committedText = [this] { return committed; };
        p.liveText = [this] { return live; };
        p.sourceEntryText = [this] { return entry; };
        p.confirm = [this](const std::string& title, const std::string& message, std::function<void(bool)> fn) {
            ++confirms;
            EXPECT_EQ(title, "切换演讲者语言");
            EXPECT_EQ(message, "切换语言将清空当前所有识别和翻译内容，确定切换吗？");
            fn(answer);
        };
        // Enters the change again while an outer call is still running. After a refusal it passes
        // the language already in use, which has to end there without a second question.
        p.selectSpeaker = [this](const std::string& l) {
            selected.push_back(l);
            change->confirmSourceLanguageChange(l); // the drop-down's handler runs
        };
        p.setStatus = [this](const std::string& s) { status.push_back(s); };
        p.clearInputHistory = [this] { calls.push_back("clear"); };
        p.debounceTranslation = [this] { calls.push_back("debounce"); };
        p.showSwitchCard = [this](const Strings& c, std::function<void(const std::string&)> fn) {
            cardCandidates = c;
            cardChoice = std::move(fn);
        };
        change = std::make_unique<ui::SourceLanguageChange>(std::move(p));
    }
};

TEST_F(SourceFixture, TheOldSpeakerStaysATargetOnlyWhenItWasTranslatedInto)
{
    // The speaker changes from 中文 to 英语. With 英语 and 泰语 ticked, 英语 leaves the targets because it
    // is now spoken, and 中文 joins 泰语. With nothing ticked there was no translation, so 中文 is not
    // added.
    const struct {
        const char* name;
        std::set<std::string> ticked;
        Strings targetsAfter;
    } cases[] = {
        { "with_targets", { "英语", "泰语" }, { "中文", "泰语" } },
        { "no_target", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp builds a new change over the same fields and does not reset them. Without this
        // line the second case would start at 英语 and have nothing to change.
        languages.setSourceLanguage("中文");
        languages.replaceSelection(c.ticked);
        calls.clear();
        change->confirmSourceLanguageChange("英语");
        EXPECT_EQ(languages.sourceLanguage(), "英语");
        EXPECT_EQ(languages.targetsForSource("英语"), c.targetsAfter);
        EXPECT_EQ(prefs.values["ui.source_lang"], "英语");
        EXPECT_EQ(ops.labels.back(), "sync_language_windows:source_lang_changed");
        EXPECT_EQ(calls, (Strings { "clear", "sync", "debounce" }));
        EXPECT_EQ(confirms, 0) << "nothing to clear: no question";
    }
}

TEST_F(SourceFixture, TextOnScreenAsksFirst)
{
    // One text is enough to ask, so each pass fills one of the three and leaves the other two
    // empty.
    for (auto* text : { &committed, &live, &entry }) {
        committed = live = entry = "";
        *text = "你好";
        languages.setSourceLanguage("中文");
        answer = false;
        selected.clear();
        change->confirmSourceLanguageChange("英语");
        EXPECT_EQ(languages.sourceLanguage(), "中文");
        EXPECT_EQ(selected, Strings { "中文" }) << "the drop-down goes back";
        answer = true;
        change->confirmSourceLanguageChange("英语");
        EXPECT_EQ(languages.sourceLanguage(), "英语");
    }
    // Three texts with one refusal and one acceptance each make 3 x 2 = 6. The call that puts the
    // drop-down back to 中文 must add no question, or the count would be higher.
    EXPECT_EQ(confirms, 6);
    const auto before = ops.labels.size();
    change->confirmSourceLanguageChange("英语");
    EXPECT_EQ(ops.labels.size(), before) << "the current language changes nothing";
}

TEST_F(SourceFixture, SwitchCardListsEarlierSpeakersFirst)
{
    languages.replaceSelection({ "英语", "泰语", "日语" });
    change->changeSourceLanguage("日语"); // 中文 becomes an earlier speaker
    change->changeSourceLanguage("英语"); // and then 日语
    // The latest earlier speaker comes first, so 日语 stands before 中文. 泰语 follows as a target that
    // has not been the speaker, and 英语 is left out because it is the current one.
    const Strings expected { "日语", "中文", "泰语" };
    EXPECT_EQ(change->switchCandidates(), expected);
    change->switchRecognitionLanguage();
    ASSERT_TRUE(cardChoice);
    EXPECT_EQ(cardCandidates, expected);
    cardChoice("泰语");
    EXPECT_EQ(languages.sourceLanguage(), "泰语");
    EXPECT_EQ(selected.back(), "泰语");
    EXPECT_EQ(status.back(), "状态：识别语言已切换为 泰语");

    // Earlier speakers alone do not fill the card: 中文, 日语 and 英语 have all been spoken by now, yet
    // without a tick the answer is the hint to choose a target.
    languages.replaceSelection({});
    change->switchRecognitionLanguage();
    EXPECT_EQ(status.back(), "状态：没有可切换的目标语言，请先在目标语言中勾选");
}

// The window operation: which of the speaker window's moves happen.
TEST(SpeakerWindowMoves, FollowsTheSpeakerLanguage)
{
    // The free spot is the last resort: it is taken when `toSlot` is false, the previous language
    // is still a target and its window is not shown. The rows own_slot, not_a_target and
    // previous_shown each turn one of these around and lose the "free" step.
    const struct {
        const char* name;
        bool shown, hidden, handOver, previousShown, toSlot, previousIsTarget;
        Strings expected;
    } cases[] = {
        { "hidden_hands_over", true, true, true, false, false, true, { "handover", "resync" } },
        { "windows_off", false, false, false, false, false, true, { "sync" } },
        { "free_spot", true, false, false, false, false, true, { "store", "note", "sync", "slot", "free" } },
        { "own_slot", true, false, false, false, true, true, { "store", "note", "sync", "slot" } },
        { "not_a_target", true, false, false, false, false, false, { "store", "note", "sync", "slot" } },
        { "previous_shown", true, false, false, true, false, true, { "sync", "slot" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Strings got;
        ui::SpeakerWindowMoves m;
        m.speakerWindowExists = [] { return true; };
        m.subtitleWindowsShown = [&] { return c.shown; };
        m.speakerWindowHidden = [&] { return c.hidden; };
        m.handOverHiddenSourceSlot = [&](std::string_view, std::string_view) {
            got.push_back("handover");
            return c.handOver;
        };
        m.resyncLanguageWindows = [&] { got.push_back("resync"); };
        m.syncLanguageWindows = [&] { got.push_back("sync"); };
        m.isLanguageWindowShown = [&](std::string_view) { return c.previousShown; };
        m.storeSpeakerSlotForLanguage = [&](std::string_view l) {
            EXPECT_EQ(l, "中文");
            got.push_back("store");
            return true;
        };
        m.noteSpeakerRectangle = [&] { got.push_back("note"); };
        m.moveSpeakerWindowToLanguageSlot = [&](std::string_view l) {
            EXPECT_EQ(l, "英语");
            got.push_back("slot");
            return c.toSlot;
        };
        m.moveSpeakerWindowToFreeSpot = [&](std::string_view reason) {
            EXPECT_EQ(reason, "new_source_language");
            got.push_back("free");
        };
        // The callbacks hold references to `c` and `got`, so the moves have to run inside this
        // call and within the iteration.
        ui::moveSpeakerWindows(m, "中文", "英语", c.previousIsTarget);
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
