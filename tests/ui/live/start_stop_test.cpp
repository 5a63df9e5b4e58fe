// Starting and stopping a run, the translation switch, isTranslating, the
// target reset at logout and the clearing of the input, on the real
// language state with recorded hooks.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/ui/live/StartStop.h"
#include "tests/ui/TestPrefs.h"

namespace {

// The live run, the display and the control window, recording each call.
struct StartStopTest : ::testing::Test, ui::LiveRunPort, ui::DisplayRunPort, ui::StartStopConsolePort {
    ui::LanguageState languages;
    MapPrefs prefs;
    // What asrRunning reports. The fake start and stop change it, and tests also set it directly
    // to get a running session without a startASR entry in calls.
    bool asrRunningNow = false;
    bool captureReady = true;
    std::vector<std::string> calls;
    bool startEnabled = true, stopEnabled = false;
    std::string status;
    std::vector<std::string> cards;
    // The reason translation is unavailable; while it is empty, a start shows no card.
    std::string why;
    // Declared last so that it is destroyed before the languages and preferences it was built on.
    std::unique_ptr<ui::StartStop> ss;

    // The fixture implements all three ports, so the same pointer fills each part. The speaker's
    // language is put into the selection first, which is why 中文 shows up in the selections
    // expected below.
    void SetUp() override
    {
        languages.ensureSourceInTargets();
        ss = std::make_unique<ui::StartStop>(languages, &prefs, ui::StartStopParts { this, this, this });
    }

    bool asrRunning() const override { return asrRunningNow; }
    // As recognition does: running only once capture is ready, and the
    // buttons follow the running flag through the caption update.
    void startASR() override
    {
        calls.push_back("startASR");
        if (captureReady) {
            asrRunningNow = true;
            ss->updateStartStopButtons();
        } else {
            status = "状态：正在启动音频采集，就绪后将自动开启 Qwen3 ASR";
        }
    }
    // Leaves the buttons alone, unlike startASR. When a test sees them change after a stop,
    // StartStop itself has updated them.
    void stopASR() override
    {
        calls.push_back("stopASR");
        asrRunningNow = false;
    }
    // The flag becomes part of the recorded name, so a restart with false would fail a comparison
    // that expects plain restartASR.
    void restartASR(bool r) override { calls.push_back(r ? "restartASR" : "restartASR(no)"); }
    void resetASRLiveState() override { calls.push_back("resetASRLiveState"); }
    void clearLastInterim() override { calls.push_back("clearLastInterim"); }
    void resetCommittedInterimLength() override { calls.push_back("resetCommittedInterimLength"); }
    void debounceTranslation() override { calls.push_back("debounceTranslation"); }
    void forceClearTranslation() override { calls.push_back("forceClearTranslation"); }
    void clearRecognizedText() override { calls.push_back("clearRecognizedText"); }

    void setSourceWindowTitle() override { calls.push_back("setSourceWindowTitle"); }
    void resyncLanguageWindowsAndWait(const std::string& label) override { calls.push_back("windowOp " + label); }
    void clearSourceDisplays() override { calls.push_back("clearSourceDisplays"); }

    void refreshTranslationToggleButton() override { calls.push_back("refreshTranslationToggleButton"); }
    void refreshSelectedTargetsLabel() override { calls.push_back("refreshSelectedTargetsLabel"); }
    void clearSourceEntry() override { calls.push_back("clearSourceEntry"); }
    // Keeps only the latest state and adds nothing to calls. The status and the cards are kept
    // apart in the same way, so the expected call lists leave all three out.
    void setStartStopEnabled(bool s, bool t) override
    {
        startEnabled = s;
        stopEnabled = t;
    }
    void setStatus(const std::string& s) override { status = s; }
    void showLightInformation(const std::string& t, const std::string& m) override { cards.push_back(t + "|" + m); }
    std::string translatorUnavailable() override { return why; }
};

// The switch is turned off beforehand, so the start has to turn it on, save it as text and refresh
// its button before recognition begins. Translation is asked for last, once recognition has been
// started.
TEST_F(StartStopTest, StartSwitchesTranslationOnAndStartsRecognition)
{
    languages.setTranslationEnabled(false);
    ss->startTranslation();
    EXPECT_TRUE(languages.translationEnabled());
    EXPECT_EQ(prefs.values["ui.translate_enabled"], "true");
    EXPECT_EQ(calls, (std::vector<std::string> { "refreshTranslationToggleButton", "startASR", "debounceTranslation" }));
    EXPECT_FALSE(startEnabled);
    EXPECT_TRUE(stopEnabled);
    EXPECT_TRUE(ss->isTranslating());

    // Stopping ends recognition, not the switch.
    calls.clear();
    ss->stopTranslation();
    EXPECT_EQ(calls, std::vector<std::string> { "stopASR" });
    EXPECT_TRUE(startEnabled);
    EXPECT_FALSE(stopEnabled);
    EXPECT_TRUE(languages.translationEnabled());
    EXPECT_FALSE(ss->isTranslating());
}

// A missing translator does not hold recognition back: both starts reach startASR, and only the
// second, made with a reason set, adds a card.
TEST_F(StartStopTest, WithoutATranslatorRecognitionStartsAndTheCardSaysWhy)
{
    ss->startTranslation();
    EXPECT_TRUE(cards.empty());
    why = "DeepL API Pro：缺少 API Key";
    ss->startTranslation();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "startASR"), 2);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0], "翻译服务不可用|DeepL API Pro：缺少 API Key");
}

// The start is refused before anything is touched: no call, no switch, no saved preference and no
// change to the buttons.
TEST_F(StartStopTest, WithoutATargetOnlyTheCardShows)
{
    // Only the speaker's own language is ticked.
    languages.replaceSelection({});
    languages.setTranslationEnabled(false);
    ss->startTranslation();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0], "请先选择翻译语言|还没有勾选任何翻译目标语言，请先在\"翻译目标语言\"里至少勾选一个再开始翻译。");
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(languages.translationEnabled());
    // Asks with contains because indexing a map would insert the missing key.
    EXPECT_FALSE(prefs.values.contains("ui.translate_enabled"));
    EXPECT_TRUE(startEnabled);
}

// The fake start writes this status itself, so finding it afterwards also shows that StartStop
// puts no status of its own over it.
TEST_F(StartStopTest, CaptureNotReadyLeavesTheButtonsIdle)
{
    captureReady = false;
    ss->startTranslation();
    EXPECT_EQ(status, "状态：正在启动音频采集，就绪后将自动开启 Qwen3 ASR");
    EXPECT_TRUE(startEnabled);
    EXPECT_FALSE(stopEnabled);
    EXPECT_TRUE(languages.translationEnabled()) << "the switch is set before recognition starts";
}

// The first row has all three conditions and each further row takes away one, so every condition
// is shown to matter by itself. An empty selection stands for no targets, because the speaker's
// own language does not count as one.
TEST_F(StartStopTest, IsTranslatingNeedsAllThree)
{
    struct Case {
        bool running, enabled, targets, want;
    };
    const Case cases[] = {
        { true, true, true, true },
        { false, true, true, false },
        { true, false, true, false },
        { true, true, false, false },
    };
    for (const auto& c : cases) {
        asrRunningNow = c.running;
        languages.setTranslationEnabled(c.enabled);
        if (c.targets)
            languages.replaceSelection({ "英语" });
        else
            languages.replaceSelection({});
        EXPECT_EQ(ss->isTranslating(), c.want) << c.running << c.enabled << c.targets;
    }
}

// The speaker's language is what remains selected and saved, yet the label reads as nothing
// chosen, since that language is no translation target.
TEST_F(StartStopTest, LogoutResetLeavesOnlyTheSpeakerLanguage)
{
    ss->clearSelectedTargetLanguages();
    EXPECT_EQ(languages.selectedTargetLanguages(), std::vector<std::string> { "中文" });
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文");
    EXPECT_EQ(languages.selectedTargetsLabelText(), "目前选择翻译语言：未选择");
    EXPECT_EQ(calls, (std::vector<std::string> { "refreshSelectedTargetsLabel", "setSourceWindowTitle",
                         "windowOp sync_language_windows:clear_selected_translation_languages", "debounceTranslation" }));
}

// Both rounds expect the same reset; a running session only puts stopASR in front of it. With the
// stop after the reset, recognition would still be running while its targets disappear.
TEST_F(StartStopTest, TheLogoutStopsARunningSessionBeforeTheTargetsGo)
{
    const std::vector<std::string> reset { "refreshSelectedTargetsLabel", "setSourceWindowTitle",
        "windowOp sync_language_windows:clear_selected_translation_languages", "debounceTranslation" };
    for (const bool running : { false, true }) {
        calls.clear();
        // The logout of the round before emptied the targets, so one is ticked again to give this
        // round something to reset.
        languages.replaceSelection({ "英语" });
        asrRunningNow = running;
        ss->onLogout();
        auto want = reset;
        if (running)
            want.insert(want.begin(), "stopASR");
        EXPECT_EQ(calls, want) << running;
        EXPECT_FALSE(asrRunningNow);
        EXPECT_EQ(languages.selectedTargetLanguages(), std::vector<std::string> { "中文" });
    }
}

// Both paths share the first five calls. An idle console then clears the live text in two more
// steps, while a running session restarts recognition instead, and the status line differs to
// match.
TEST_F(StartStopTest, ClearingInputRestartsARunningSessionInsteadOfOnlyClearingLiveText)
{
    const std::vector<std::string> common { "clearSourceEntry", "clearSourceDisplays", "resetCommittedInterimLength",
        "forceClearTranslation", "clearRecognizedText" };
    ss->clearInputHistory();
    auto idle = common;
    idle.insert(idle.end(), { "clearLastInterim", "resetASRLiveState" });
    EXPECT_EQ(calls, idle);
    EXPECT_EQ(status, "状态：已清空历史录入");

    calls.clear();
    // Set directly so that no start is recorded and calls holds only what the clearing does.
    asrRunningNow = true;
    ss->clearInputHistory();
    auto running = common;
    running.push_back("restartASR");
    EXPECT_EQ(calls, running);
    EXPECT_EQ(status, "状态：已清空历史录入，等待新的语音输入");
}

} // namespace

// ---- console state at start ----


namespace {

// Loads saved languages as start-up does and checks what damaged, missing or old values turn into.
TEST(ConsoleState, LanguagePreferencesAtStart)
{
    // An absent optional leaves the key out of the preferences, which is a different case from a
    // key that holds only blanks.
    struct Case {
        const char* name;
        std::optional<std::string> source, targets;
        std::string speaker;
        std::vector<std::string> selected; // after ensureSourceInTargets
    };
    // A blank source counts as none, and the code zh is read as 中文. Targets are separated by line
    // breaks and trimmed, so " 韩语 " is accepted. When none of the saved names is known, the
    // default set comes back rather than an empty one. In the last row 英语 was not saved as a
    // target; it joins the two others because it is the speaker.
    const Case cases[] = {
        { "nothing saved", {}, {}, "中文", { "中文", "英语", "泰语" } },
        { "empty source", "  ", {}, "中文", { "中文", "英语", "泰语" } },
        { "source as a code", "zh", {}, "中文", { "中文", "英语", "泰语" } },
        { "unknown targets fall back", {}, "克林贡语\nxx", "中文", { "中文", "英语", "泰语" } },
        { "saved targets", "英语", "日语\n 韩语 ", "英语", { "英语", "韩语", "日语" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::LanguageState langs;
        MapPrefs prefs;
        if (c.source)
            prefs.values["ui.source_lang"] = *c.source;
        if (c.targets)
            prefs.values["ui.target_langs"] = *c.targets;
        // Loading has to come first: ensureSourceInTargets adds whichever speaker is set at that
        // time.
        langs.load(&prefs);
        langs.ensureSourceInTargets();
        EXPECT_EQ(langs.sourceLanguage(), c.speaker);
        auto got = langs.selectedTargetLanguages();
        auto want = c.selected;
        // Both sides are sorted because this test fixes which languages are selected, not their
        // order.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

} // namespace
