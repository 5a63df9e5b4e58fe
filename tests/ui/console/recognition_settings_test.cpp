/*
 * Checks how recognition settings and hotwords are saved, first through free functions with
 * recording fakes and then through the console. A settings save validates the typed text, updates
 * the record, writes it and then calls the live engine; the follow-up comes last, and a failure on
 * the way prevents it. Hotwords are stored as entered, while the engines get them merged behind
 * the scene's terms. The console tests add the threading rule: work handed over by another thread
 * waits in a queue until the UI thread pumps it.
 */
#include <thread>

#include <gtest/gtest.h>

#include "internal/meetingdomain/Terms.h"
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/console/RecognitionSettings.h"
#include "internal/ui/console/WordFilters.h"
#include "tests/ui/TestPrefs.h"
#include "tests/ui/console/ConsoleFakes.h"

using namespace consoletest;

namespace {

// The follow-ups after a save counted and the status texts kept.
struct SaveReport final : ui::ASRSettingsSavePort {
    int afterSaves = 0;
    Strings status;
    void afterSave() override { ++afterSaves; }
    // Texts are kept as soon as they are posted, so the tests of the free functions need no queue.
    void postStatus(const std::string& t) override { status.push_back(t); }
};

// A meeting scene's terms and the merged list the context was given.
struct HotwordContext final : ui::HotwordContextPort {
    Strings scene;
    Strings applied;
    Strings sceneTerms() const override { return scene; }
    // Keeps the latest list alone, replacing the one before it.
    void hotwordsApplied(const Strings& l) override { applied = l; }
};

// Threshold and duration are text as typed into the entries, because reading the numbers is part
// of what is tested.
struct QwenCase {
    const char* threshold;
    const char* duration;
    const char* status; // the whole status text
    bool saved;
};

} // namespace

TEST(RecognitionSettings, Qwen3ASRValidationTable)
{
    const std::string failed = "状态：ASR识别配置保存失败 - ";
    // The threshold limits 0 and 1 are themselves valid, and the duration must be a whole number
    // from 1 up. Spaces around a number are ignored. nan is refused as badly formed and not as out
    // of range, since it would not compare with either limit.
    const QwenCase cases[] = {
        { "1.5", "350", "状态：ASR识别配置保存失败 - 语音活动检测阈值需在 0 到 1 之间", false },
        { "-0.1", "350", "状态：ASR识别配置保存失败 - 语音活动检测阈值需在 0 到 1 之间", false },
        { "abc", "350", "状态：ASR识别配置保存失败 - 语音活动检测阈值格式无效", false },
        { "", "350", "状态：ASR识别配置保存失败 - 语音活动检测阈值格式无效", false },
        { "nan", "350", "状态：ASR识别配置保存失败 - 语音活动检测阈值格式无效", false },
        { "0.3", "0", "状态：ASR识别配置保存失败 - 静音判定时长需为正整数", false },
        { "0.3", "-5", "状态：ASR识别配置保存失败 - 静音判定时长需为正整数", false },
        { "0.3", "3.5", "状态：ASR识别配置保存失败 - 静音判定时长需为正整数", false },
        { "0", "1", "状态：ASR识别配置已保存 (阈值 0.00, 静音 1ms)，正在应用到当前识别会话", true },
        { "1", "900", "状态：ASR识别配置已保存 (阈值 1.00, 静音 900ms)，正在应用到当前识别会话", true },
        { " 0.3 ", " 350 ", "状态：ASR识别配置已保存 (阈值 0.30, 静音 350ms)，正在应用到当前识别会话", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.threshold) + " / " + c.duration);
        // Built anew for each case, so the counts start at 0 and no value carries over from a
        // saved case.
        Records r;
        RecordingQwen engine;
        SaveReport report;
        // A reference, so it shows the count as it stands after the save below.
        const int& afterSave = report.afterSaves;
        const Strings& status = report.status;
        bool saved = ui::saveQwen3ASRSettings({ c.threshold, c.duration }, r.records, &engine, "中文", &report);
        EXPECT_EQ(saved, c.saved);
        // Success and refusal both post exactly one text.
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0], c.status);
        EXPECT_EQ(r.qwenSaves, c.saved ? 1 : 0);
        EXPECT_EQ(afterSave, c.saved ? 1 : 0);
        // A save makes two engine calls, one for the threshold and one for the silence time.
        EXPECT_EQ(engine.calls.size(), c.saved ? 2u : 0u);
        if (!c.saved) {
            EXPECT_FALSE(r.records.qwen->vadThreshold) << "a refused entry changes nothing";
        }
    }
}

TEST(RecognitionSettings, Qwen3ASRSaveWritesRecordThenEngineAndReportsEachFailure)
{
    Records r;
    RecordingQwen engine;
    SaveReport report;
    const Strings& status = report.status;
    ASSERT_TRUE(ui::saveQwen3ASRSettings({ "0.3", "350" }, r.records, &engine, "日语", &report));
    EXPECT_EQ(r.records.qwen->vadThreshold, 0.3);
    // The typed text has become a whole number of milliseconds in the record.
    EXPECT_EQ(r.records.qwen->silenceDurationMS, 350);
    EXPECT_EQ(engine.calls, (Strings { "vad 日语 0.30", "silence 350 日语" }));

    // A failed file write: the record already holds the values, the engine
    // is not touched and no reconnect is asked for.
    r.failSave = "disk full";
    engine.calls.clear();
    // Reset so that the zero checks below cover the failing saves and not the good one above.
    report.afterSaves = 0;
    const int& afterSave = report.afterSaves;
    EXPECT_FALSE(ui::saveQwen3ASRSettings({ "0.5", "400" }, r.records, &engine, "中文", &report));
    EXPECT_EQ(status.back(), "状态：ASR识别配置保存失败 - disk full");
    EXPECT_EQ(r.records.qwen->vadThreshold, 0.5);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(afterSave, 0);

    r.failSave.clear();
    // An engine error after the write does not undo the save: the result is still true, and the
    // status says that applying the value failed.
    engine.failThreshold = "not connected";
    EXPECT_TRUE(ui::saveQwen3ASRSettings({ "0.5", "400" }, r.records, &engine, "中文", &report));
    EXPECT_EQ(status.back(), "状态：ASR识别配置已保存，但实时应用阈值失败 - not connected");
    // Cleared so that the silence time is the one setting the engine refuses in the next save.
    engine.failThreshold.clear();
    engine.failSilence = "closed";
    EXPECT_TRUE(ui::saveQwen3ASRSettings({ "0.5", "400" }, r.records, &engine, "中文", &report));
    EXPECT_EQ(status.back(), "状态：ASR识别配置已保存，但实时应用静音时长失败 - closed");
    // Still 0 after both engine errors, so a setting that could not be applied asks for no
    // reconnect either.
    EXPECT_EQ(afterSave, 0);

    // Without an engine the save still completes.
    EXPECT_TRUE(ui::saveQwen3ASRSettings({ "0.25", "500" }, r.records, nullptr, "中文", &report));
    EXPECT_EQ(afterSave, 1);
}

TEST(RecognitionSettings, SaveWithoutSettingsRecordReportsFailure)
{
    Records r;
    // Both records are absent here, while the engines exist and the typed values are valid, so the
    // missing record is the sole reason to fail.
    r.records.qwen.reset();
    r.records.dashScope.reset();
    RecordingQwen qwen;
    RecordingDashScope ds;
    SaveReport report;
    const int& afterSave = report.afterSaves;
    const Strings& status = report.status;
    EXPECT_FALSE(ui::saveQwen3ASRSettings({ "0.3", "350" }, r.records, &qwen, "中文", &report));
    // The fields are silence time, multi-threshold switch, noise threshold, context switch and
    // number of context sentences.
    EXPECT_FALSE(ui::saveDashScopeASRSettings({ "300", false, "", false, "" }, r.records, &ds, &report));
    ASSERT_EQ(status.size(), 2u);
    for (const auto& s : status) {
        EXPECT_TRUE(s.starts_with("状态：ASR识别配置保存失败 - ")) << s;
        // A failure text must not contain the word for saved, or the operator would believe the
        // values were kept.
        EXPECT_EQ(s.find("已保存"), std::string::npos) << s;
    }
    EXPECT_TRUE(qwen.calls.empty());
    EXPECT_TRUE(ds.calls.empty());
    EXPECT_EQ(afterSave, 0);
    EXPECT_EQ(r.qwenSaves + r.dashScopeSaves, 0);
}

TEST(RecognitionSettings, DashScopeValidationTable)
{
    struct Case {
        const char* duration;
        const char* noise;
        const char* sentences;
        const char* status;
    };
    // The silence time is required and runs from 200 to 6000 with both ends allowed. The noise
    // threshold runs from -1 to 1, and it and the sentence count may be left empty. 199 and 6001
    // fail by one; 200 and 6000 pass.
    const Case cases[] = {
        { "199", "", "", "状态：ASR识别配置保存失败 - 静音判定时长需为 200-6000 之间的整数" },
        { "6001", "", "", "状态：ASR识别配置保存失败 - 静音判定时长需为 200-6000 之间的整数" },
        { "", "", "", "状态：ASR识别配置保存失败 - 静音判定时长需为 200-6000 之间的整数" },
        { "300", "1.5", "", "状态：ASR识别配置保存失败 - 人声/噪音判定阈值需在 -1.0 到 1.0 之间，或留空" },
        { "300", "x", "", "状态：ASR识别配置保存失败 - 人声/噪音判定阈值需在 -1.0 到 1.0 之间，或留空" },
        { "300", "", "0", "状态：ASR识别配置保存失败 - 上下文保留句数需为正整数" },
        { "300", "", "two", "状态：ASR识别配置保存失败 - 上下文保留句数需为正整数" },
        { "200", "-1", "", "状态：ASR识别配置已保存 (静音 200ms)，正在应用到当前识别会话" },
        { "6000", "1", "5", "状态：ASR识别配置已保存 (静音 6000ms)，正在应用到当前识别会话" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.duration) + " / " + c.noise + " / " + c.sentences);
        Records r;
        RecordingDashScope engine;
        SaveReport report;
        const Strings& status = report.status;
        bool saved
            = ui::saveDashScopeASRSettings({ c.duration, true, c.noise, true, c.sentences }, r.records, &engine, &report);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0], c.status);
        // The expected result is read from the status text: 已保存 stands in the success texts, while
        // the failures say 保存失败.
        EXPECT_EQ(saved, std::string(c.status).find("已保存") != std::string::npos);
        EXPECT_EQ(r.dashScopeSaves, saved ? 1 : 0);
        // Silence time, multi-threshold mode and noise threshold make three engine calls. The
        // context settings are not among them.
        EXPECT_EQ(engine.calls.size(), saved ? 3u : 0u);
    }
}

TEST(RecognitionSettings, DashScopeEmptyEntriesMeanAbsentNoiseAndKeptCount)
{
    Records r;
    // Both optional settings start with a value, so the test can tell a cleared one from a kept
    // one.
    r.records.dashScope->speechNoiseThreshold = -0.2;
    r.records.dashScope->contextMaxSentences = 4;
    RecordingDashScope engine;
    SaveReport report;
    const int& afterSave = report.afterSaves;
    // The two blanks in the noise entry remove the stored -0.2, whereas the empty sentence count
    // leaves the stored 4 alone.
    ASSERT_TRUE(ui::saveDashScopeASRSettings({ "800", true, "  ", true, "" }, r.records, &engine, &report));
    const auto& cfg = *r.records.dashScope;
    EXPECT_FALSE(cfg.speechNoiseThreshold);
    EXPECT_EQ(cfg.contextMaxSentences, 4);
    EXPECT_EQ(cfg.maxSentenceSilence, 800);
    EXPECT_TRUE(cfg.multiThresholdModeEnabled);
    EXPECT_TRUE(cfg.contextEnabled);
    EXPECT_EQ(engine.calls, (Strings { "silence 800", "multi true", "noise absent" }));
    EXPECT_EQ(afterSave, 1);
}

TEST(RecognitionSettings, HotwordsStoreTheListAndGiveEnginesTheMergedOne)
{
    // The carriage return is trimmed as well, so text with Windows line ends gives the same words.
    // Repeats are kept at this stage.
    EXPECT_EQ(ui::trimmedEntryLines(" 泰国 \n\n曼谷\r\n泰国"), (Strings { "泰国", "曼谷", "泰国" }));

    Records r;
    RecordingQwen qwen;
    RecordingDashScope ds;
    HotwordContext context;
    context.scene = { "曼谷", "Tolvar" };
    const Strings& applied = context.applied;
    // The scene gives 曼谷 and Tolvar. The operator's 泰国 is added behind them, and the second 曼谷 and
    // 泰国 are dropped, which makes the merged list below.
    auto ok = ui::applyHotwords(r.records, &qwen, &ds, &context, { "泰国", "曼谷", "泰国" });
    ASSERT_TRUE(ok);
    EXPECT_EQ(*r.records.qwen->hotwords, (Strings { "泰国", "曼谷", "泰国" })) << "repeats stay in the operator's list";
    const Strings merged { "曼谷", "Tolvar", "泰国" };
    EXPECT_EQ(qwen.hotwords, (std::vector<Strings> { merged })) << "a scene term comes first and once";
    EXPECT_EQ(ds.hotwords, (std::vector<Strings> { merged }));
    EXPECT_EQ(applied, merged);
    EXPECT_EQ(r.qwenSaves, 1);

    // Only the DashScope engine, no scene getter: the list as it is.
    RecordingDashScope only;
    // Without a context there is no merge, so the repeated word reaches the engine twice.
    ASSERT_TRUE(ui::applyHotwords(r.records, nullptr, &only, nullptr, { "a", "a" }));
    EXPECT_EQ(only.hotwords, (std::vector<Strings> { { "a", "a" } }));

    // An empty list is stored as empty.
    ASSERT_TRUE(ui::applyHotwords(r.records, nullptr, nullptr, nullptr, {}));
    // An empty list differs from no list: the optional has a value, and that value holds no words.
    ASSERT_TRUE(r.records.qwen->hotwords);
    EXPECT_TRUE(r.records.qwen->hotwords->empty());

    // A failed save: the record keeps the list, the engines are untouched.
    r.failSave = "read-only";
    RecordingQwen untouched;
    HotwordContext sceneOnly;
    sceneOnly.scene = context.scene;
    auto failed = ui::applyHotwords(r.records, &untouched, nullptr, &sceneOnly, { "x" });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "read-only");
    EXPECT_EQ(*r.records.qwen->hotwords, Strings { "x" });
    EXPECT_TRUE(untouched.hotwords.empty());
}

TEST(RecognitionSettings, MeetingTermsAndMerge)
{
    // The space before A is trimmed, the second A is a repeat and the empty word is dropped. a
    // stays, because the comparison is case-sensitive.
    EXPECT_EQ(meetingdomain::MergeHotwords({ " A", "B" }, { "A", "a", "" }), (Strings { "A", "B", "a" }));
    meetingdomain::Domain d;
    d.RecognitionTerms = { "心电图" };
    // A group with an empty language applies to both speakers asked for below; a named group
    // applies to its own language.
    d.TermGroups = { { "", { "all" } }, { "英语", { "ECG" } }, { "粤语", { "心電圖" } } };
    EXPECT_EQ(meetingdomain::RecognitionTermsFor(d, "粤语"), (Strings { "心电图", "all", "心電圖" }));
    // For 英语 the domain's general term 心电图 is left out, while the group without a language still
    // counts.
    EXPECT_EQ(meetingdomain::RecognitionTermsFor(d, "英语"), (Strings { "all", "ECG" }));
}


TEST(RecognitionConsole, OpenersRefuseWithoutTheirEngine)
{
    struct Case {
        const char* engine;
        bool qwen, ds;
        const char* status;
        const char* reason;
    };
    const Case cases[] = {
        { "fun_asr", true, false, "状态：当前选中的 ASR 引擎未启用，识别配置不可用", "ds_engine_nil" },
        { "qwen_audio3", true, false, "状态：当前选中的 ASR 引擎未启用，识别配置不可用", "ds_engine_nil" },
        { "azure", false, true, "状态：Qwen3 ASR 未启用，识别配置不可用", "qwen_engine_nil" },
        { "none", false, true, "状态：Qwen3 ASR 未启用，识别配置不可用", "qwen_engine_nil" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        ConsoleHarness h(std::string("refuse_") + c.engine, c.qwen, c.ds);
        h.engineID = c.engine;
        h.console->openASRRecognitionConfig();
        EXPECT_EQ(h.status.last(), c.status);
        EXPECT_TRUE(h.diag.has(std::string("asr_recognition_config_open_rejected reason=\"") + c.reason + "\""));
        EXPECT_FALSE(h.console->asrConfigWindows().window());
    }
    // Hotwords go to whichever engine is present, so this window is refused when both are off.
    ConsoleHarness none("refuse_hotwords", false, false);
    none.console->openHotwordConfig();
    EXPECT_EQ(none.status.last(), "状态：当前没有已启用的 ASR 引擎，热词配置不可用");
    EXPECT_TRUE(none.diag.has("hotword_config_open_rejected reason=\"no_engine_available\""));
    EXPECT_FALSE(none.console->hotwordWindows().window());
}

TEST(RecognitionConsole, ReconnectOnlyWhileRunningAndBystanderModeNormalised)
{
    ConsoleHarness h("reconnect");
    // The harness starts with recognition stopped, and then the call neither restarts nor writes
    // to the log.
    h.console->forceASRReconnect();
    EXPECT_TRUE(h.restarts.empty());
    EXPECT_FALSE(h.diag.has("asr_recognition_config_force_reconnect"));
    h.running = true;
    h.console->forceASRReconnect();
    EXPECT_EQ(h.restarts, Strings { "restart" });
    EXPECT_TRUE(h.diag.has("asr_recognition_config_force_reconnect"));

    // The names are matched exactly: Strict with a capital, like an empty mode, becomes standard.
    // The normalised value is what gets stored, not the input.
    for (auto [in, out] : { std::pair { "strict", "strict" }, { "Strict", "standard" }, { "", "standard" }, { "off", "off" } }) {
        h.console->setBystanderMode(in);
        EXPECT_EQ(h.mode->get(), out);
        EXPECT_EQ(h.console->getBystanderMode(), out);
        EXPECT_EQ(h.prefs.values["ui.bystander_filter"], out);
        EXPECT_TRUE(h.diag.has(std::string("asr_bystander_mode mode=\"") + out + "\""));
    }
    // The one restart is from the forced reconnect above.
    EXPECT_EQ(h.restarts.size(), 1u) << "a mode change needs no reconnect";
}

TEST(RecognitionConsole, StatusTextsArePostedAndLogged)
{
    ConsoleHarness h("status");
    // The join makes sure that both texts are queued before the check, so an empty status line
    // means they are waiting and not that they are late.
    std::thread([&] {
        h.console->postASRConfigStatus("状态：一");
        h.console->postHotwordStatus("状态：二");
    }).join();
    EXPECT_TRUE(h.status.texts.empty()) << "only a UI task changes the status line";
    h.queue.pumpUITasks();
    EXPECT_EQ(h.status.texts, (Strings { "状态：一", "状态：二" }));
    EXPECT_TRUE(h.diag.has("asr_recognition_config_status status=\"状态：一\""));
    EXPECT_TRUE(h.diag.has("hotword_config_status status=\"状态：二\" hotword_count=0"));
}

TEST(RecognitionConsole, SceneTermsThenUserTermsAndTheContextIsReapplied)
{
    ConsoleHarness h("scene");
    h.speaker = "粤语";
    h.domain.RecognitionTerms = { "心电图" };
    // The group belongs to 英语 and the speaker is 粤语, so ECG does not appear below.
    h.domain.TermGroups = { { "英语", { "ECG" } } };
    h.userTerms = { "心电图" };
    // The domain's term comes first. The user's term carries the speaker's language behind the @,
    // which shows that the console asked for the terms of that language.
    EXPECT_EQ(h.console->sceneRecognitionTerms(), (Strings { "心电图", "心电图@粤语" })) << "no de-duplication here";

    h.userTerms = { "Tolvar" };
    h.speaker = "中文";
    ASSERT_TRUE(h.console->applyHotwords({ "心电图", "泰国" }));
    // The merge drops the operator's 心电图, which the scene already supplies, and puts 泰国 last.
    EXPECT_EQ(h.qwen->hotwords.back(), (Strings { "心电图", "Tolvar@中文", "泰国" }));
    EXPECT_EQ(h.meetingApplied, 1);
    EXPECT_TRUE(h.sync.keys.empty()) << "applying is not a change by the operator";
    // Marking the change for sync is a step of its own, which the caller takes after an operator's
    // save.
    h.console->markHotwordsChanged({});
    EXPECT_EQ(h.sync.keys, Strings { "hotwords" });
}

TEST(RecognitionConsole, SyncedHotwordsReachTheRecordOnlyOnTheUIThread)
{
    ConsoleHarness h("sync");
    h.queue.pumpUITasks(); // this thread pumps: it is the UI thread
    // Joined before the checks, so the list has been handed over and the untouched record proves
    // that the work was put off.
    std::thread([&] { h.console->applyHotwordsFromSync({ "远程", "词" }); }).join();
    EXPECT_FALSE(h.r.records.qwen->hotwords) << "the sync thread never writes the record";
    EXPECT_TRUE(h.qwen->hotwords.empty());
    h.queue.pumpUITasks();
    ASSERT_TRUE(h.r.records.qwen->hotwords);
    EXPECT_EQ(*h.r.records.qwen->hotwords, (Strings { "远程", "词" }));
    // The pump does the whole job once: one list for the engine, one meeting update and one write
    // of the record.
    EXPECT_EQ(h.qwen->hotwords.size(), 1u);
    EXPECT_EQ(h.meetingApplied, 1);
    EXPECT_EQ(h.r.qwenSaves, 1);
}
