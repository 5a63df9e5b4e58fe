/*
 * Checks how a change of the speaker's language is confirmed and carried out, and which window
 * moves follow it. SourceFixture plays the console and gives its preferences, language state,
 * recorded operations and windows to a real ui::SourceLanguageChange, which calls back into the
 * fixture. Those callbacks write to shared vectors that the tests compare whole, so the order of
 * the steps counts as much as the steps. The window moves themselves are tested without the
 * fixture, by calling ui::moveSpeakerWindows on a scripted window object for each row of a table.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/live/SourceLanguageChange.h"
#include "tests/ui/TestPrefs.h"

namespace {

using Strings = std::vector<std::string>;

// Runs each operation inside the call that queues it, so its effects are already recorded when the
// change returns and no test has to drain a queue. The label is stored before the function runs,
// which keeps labels in starting order even if one operation queues another.
struct RecordingOps final : ui::WindowOpPort {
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

// The subtitle windows: only the synchronisation is recorded.
struct SyncOnly final : ui::SpeakerWindowMoves {
    // Borrowed from the fixture and dereferenced unchecked, so SetUp has to point it at calls
    // before any change runs.
    Strings* calls = nullptr;
    bool speakerWindowExists() const override { return false; }
    bool subtitleWindowsShown() const override { return false; }
    bool speakerWindowHidden() const override { return false; }
    bool handOverHiddenSourceSlot(std::string_view, std::string_view) override { return false; }
    void resyncLanguageWindows() override { }
    void syncLanguageWindows() override { calls->push_back("sync"); }
    bool isLanguageWindowShown(std::string_view) const override { return false; }
    bool storeSpeakerSlotForLanguage(std::string_view) override { return false; }
    void noteSpeakerRectangle() override { }
    bool moveSpeakerWindowToLanguageSlot(std::string_view) override { return false; }
    void moveSpeakerWindowToFreeSpot(std::string_view) override { }
};

// The fixture is the test and the console port at once, which is why SetUp can pass this as the
// console. The change gets plain pointers to the members here; it is declared last, so it is
// destroyed before the things it points to.
struct SourceFixture : ::testing::Test, ui::SpeakerChangePort {
    ui::UITaskQueue queue;
    ui::LanguageState languages;
    MapPrefs prefs;
    RecordingOps ops;
    SyncOnly windows;
    Strings calls, status, selected;
    std::string committed, live, entry;
    bool answer = true;
    int confirms = 0;
    Strings cardCandidates;
    std::function<void(const std::string&)> cardChoice;
    std::unique_ptr<ui::SourceLanguageChange> change;

    // Also called by hand from the table test. A second call builds a new change object but keeps
    // the languages, preferences and recorded labels as they are.
    void SetUp() override
    {
        languages.ensureSourceInTargets();
        windows.calls = &calls;
        ui::SourceLanguageParts p;
        p.queue = &queue;
        p.prefs = &prefs;
        p.languages = &languages;
        p.windowOps = &ops;
        p.windows = &windows;
        p.console = this;
        change = std::make_unique<ui::SourceLanguageChange>(std::move(p));
    }

    std::string committedText() const override { return committed; }
    std::string liveText() const override { return live; }
    std::string sourceEntryText() const override { return entry; }
    // Answers before returning, with whatever answer holds at that moment, and counts the
    // questions so that a test can prove that none was asked.
    void confirm(const std::string& title, const std::string& message, std::function<void(bool)> fn) override
    {
        ++confirms;
        EXPECT_EQ(title, "切换演讲者语言");
        EXPECT_EQ(message, "切换语言将清空当前所有识别和翻译内容，确定切换吗？");
        fn(answer);
    }
    // Setting the drop-down from code fires its handler as a user's choice would, so the change is
    // entered again from within itself. That inner call names the language already in force and
    // has to end without another question or another selection.
    void selectSpeaker(const std::string& l) override
    {
        selected.push_back(l);
        change->confirmSourceLanguageChange(l); // the drop-down's handler runs
    }
    void setStatus(const std::string& s) override { status.push_back(s); }
    // Keeps the callback instead of calling it, so a test can look at the candidates first and
    // choose afterwards.
    void showSwitchCard(const Strings& c, std::function<void(const std::string&)> fn) override
    {
        cardCandidates = c;
        cardChoice = std::move(fn);
    }
    void applySubtitleStyle() override { }
    void clearInputHistory() override { calls.push_back("clear"); }
    void setSourceWindowTitle() override { }
    void debounceTranslation() override { calls.push_back("debounce"); }
    // The label text is read at the moment of the call, so the recorded line shows whether the
    // targets had already moved by then.
    void refreshSelectedTargetsLabel() override { calls.push_back("targets line " + languages.selectedTargetsLabelText()); }
    void syncScriptSourceWindow() override { }
    void applyMeetingDomainRecognition() override { }
};

// With 英语 and 泰语 ticked, a switch from 中文 to 英语 turns a target into the speaker, and 中文 takes its
// place among the targets. With nothing ticked, 中文 is not added and the list stays empty.
TEST_F(SourceFixture, TheOldSpeakerStaysATargetOnlyWhenItWasTranslatedInto)
{
    const struct {
        const char* name;
        std::set<std::string> ticked;
        Strings targetsAfter;
        // The console's line of the targets, written once they moved.
        std::string line;
    } cases[] = {
        { "with_targets", { "英语", "泰语" }, { "中文", "泰语" }, "目前选择翻译语言：中文/泰语" },
        { "no_target", {}, {}, "目前选择翻译语言：未选择" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once; this gives each row its own change object. The
        // language state carries over from the row before, so the source and the ticks are set
        // again below.
        SetUp();
        languages.setSourceLanguage("中文");
        languages.replaceSelection(c.ticked);
        calls.clear();
        change->confirmSourceLanguageChange("英语");
        EXPECT_EQ(languages.sourceLanguage(), "英语");
        EXPECT_EQ(languages.targetsForSource("英语"), c.targetsAfter);
        EXPECT_EQ(prefs.values["ui.source_lang"], "英语");
        EXPECT_EQ(ops.labels.back(), "sync_language_windows:source_lang_changed");
        // Old text is cleared first, the targets line is written once the targets are final, the
        // windows are synchronised next, and translation is asked for last.
        EXPECT_EQ(calls, (Strings { "clear", "targets line " + c.line, "sync", "debounce" }));
        EXPECT_EQ(confirms, 0) << "nothing to clear: no question";
    }
}

// Any one of the three texts is enough to bring up the question. Each round fills just one of
// them, refuses, then accepts.
TEST_F(SourceFixture, TextOnScreenAsksFirst)
{
    for (auto* text : { &committed, &live, &entry }) {
        committed = live = entry = "";
        *text = "你好";
        // The round before ended on 英语, so the starting language has to be put back.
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
    // Three texts with a refusal and an acceptance each make 6. The handler calls made through
    // selectSpeaker added none.
    EXPECT_EQ(confirms, 6);
    const auto before = ops.labels.size();
    change->confirmSourceLanguageChange("英语");
    EXPECT_EQ(ops.labels.size(), before) << "the current language changes nothing";
}

// Candidates are the ticked languages without the current speaker: former speakers come first,
// latest first, then the rest. After 中文, 日语 and 英语 have spoken in turn, that gives 日语, 中文 and then
// 泰语, which has not spoken yet.
TEST_F(SourceFixture, SwitchCardListsEarlierSpeakersFirst)
{
    languages.replaceSelection({ "英语", "泰语", "日语" });
    change->changeSourceLanguage("日语"); // 中文 becomes an earlier speaker
    change->changeSourceLanguage("英语"); // and then 日语
    const Strings expected { "日语", "中文", "泰语" };
    EXPECT_EQ(change->switchCandidates(), expected);
    change->switchRecognitionLanguage();
    ASSERT_TRUE(cardChoice);
    EXPECT_EQ(cardCandidates, expected);
    cardChoice("泰语");
    EXPECT_EQ(languages.sourceLanguage(), "泰语");
    EXPECT_EQ(selected.back(), "泰语");
    EXPECT_EQ(status.back(), "状态：识别语言已切换为 泰语");

    // Former speakers still exist here, but with nothing ticked they are no candidates, and the
    // status line says so.
    languages.replaceSelection({});
    change->switchRecognitionLanguage();
    EXPECT_EQ(status.back(), "状态：没有可切换的目标语言，请先在目标语言中勾选");
}

// The window operation: which of the speaker window's moves happen.
TEST(SpeakerWindowMoves, FollowsTheSpeakerLanguage)
{
    // The rows walk through the decisions. A hidden window that hands over its slot ends in a
    // resync, and with no windows shown only the sync is left. Store and note happen only while
    // the previous language has no window of its own. The free spot is used only when the slot
    // move fails, the previous language is a target and its window is not shown; free_spot and
    // not_a_target differ in previousIsTarget alone.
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
    using Row = std::remove_cvref_t<decltype(cases[0])>;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers each question from the row and logs each move. It holds the row by reference,
        // which is fine because it lives for one turn of the loop.
        struct Moves final : ui::SpeakerWindowMoves {
            const Row& r;
            Strings got;
            explicit Moves(const Row& row)
                : r(row)
            {
            }
            bool speakerWindowExists() const override { return true; }
            bool subtitleWindowsShown() const override { return r.shown; }
            bool speakerWindowHidden() const override { return r.hidden; }
            bool handOverHiddenSourceSlot(std::string_view, std::string_view) override
            {
                got.push_back("handover");
                return r.handOver;
            }
            void resyncLanguageWindows() override { got.push_back("resync"); }
            void syncLanguageWindows() override { got.push_back("sync"); }
            bool isLanguageWindowShown(std::string_view) const override { return r.previousShown; }
            // The slot is stored under the language being left, while the slot move below looks up
            // the new one. Swapping the two would file the position under the wrong language.
            bool storeSpeakerSlotForLanguage(std::string_view l) override
            {
                EXPECT_EQ(l, "中文");
                got.push_back("store");
                return true;
            }
            void noteSpeakerRectangle() override { got.push_back("note"); }
            bool moveSpeakerWindowToLanguageSlot(std::string_view l) override
            {
                EXPECT_EQ(l, "英语");
                got.push_back("slot");
                return r.toSlot;
            }
            void moveSpeakerWindowToFreeSpot(std::string_view reason) override
            {
                EXPECT_EQ(reason, "new_source_language");
                got.push_back("free");
            }
        } m(c);
        ui::moveSpeakerWindows(m, "中文", "英语", c.previousIsTarget);
        EXPECT_EQ(m.got, c.expected);
    }
}

} // namespace
