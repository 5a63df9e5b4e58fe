/*
 * Checks what saving a correction sets in motion. Hooks connects MeetingAICorrections to an
 * outbox, stored preferences, rule lists and recording callbacks, so a single call can be followed
 * into each of them. Recognition corrections may also add hotwords and replacement rules, while
 * translation corrections go to the outbox and hand back a term. The last test covers the helper
 * functions that fill in scene, model and terminology records.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/core/StringPreferences.h"
#include "internal/ui/meeting/MeetingAICorrections.h"

namespace {

using namespace ui;
using meetingai::CorrectionFragment;
using Fragments = std::vector<CorrectionFragment>;

// Fixed answers, so that the fields of a queued record can be compared with known values.
struct Facts final : CorrectionFacts {
    std::string sceneName() const override { return "医学"; }
    std::string asrEngine() const override { return "fun_asr"; }
    std::string asrModel() const override { return "fun-asr-realtime"; }
    std::string translationProvider() const override { return "deepseek"; }
    std::string translatorName() const override { return "DeepSeek"; }
};

struct Sync final : SettingsSyncPort {
    void markChanged(std::string_view key) override { marked.emplace_back(key); }
    std::vector<std::string> marked;
};

// The hooks object comes last because it holds pointers to the members above it: they are built
// before it and destroyed after it.
struct Hooks : ::testing::Test {
    core::ManualClock clock;
    meetingai::CorrectionOutbox outbox { clock, {}, 50 };
    Facts facts;
    Sync sync;
    core::MemoryPreferenceStore prefs;
    translate::ProtectionLists lists;
    std::vector<std::string> reconnects;
    int refreshes = 0;
    MeetingAICorrections hooks { MeetingAICorrectionParts {
        .outbox = &outbox,
        .facts = &facts,
        .requestASRReconnect = [this](std::string_view r) { reconnects.emplace_back(r); },
        .prefs = &prefs,
        .lists = &lists,
        .refreshTranslationDisplays = [this] { ++refreshes; },
        .settingsSync = &sync,
    } };
};

TEST_F(Hooks, RecognitionCorrectionMessagesAndEffects)
{
    // The second fragment has no corrected side, so it is not uploaded.
    const Fragments both { { "心机", "心肌" }, { "梗塞", "" } };
    // The cases run in order on one fixture, so reconnects and rules_after are running totals. The
    // third case reconnects again, 1 + 1 = 2, but repeats the rule of the second, which stays at
    // 1. The fourth has both boxes ticked but nothing chosen, and changes neither total. The
    // message joins one part for hotwords, one for rules and a closing part that is there in all
    // four cases.
    struct Case {
        Fragments chosen;
        bool hotwords, rules;
        std::string message;
        std::size_t reconnects, rules_after; // a repeated rule is stored once
    } cases[] = {
        { { both[0] }, true, false, "已存 1 个识别热词，讲者这句话说完后自动生效；修正已记录（匿名，只含改动的词）。", 1, 0 },
        { { both[0] }, false, true, "已加入 1 条替换词（可在「替换词配置」里删）；修正已记录（匿名，只含改动的词）。", 1, 1 },
        { { both[0] }, true, true,
            "已存 1 个识别热词，讲者这句话说完后自动生效；已加入 1 条替换词（可在「替换词配置」里删）；修正已记录（匿名，只含改动的词）。", 2, 1 },
        { {}, true, true, "修正已记录（匿名，只含改动的词）。", 2, 1 },
    };
    std::size_t uploads = 0;
    for (auto& c : cases) {
        // All changed fragments are passed for the record, while the chosen ones alone feed the
        // hotwords and rules.
        EXPECT_EQ(hooks.recordASRCorrection("中文", both, c.chosen, 0, c.hotwords, c.rules), c.message);
        uploads += 1; // only the fragment with a correct side, whatever was ticked
        EXPECT_EQ(outbox.Snapshot().size(), uploads);
        EXPECT_EQ(reconnects.size(), c.reconnects);
        EXPECT_EQ(lists.replacementRules()->size(), c.rules_after);
    }
    auto last = outbox.Snapshot().back();
    EXPECT_EQ(last.CorrectionType, "asr");
    EXPECT_EQ(last.SceneName, "医学");
    // The display name 中文 is stored as a language code.
    EXPECT_EQ(last.SourceLanguage, "zh");
    EXPECT_EQ(last.OriginalFragment, "心机");
    EXPECT_EQ(last.CorrectedFragment, "心肌");
    EXPECT_EQ(last.ASREngine, "fun_asr");
    EXPECT_EQ(last.ASRModel, "fun-asr-realtime");
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(last.ClientEventID.size(), 36u);
    EXPECT_EQ(reconnects.front(), "asr_correction");
    // A rule is stored as the wrong and the right text with a tab between them.
    EXPECT_EQ(prefs.StringWithFallback("ui.replacement_rules", ""), "心机\t心肌");
    // Two marks and two refreshes for one stored rule: the third case reports a change even though
    // its rule was already there.
    EXPECT_EQ(sync.marked, (std::vector<std::string> { "replacement_rules", "replacement_rules" }));
    EXPECT_EQ(refreshes, 2);
}

TEST_F(Hooks, TranslationCorrectionRecordsEachChangedFragment)
{
    MeetingAITranslation t { "我们讨论心肌梗塞", "We discuss heart machine stuffing", "中文", "英语", {} };
    // The only difference is the added full stop, so no fragment is found, nothing is queued and
    // no term comes back.
    auto none = hooks.recordTranslationCorrection(t, "We discuss heart machine stuffing.");
    EXPECT_EQ(none.first, "没有找到改动的词（只改标点、空格不算；一次改动超过 60 个字的整句重写也不算）。");
    EXPECT_FALSE(none.second);
    EXPECT_TRUE(outbox.Snapshot().empty());

    // The shared start "We discuss " drops out, which leaves "heart machine stuffing" against
    // "myocardial infarction" as the one fragment.
    auto got = hooks.recordTranslationCorrection(t, "We discuss myocardial infarction");
    EXPECT_EQ(got.first, "已记录 1 处修正（匿名，只含改动的词）。想以后都这么译，点「把选中的译文定义为术语」。");
    ASSERT_TRUE(got.second);
    EXPECT_EQ(got.second->Correct, "myocardial infarction");
    // t still holds the old translation, so the same change is found again.
    auto again = hooks.recordTranslationCorrection(t, "We discuss myocardial infarction");
    auto q = outbox.Snapshot();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NE(q[0].ClientEventID, q[1].ClientEventID) << "a second save is a new event";
    EXPECT_EQ(q[0].CorrectionType, "translation");
    EXPECT_EQ(q[0].SourceLanguage, "zh");
    EXPECT_EQ(q[0].TargetLanguage, "en");
    EXPECT_EQ(q[0].TranslationProvider, "deepseek");
    EXPECT_EQ(q[0].TranslationModel, "DeepSeek");
    EXPECT_TRUE(q[0].ASREngine.empty());
}

TEST(CorrectionRecords, SceneNamesAndModels)
{
    // The id "general" gives a fixed English name whatever the display name is; "custom" keeps its
    // display name.
    EXPECT_EQ(meetingai::correctionSceneName("general", "通用"), "General");
    EXPECT_EQ(meetingai::correctionSceneName("custom", "自定义"), "自定义");
    // Of these three engines, qwen alone passes the given model on. qwen_audio3 has a fixed model
    // name, and azure yields an empty one.
    EXPECT_EQ(meetingai::correctionASRModel("qwen_audio3", "m"), "qwen-audio-3.0-asr-flash-streaming");
    EXPECT_EQ(meetingai::correctionASRModel("qwen", "qwen3-asr-flash-realtime"), "qwen3-asr-flash-realtime");
    EXPECT_EQ(meetingai::correctionASRModel("azure", "m"), "");
    auto term = meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium");
    // A terminology record has no recognition engine, and encoding leaves the key out instead of
    // writing an empty value.
    EXPECT_EQ(billing::encode(term).dump().find("asr_engine"), std::string::npos);
    EXPECT_EQ(term.TermTarget, "myocardium");
}

} // namespace
