#include <gtest/gtest.h>

#include <thread>

#include "internal/core/Clock.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/textfix/TextAccumulation.h"
#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/display/HideRules.h"
#include "internal/ui/display/Punctuation.h"
#include "internal/ui/stream/ManualStreamFrames.h"
#include "internal/ui/stream/SourceStreamModel.h"
#include "tests/ui/display/DisplayFakes.h"
#include "tests/ui/stream/StreamFixture.h"
#include "tests/ui/UITestSupport.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

struct DisplayRoadTest : ::testing::Test {
    core::ManualClock clock;
    UITaskQueue queue;
    std::shared_ptr<ProjCueStore> store = NewProjCueStore(200, clock);
    AudienceStreamPreviewGate gate;
    FixedSpeaker speaker;
    translate::ProtectionLists protection;
    FakeTargets targets;
    FakeSingleWindow single;
    FakeLive facts;
    std::vector<std::string> box;
    std::unique_ptr<AudienceDisplayRoad> road;

    void SetUp() override { makeRoad(DisplayMode::Projection); }

    void makeRoad(DisplayMode mode, std::size_t speakerTextRunes = AudienceDisplayParts {}.speakerTextRunes)
    {
        AudienceDisplayParts deps;
        deps.speakerTextRunes = speakerTextRunes;
        deps.queue = &queue;
        deps.store = store;
        deps.previewGate = &gate;
        deps.speaker = &speaker;
        deps.protection = &protection;
        facts.cues = store.get();
        deps.live = &facts;
        deps.writeSourceBox = [this](const std::string& s) {
            EXPECT_TRUE(road->sourceEntryWriteInProgress());
            box.push_back(s);
        };
        deps.clock = &clock;
        road = std::make_unique<AudienceDisplayRoad>(std::move(deps), mode);
        road->setTargets(&targets);
        road->setSingleWindow(&single);
    }

    std::size_t pump() { return uitest::pump(queue); }
};

} // namespace

TEST_F(DisplayRoadTest, FinalAndPreviewReachTheDisplayAndTheRow)
{
    auto id = store->OnSourceCommit("你好。", true);
    road->updateAudienceDisplay("英语", "Hello.", "", id, true, false);
    road->updateAudienceDisplay(" 英语 ", "", "And th", 0, false, false);
    ASSERT_EQ(pump(), 2u);
    EXPECT_EQ(targets.shown["英语"].cues, std::vector<std::string> { "Hello." });
    EXPECT_EQ(targets.shown["英语"].live, "And th");
    EXPECT_EQ(single.log.back(), "lang 英语 Hello./|And th");
    EXPECT_EQ(road->counters().finalUpdates, 1u);
    EXPECT_EQ(road->counters().previewUpdates, 1u);
}

TEST_F(DisplayRoadTest, IdenticalUpdatesStopAtTheFingerprintOrTheState)
{
    auto id = store->OnSourceCommit("一。", true);
    road->updateAudienceDisplay("英语", "One.", "", id, true, false);
    road->updateAudienceDisplay("英语", "One.", "", id, true, false);
    EXPECT_EQ(pump(), 1u) << "the second stops at the fingerprint memo";
    EXPECT_EQ(road->counters().noopSkips, 0u);

    // Different raw parts, the same display form: the state comparison
    // counts a no-op and posts nothing.
    road->dedupeAudienceDisplayParts("英语", "One.", "x");
    road->dedupeAudienceDisplayParts("英语", "One.", "x。");
    pump();
    road->dedupeAudienceDisplayParts("英语", "One.", "x.");
    EXPECT_EQ(pump(), 0u);
    EXPECT_EQ(road->counters().noopSkips, 1u);
}

TEST_F(DisplayRoadTest, OnlyTheNewestQueuedUpdateIsDrawn)
{
    auto id = store->OnSourceCommit("一", false);
    road->updateAudienceDisplay("英语", "", "The fir", id, false, false);
    road->updateAudienceDisplay("英语", "", "The first words", id, false, false);
    pump();
    EXPECT_EQ(targets.shown["英语"].live, "The first words");
    EXPECT_EQ(targets.shown["英语"].draws, 1);

    // A clear or an invalidation after queued updates leaves them undrawn.
    struct Case {
        const char* name;
        std::function<void()> after;
        int draws;
    };
    const Case cases[] = {
        { "invalidate", [&] { road->invalidateProjectionTranslation("英语"); }, 0 },
        { "clear", [&] { road->clearProjectionTranslation("英语"); }, 1 },
    };
    for (const Case& c : cases) {
        targets.shown.clear();
        road->showProjectionTranslationStreaming("英语", "", std::string("third ") + c.name);
        road->showProjectionTranslationStreaming("英语", "", std::string("fourth ") + c.name);
        c.after();
        pump();
        EXPECT_EQ(targets.shown["英语"].draws, c.draws) << c.name;
        EXPECT_TRUE(targets.shown["英语"].live.empty()) << c.name;
    }
    EXPECT_EQ(single.log.back(), "clear 英语");
}

// However long the run, a window is handed the cues the display texts join
// (the newest, up to the cue limit) and the new one: never the whole run.
TEST_F(DisplayRoadTest, AWindowIsHandedOnlyTheNewestCues)
{
    store->SetMaxCues(20);
    for (int i = 0; i < 500; ++i) {
        auto id = store->OnSourceCommit("第" + std::to_string(i) + "句。", true);
        road->updateAudienceDisplay("英语", "Sentence " + std::to_string(i) + " of the long meeting.", "", id, true, false);
        pump();
        const auto& shown = targets.shown["英语"].cues;
        ASSERT_LE(shown.size(), 20u) << i;
        ASSERT_EQ(shown.back(), "Sentence " + std::to_string(i) + " of the long meeting.");
    }
    auto all = store->LockedCueTexts("英语");
    ASSERT_EQ(all.size(), 500u) << "the store keeps the run";
    EXPECT_EQ(targets.shown["英语"].cues, std::vector<std::string>(all.end() - 20, all.end()));
    EXPECT_EQ(single.log.back().rfind("lang 英语 Sentence 480 of the long meeting./", 0), 0u);
}

namespace {

// Two displays fed alike by two roads, and what both show frame by frame.
struct DisplayPair {
    explicit DisplayPair(core::ManualClock& clock)
        : clock(clock)
    {
        for (auto* m : { &road, &before }) {
            SourceStreamParts parts;
            parts.clock = &clock;
            parts.frames = &frames;
            parts.text = &engine;
            *m = std::make_unique<SourceStreamModel>(parts, "");
            SourceStreamStyle style;
            style.textSize = 32;
            style.visibleLines = 3;
            (*m)->SetStyle(style);
            (*m)->SetSmooth(true);
            (*m)->SetReveal(true);
        }
    }
    // The two show the same lines at the same places, frame by frame while
    // they type and glide.
    void framesAlike(int count)
    {
        for (int f = 0; f < count; ++f, ++frame) {
            clock.advance(16ms);
            frames.frame();
            const SourceStreamLayoutPlan a = before->planLayout(500);
            const SourceStreamLayoutPlan& b = road->planLayout(500);
            ASSERT_EQ(a.lines.size(), b.lines.size()) << "frame " << frame;
            EXPECT_EQ(a.offset, b.offset) << "frame " << frame;
            for (std::size_t i = 0; i < a.lines.size(); ++i) {
                EXPECT_EQ(a.lines[i].key, b.lines[i].key) << "frame " << frame << " line " << i;
                EXPECT_EQ(a.lines[i].y, b.lines[i].y) << "frame " << frame << " line " << i;
            }
        }
    }

    core::ManualClock& clock;
    BlockTextEngine engine;
    ManualStreamFrames frames;
    // The one the road feeds, and the one fed as before the road bounded it.
    std::unique_ptr<SourceStreamModel> road, before;
    int frame = 0;
};

// Two displays per language: the one the road feeds, and one fed the way the
// road fed every window before it handed the newest cues only: every cue of
// the run in its display form.
struct TwoDisplays final : AudienceDisplayTargets, DisplayPair {
    explicit TwoDisplays(core::ManualClock& clock, const ProjCueStore& store)
        : DisplayPair(clock)
        , store(store)
    {
    }
    bool showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
        const std::string& live) override
    {
        handed = std::max(handed, cues.size());
        road->SetStreamingLockedCues(cues, live);
        std::vector<std::string> all;
        for (const std::string& cue : store.LockedCueTexts(language)) {
            std::string form(core::trimSpace(AudienceDisplayRoad::displayForm(language, cue)));
            if (!form.empty())
                all.push_back(form);
        }
        before->SetStreamingLockedCues(all, live);
        return true;
    }
    bool hasSpeakerDisplay() const override { return false; }
    void showSpeakerText(const std::string&, const std::string&) override { }

    const ProjCueStore& store;
    std::size_t handed = 0;
};

} // namespace

// A long run through the road: the window handed the newest cues shows,
// frame by frame while it types and glides, what it showed when it was
// handed every cue of the run; script overrides replace and hide cues on
// the way.
TEST_F(DisplayRoadTest, ALongRunShowsWhatEveryCueShowed)
{
    TwoDisplays two(clock, *store);
    road->setTargets(&two);
    store->SetMaxCues(8);
    auto framesAlike = [&](int count) { two.framesAlike(count); };
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 150; ++i) {
        ids.push_back(store->OnSourceCommit("句子。", true));
        const std::string text = "Sentence " + std::to_string(i) + (i % 5 == 0 ? "。" : " of the meeting, item ")
            + std::to_string(i * 37 % 101) + ".";
        road->updateAudienceDisplay("英语", "", text.substr(0, text.size() / 2), ids.back(), false, false);
        pump();
        framesAlike(3);
        road->updateAudienceDisplay("英语", text, "", ids.back(), true, false);
        pump();
        // Some cues are typed whole before the next comes, others not.
        framesAlike(i % 4 == 0 ? 150 : 30);
        if (i % 30 == 29) {
            // Script mode replaces a recent cue, and hides another.
            store->SetCueOverride("英语", ids[ids.size() - 2], "Replaced by the script " + std::to_string(i), false);
            store->SetCueOverride("英语", ids[ids.size() - 4], "", true);
            road->updateAudienceDisplay("英语", "", "", ids.back(), false, false);
            pump();
            framesAlike(40);
        }
    }
    EXPECT_LE(two.handed, 8u);
    EXPECT_EQ(two.road->cueIndex().cues().size(), 8u);
}

// However long the meeting, the speaker window and the single window's
// source row are handed the newest part of the history (at least the
// window's characters, fewer than twice as many) and the live text: never
// the whole history.
TEST_F(DisplayRoadTest, TheSpeakerWindowIsHandedOnlyTheNewestText)
{
    makeRoad(DisplayMode::Projection, 400);
    for (int i = 0; i < 1000; ++i) {
        facts.history += i % 3 == 0 ? "Sentence " + std::to_string(i) + " of the long meeting. "
                                    : "第" + std::to_string(i) + "句，我们讨论一下新的方案。";
        facts.live = "接下来请看" + std::to_string(i);
        road->updateSourceDisplay();
        const std::size_t runes = core::utf8::runeCount(targets.speakerCommitted);
        ASSERT_LT(runes, 800u) << i;
        if (core::utf8::runeCount(facts.history) >= 400) {
            ASSERT_GE(runes, 400u) << i;
        }
        ASSERT_TRUE(std::string_view(facts.history).ends_with(targets.speakerCommitted)) << i;
        ASSERT_EQ(targets.speakerLive, facts.live);
    }
    EXPECT_NE(single.log.back().find("第998句"), std::string::npos);
    EXPECT_LT(single.log.back().size(), 800 * 4u);
}

namespace {

// The speaker window the road feeds, and one fed the way the road fed it
// before it handed the newest part only: the whole history, protected.
struct TwoSpeakerDisplays final : AudienceDisplayTargets, DisplayPair {
    TwoSpeakerDisplays(core::ManualClock& clock, const FakeLive& facts, const translate::ProtectionLists& protection)
        : DisplayPair(clock)
        , facts(facts)
        , protection(protection)
    {
    }
    bool showLanguageCues(const std::string&, const std::vector<std::string>&, const std::string&) override
    {
        return false;
    }
    bool hasSpeakerDisplay() const override { return true; }
    void showSpeakerText(const std::string& committed, const std::string& live) override
    {
        handed = std::max(handed, core::utf8::runeCount(committed));
        road->SetStreaming(committed, live);
        before->SetStreaming(core::replaceAll(protection.protectSourceText(facts.history), "\u200b", ""),
            textfix::trimTrailingTextWindowPreferBoundary(protection.protectSourceText(facts.live), 800));
    }

    const FakeLive& facts;
    const translate::ProtectionLists& protection;
    std::size_t handed = 0;
};

} // namespace

// A long meeting through the road: the speaker window handed the newest part
// of the history shows, frame by frame while it types and glides, what it
// showed when it was handed the whole history; replacement rules and
// sensitive words change on the way, and a clear starts the history again.
TEST_F(DisplayRoadTest, ALongSpeakerRunShowsWhatTheWholeHistoryShowed)
{
    makeRoad(DisplayMode::Projection, 400);
    TwoSpeakerDisplays two(clock, facts, protection);
    road->setTargets(&two);
    protection.setReplacementRules({ { "方案", "计划" } });
    protection.setSensitiveWords({ "敏感" });
    auto sentence = [](int i) {
        if (i % 3 == 0)
            return "Item " + std::to_string(i) + " of the agenda is closed" + (i % 2 ? "." : ", next.");
        return "第" + std::to_string(i) + "句，讨论" + (i % 4 == 1 ? "敏感的" : "") + "方案\u200b和预算。";
    };
    for (int i = 0; i < 200; ++i) {
        const std::string s = sentence(i);
        for (std::size_t cut : { s.size() / 3, s.size() * 2 / 3 }) {
            facts.live = std::string(core::utf8::cutBytes(s, cut));
            road->updateSourceDisplay();
            two.framesAlike(3);
        }
        facts.live.clear();
        facts.history += s;
        road->updateSourceDisplay();
        // Some sentences are typed whole before the next comes, others not.
        two.framesAlike(i % 4 == 0 ? 150 : 20);
        if (i == 70) {
            protection.setReplacementRules({ { "预算", "经费" } });
            road->updateSourceDisplay();
            two.framesAlike(60);
        }
        if (i == 150) {
            facts.history.clear();
            road->updateSourceDisplay();
            two.framesAlike(30);
        }
    }
    EXPECT_LT(two.handed, 800u);
}

TEST_F(DisplayRoadTest, ImmediateShowsOneCueAndSkipsTheSameText)
{
    road->showProjectionTranslationImmediate("泰语", " สวัสดี ");
    road->showProjectionTranslationImmediate("泰语", "สวัสดี");
    road->showProjectionTranslationImmediate("", "x");
    EXPECT_EQ(pump(), 1u);
    EXPECT_EQ(targets.shown["泰语"].cues, std::vector<std::string> { "สวัสดี" });
    EXPECT_EQ(road->counters().noopSkips, 1u);
    // The reset's blanking path.
    road->invalidateProjectionTranslation("泰语");
    road->showProjectionTranslationImmediate("泰语", "");
    pump();
    EXPECT_EQ(targets.shown["泰语"].cues, std::vector<std::string> { "" });
}

TEST_F(DisplayRoadTest, ALanguageWithoutDisplayDrawsNothingNotEvenItsRow)
{
    auto id = store->OnSourceCommit("一。", true);
    road->updateAudienceDisplay("日语", "Ichi.", "", id, true, false);
    road->showProjectionTranslationImmediate("日语", "x");
    road->clearProjectionTranslation("日语");
    pump();
    EXPECT_FALSE(targets.shown.contains("日语"));
    EXPECT_TRUE(single.log.empty());
    // A display made in single-window mode exists without a window: both draw.
    targets.displays.insert("日语");
    road->showProjectionTranslationImmediate("日语", "y");
    pump();
    EXPECT_EQ(targets.shown["日语"].cues, std::vector<std::string> { "y" });
    EXPECT_EQ(single.log.back(), "lang 日语 y/|");
}

TEST_F(DisplayRoadTest, IdZeroMeansTheLatestUtterance)
{
    store->OnSourceCommit("一。", true);
    auto latest = store->OnSourceCommit("二。", true);
    road->updateAudienceDisplay("英语", "Two.", "", 0, true, false);
    EXPECT_TRUE(store->HasLockedCue("英语", latest));
}

TEST_F(DisplayRoadTest, FollowReadRefreshRedrawsFromTheStoreProjectionDoesNothing)
{
    auto id = store->OnSourceCommit("一。", true);
    store->PromoteCue("英语", id, "One.");
    road->refreshFollowReadAfterFailure("英语", id);
    EXPECT_EQ(pump(), 0u) << "projection: nothing";

    road->setDisplayMode(DisplayMode::FollowRead);
    road->refreshFollowReadAfterFailure("英语", id);
    EXPECT_EQ(pump(), 1u);
    EXPECT_EQ(targets.shown["英语"].cues, std::vector<std::string> { "One." });

    EXPECT_FALSE(road->followReadSentenceComplete(false, "half a"));
    EXPECT_TRUE(road->followReadSentenceComplete(false, "whole."));
    EXPECT_TRUE(road->followReadSentenceComplete(true, "half a"));
    road->setDisplayMode(DisplayMode::Projection);
    EXPECT_TRUE(road->followReadSentenceComplete(false, "half a"));
}

TEST_F(DisplayRoadTest, LatencyIsRecordedOnceAtTheFirstUpdateThatAsks)
{
    auto id = store->OnSourceCommit("一。", true);
    clock.advance(300ms);
    road->updateAudienceDisplay("英语", "", "On", id, false, false);
    clock.advance(200ms);
    road->updateAudienceDisplay("英语", "", "One", id, false, false);
    road->updateAudienceDisplay("泰语", "", "หนึ่ง", id, false, false);
    EXPECT_EQ(road->previewLatency().size(), 1u);
    EXPECT_EQ(road->previewLatency().P95(), 300u);

    road->updateAudienceDisplay("英语", "One.", "", id, true, false);
    road->updateAudienceDisplay("泰语", "หนึ่ง.", "", id, true, false);
    EXPECT_EQ(road->sentenceEndLatency().size(), 1u);
    EXPECT_EQ(road->sentenceEndLatency().P95(), 500u);

    // An utterance whose first update found no preview time records none,
    // and no later update of it records one either.
    auto id2 = store->OnSourceCommit("二。", true);
    clock.advance(100ms);
    road->updateAudienceDisplay("英语", "Two.", "", id2, true, false);
    road->recordPreviewLatency(id2);
    clock.advance(100ms);
    road->updateAudienceDisplay("泰语", "", "สอง", id2, false, false);
    EXPECT_EQ(road->previewLatency().size(), 1u);

    // After a cue-store reset ids start again and are recorded anew.
    store->Reset();
    road->forgetRecordedLatencies();
    auto again = store->OnSourceCommit("三。", true);
    ASSERT_EQ(again, 1u);
    clock.advance(50ms);
    road->updateAudienceDisplay("英语", "", "Th", again, false, false);
    EXPECT_EQ(road->previewLatency().size(), 2u);
}

TEST(PunctuationTest, RepeatedMarksCollapse)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Hello..", "Hello." },
        { "  plain text  ", "plain text" },
        { "好。。", "好。" },
        { "好。.", "好。" },
        { "为什么？?", "为什么？" },
        { "what!?", "what!?" },
        { "好。 。", "好。 。" },
        { "，、,然后", "，然后" },
        { "", "" },
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(collapseRepeatedPunctuation(in), want) << in;
    EXPECT_FALSE(needsPunctuationCollapse("plain text"));
    EXPECT_TRUE(needsPunctuationCollapse("한국"));
}

TEST_F(DisplayRoadTest, SourceBoxAndSpeakerDisplay)
{
    facts.history = "你好。Hello.";
    facts.live = "world";
    road->setSourceEntryText("", false);
    EXPECT_TRUE(box.empty()) << "a zero-length text changes nothing";
    road->setSourceEntryText("   ", false);
    road->setSourceEntryText(" part ", false);
    road->setSourceEntryText(" done ", true);
    EXPECT_EQ(box, (std::vector<std::string> { "", "part \u00b7\u00b7\u00b7", " done " }));
    EXPECT_FALSE(road->sourceEntryWriteInProgress());
    EXPECT_EQ(targets.speakerDraws, 3);

    // Han characters stay for Chinese, Cantonese, Japanese and no language.
    const std::pair<const char*, bool> speakers[] = { { "粤语", true }, { "日语", true }, { "", true },
        { "英语", false } };
    for (const auto& [lang, keepsHan] : speakers) {
        speaker.language = lang;
        road->updateSourceDisplay();
        EXPECT_EQ(targets.speakerCommitted.find("你好") != std::string::npos, keepsHan) << lang;
        EXPECT_NE(targets.speakerCommitted.find("Hello."), std::string::npos) << lang;
        EXPECT_EQ(targets.speakerLive, "world");
    }
    EXPECT_EQ(single.log.back().rfind("source ", 0), 0u);

    targets.speaker = false;
    int before = targets.speakerDraws;
    road->updateSourceDisplay();
    EXPECT_EQ(targets.speakerDraws, before) << "no speaker display yet";
}

TEST(HideRulesTest, SwitchesAndTheHiddenSet)
{
    FixedSpeaker speaker;
    speaker.language = "英语";
    struct Script final : ScriptSpeakerFacts {
        bool on = false;
        bool scriptModeOn() const override { return on; }
        std::vector<std::string> spokenLanguages() const override { return {}; }
    } facts;
    bool& script = facts.on;
    HideRules rules(&speaker, &facts);
    core::MemoryPreferenceStore prefs;
    prefs.SetString("ui.proj_hidden_trans_langs", " 泰语 \n\n日语\n");
    rules.load(prefs);
    EXPECT_TRUE(rules.translationLanguageHidden("泰语"));
    EXPECT_TRUE(rules.languageWindowHidden("日语"));
    EXPECT_FALSE(rules.languageWindowHidden("英语"));

    // The hide-speaker switch hides the speaker-language window too.
    EXPECT_TRUE(rules.setHideSpeaker(true));
    EXPECT_FALSE(rules.setHideSpeaker(true));
    EXPECT_TRUE(rules.speakerWindowHidden());
    EXPECT_TRUE(rules.languageWindowHidden("英语"));
    rules.setHideSpeaker(false);

    // Script mode's switch hides only the speaker window, only in script mode.
    rules.setScriptHideSpeaker(true);
    EXPECT_FALSE(rules.speakerWindowHidden());
    script = true;
    EXPECT_TRUE(rules.speakerWindowHidden());
    EXPECT_FALSE(rules.languageWindowHidden("英语"));

    // The saved list is sorted, not in selection order.
    rules.setTranslationHidden("泰语", false);
    auto sorted = rules.setTranslationHidden("德语", true);
    EXPECT_EQ(joinHiddenLabels(sorted), joinHiddenLabels({ std::min<std::string>("德语", "日语"),
                                                             std::max<std::string>("德语", "日语") }));
    EXPECT_FALSE(rules.translationLanguageHidden("泰语"));
}

TEST_F(DisplayRoadTest, WidgetsChangeOnlyOnTheUIThread)
{
    pump(); // binds this thread as the UI thread
    road->showProjectionTranslationImmediate("英语", "Hi");
    // Updates may come from any thread; what they post runs here.
    std::thread([&] { road->showProjectionTranslationImmediate("泰语", "สวัสดี"); }).join();
    pump();
    EXPECT_EQ(targets.shown["泰语"].cues, std::vector<std::string> { "สวัสดี" });
#ifndef NDEBUG
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { road->updateSourceDisplay(); }).join(), "UI-thread");
    EXPECT_DEATH(std::thread([&] { road->setSourceEntryText("x", true); }).join(), "UI-thread");
#endif
}
