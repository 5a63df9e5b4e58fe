/*
 * Exercises the translation settings side of the window: the target picker, the on/off switch, the
 * provider drop-down and loading choices at start-up. A recording port stands in for the window,
 * while a road harness supplies the displays, clock, queue and translators. An action goes through
 * the controls into the road's state, then out to the preferences and the port, and the tests
 * compare all of these. Several tests are sequences in which later steps rely on the provider,
 * selection or preferences left by earlier ones.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "tests/ui/translation/RoadFakes.h"
#include "tests/ui/TestPrefs.h"
#include "internal/core/Files.h"
#include "internal/ui/translation/TranslationControls.h"

using namespace roadtest;
using Strings = std::vector<std::string>;

namespace {

// Test double for the window. Captions, labels and drop-down contents keep the latest value, while
// most other calls are logged by name in calls so that a test can look for them.
class RecordingControls final : public ui::TranslationControlsPort {
public:
    std::string toggleCaption;
    bool toggleHigh = false;
    std::string targetsLabel;
    Strings calls;
    // Tests set this to pretend that recognition is running; stopASR clears it, as a real stop
    // would.
    bool running = false;
    Strings providerEntries;
    std::string providerSelected;
    std::string hint = "医学会议";
    // Runs inside syncLanguageWindows, letting a test inspect the road at that very moment instead
    // of after the whole action. It may stay empty.
    std::function<void()> onSync;

    void setTranslationToggle(const std::string& caption, bool high) override
    {
        toggleCaption = caption;
        toggleHigh = high;
    }
    void setSelectedTargetsLabel(const std::string& text) override { targetsLabel = text; }
    void refreshHideTranslationButton() override { calls.push_back("hide_button"); }
    void refreshVoiceOutputPanel() override { calls.push_back("voice_panel"); }
    void setSourceWindowTitle() override { calls.push_back("source_title"); }
    void syncLanguageWindows() override
    {
        calls.push_back("sync_windows");
        if (onSync)
            onSync();
    }
    bool recognitionRunning() const override { return running; }
    void stopASR() override
    {
        calls.push_back("stop_asr");
        running = false;
    }
    void updateStartStopButtons() override { calls.push_back("start_stop_buttons"); }
    void showLightInformation(const std::string& title, const std::string& message) override
    {
        calls.push_back("info " + title + " " + message);
    }
    void setProviderOptions(const Strings& entries, const std::string& selected) override
    {
        providerEntries = entries;
        providerSelected = selected;
        calls.push_back("provider_options " + selected);
    }
    void updateEngineStatusLabel() override { calls.push_back("engine_label"); }
    std::string meetingTranslationHint() const override { return hint; }
};

// Checks presence alone; neither the order nor the number of matching calls is tested through it.
bool has(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// A translator that takes a domain hint.
class HintedTranslator final : public translate::Translator, public translate::DomainHintSetter {
public:
    // Holds the latest hint received, so a test can see whether switching the provider passed it
    // on.
    std::string hint;
    std::string Name() const override { return "hinted"; }
    core::Result<std::string> Translate(const core::Context&, std::string_view, std::string_view, std::string_view t) override
    {
        return std::string(t);
    }
    void SetDomainHint(std::string_view h) override { hint = std::string(h); }
};

} // namespace

TEST(TargetLanguagePicker, LayoutRules)
{
    EXPECT_EQ(ui::TargetLanguagePicker::columnsFor(21), 4);
    EXPECT_EQ(ui::TargetLanguagePicker::columnsFor(23), 4);
    // The step to three columns comes at 24 entries; 23 still use four.
    EXPECT_EQ(ui::TargetLanguagePicker::columnsFor(24), 3);
    // Columns count from zero: index 5 in a four-column grid is the second box of the second row.
    EXPECT_EQ(ui::TargetLanguagePicker::columnOf(5, 4), 1);
    EXPECT_EQ(ui::TargetLanguagePicker::rowHeight(30), 32);
    // A height of 0 means the box has not been measured, and a fixed 38 is used. It is no lower
    // bound, since a measured 30 gives 32.
    EXPECT_EQ(ui::TargetLanguagePicker::rowHeight(0), 38);
    // Four columns hold 21 boxes in 6 rows, so the height is 6 * 32 + 24 = 216. The next two lines
    // hit the row limits: 4 boxes need one row but get 4, and 60 boxes in three columns need 20
    // rows but get 10.
    EXPECT_EQ(ui::TargetLanguagePicker::scrollMinHeight(21, 30), 32 * 6 + 24) << "21 boxes: 6 rows";
    EXPECT_EQ(ui::TargetLanguagePicker::scrollMinHeight(4, 0), 38 * 4 + 24) << "at least 4 rows";
    EXPECT_EQ(ui::TargetLanguagePicker::scrollMinHeight(60, 0), 38 * 10 + 24) << "at most 10 rows";
}

TEST(TargetLanguagePicker, WorkingSetIsDiscardedByClosing)
{
    ui::LanguageState langs;
    langs.ensureSourceInTargets();
    ui::TargetLanguagePicker p;
    ASSERT_TRUE(p.toggle(langs));
    EXPECT_EQ(p.labels().size(), 21u);
    EXPECT_TRUE(p.checked("英语"));
    // The source language is ticked as well, because ensureSourceInTargets put it in the selection
    // the picker copies.
    EXPECT_TRUE(p.checked("中文"));
    // These edits touch the picker's working copy and not langs, so they are lost when it closes
    // without a confirmation.
    p.setChecked("日语", true);
    p.setChecked("英语", false);
    EXPECT_FALSE(p.toggle(langs)) << "the button closes an open picker";
    EXPECT_FALSE(p.isOpen());
    // Opening again copies the selection afresh from langs, which drops the tick on 日语 and
    // restores the one on 英语.
    ASSERT_TRUE(p.toggle(langs));
    EXPECT_FALSE(p.checked("日语"));
    EXPECT_TRUE(p.checked("英语"));
}

TEST(TranslationControls, ToggleTranslationOffShowsNoticeAndCancels)
{
    RoadHarness h;
    MapPrefs prefs;
    RecordingControls side;
    ui::TranslationControls controls(*h.road, side, &prefs);
    controls.refreshTranslationToggleButton();
    EXPECT_EQ(side.toggleCaption, "翻译：开启");
    EXPECT_TRUE(side.toggleHigh);

    // Switching off must update four places together: the road's language state, the stored
    // preference, the button and the text on the displays.
    controls.toggleTranslation();
    EXPECT_FALSE(h.road->languages.translationEnabled());
    EXPECT_EQ(prefs.values["ui.translate_enabled"], "false");
    EXPECT_EQ(side.toggleCaption, "翻译：关闭");
    EXPECT_FALSE(side.toggleHigh);
    auto log = h.displays.log();
    // The notice follows the reset's blanking, so it is what stays shown.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "immediate 英语 [(翻译已关闭)]");
    EXPECT_EQ(log.back(), "immediate 泰语 [(翻译已关闭)]");
    // Raising the generation is how work already under way becomes outdated, even though no
    // request had been started in this test.
    EXPECT_EQ(h.road->scheduler.generation(), 1) << "the cancel registers and completes a throw-away generation";

    controls.toggleTranslation();
    EXPECT_TRUE(h.road->languages.translationEnabled());
    EXPECT_EQ(prefs.values["ui.translate_enabled"], "true");
    // No request goes out at once; the single pending timer has to run down first.
    EXPECT_EQ(h.clock.pendingTimers(), 1) << "switching on only re-arms the debounce";
}

TEST(TranslationControls, ConfirmingAnEmptySelectionStopsRunningTranslation)
{
    RoadHarness h;
    MapPrefs prefs;
    RecordingControls side;
    // Recognition has to be running here, since the stop and its notice are expected only in that
    // case.
    side.running = true;
    ui::TranslationControls controls(*h.road, side, &prefs);
    // Checked during the window sync: no earlier request signature may be held by then, or the
    // dispatch that follows could be taken for a repeat.
    side.onSync = [&] { EXPECT_TRUE(h.road->dispatch.lastRequestSignature().empty()); };

    controls.toggleTargetLanguagePicker();
    // Clearing the boxes one by one also clears the source language, so the picker confirms a
    // truly empty set.
    for (const auto& label : controls.picker().labels())
        controls.picker().setChecked(label, false);
    controls.confirmTargetLanguagePicker();

    EXPECT_FALSE(controls.picker().isOpen());
    // The source language is put back by the selection itself. It does not count as a translation
    // target, so the label still reads 未选择 and recognition is stopped.
    EXPECT_EQ(h.road->languages.selectedTargetLanguages(), Strings { "中文" });
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文");
    EXPECT_EQ(side.targetsLabel, "目前选择翻译语言：未选择");
    // The window sync is posted as a named window operation, and the name records which action
    // asked for it.
    EXPECT_EQ(h.windowOps.labels(), Strings { "sync_language_windows:target_lang_dialog_confirm" });
    EXPECT_TRUE(has(side.calls, "sync_windows"));
    EXPECT_TRUE(has(side.calls, "stop_asr"));
    EXPECT_TRUE(has(side.calls, "start_stop_buttons"));
    EXPECT_TRUE(has(side.calls, "info 翻译已停止 已取消所有翻译目标语言，翻译已自动停止。"));
    // 英语 was just deselected, yet its display is still refreshed.
    EXPECT_TRUE(has(h.displays.log(), "font 英语"));
    EXPECT_EQ(h.clock.pendingTimers(), 1) << "a dispatch is asked for";
}

TEST(TranslationControls, SelectionWhileIdleDoesNotStopAnything)
{
    RoadHarness h;
    MapPrefs prefs;
    RecordingControls side;
    ui::TranslationControls controls(*h.road, side, &prefs);
    controls.applyTargetLanguageSelection({ "日语", "英语" });
    EXPECT_EQ(side.targetsLabel, "目前选择翻译语言：英语/日语");
    // The stored list holds one language per line, includes the source and does not follow the
    // order passed in. The label uses the same order but leaves the source out.
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文\n英语\n日语");
    // Recognition is not running, so a changed selection updates labels and panels without a stop.
    EXPECT_FALSE(has(side.calls, "stop_asr"));
    EXPECT_TRUE(has(side.calls, "voice_panel"));
}

// The latest utterance is a unit script mode pushed, with only its first
// part revealed and no script text for the target: starting translation,
// confirming the targets or stopping recognition asks live translation
// nothing for it; a recognised sentence in its place is translated.
TEST(TranslationControls, AScriptUnitIsNeverTranslatedLive)
{
    struct Act {
        const char* name;
        std::function<void(RoadHarness&, ui::TranslationControls&)> run;
    };
    // Three separate ways into the dispatcher. The first two go through the debounce, while the
    // stop asks directly, so a rule kept in one path alone would fail one of these rows.
    const Act acts[] = {
        { "start", [](RoadHarness& h, ui::TranslationControls&) { h.road->dispatch.debounceTranslation(); } },
        { "target confirm", [](RoadHarness&, ui::TranslationControls& c) { c.applyTargetLanguageSelection({ "英语" }); } },
        { "recognition stop", [](RoadHarness& h, ui::TranslationControls&) { h.road->dispatch.translateAfterRecognitionStop(); } },
    };
    const std::string revealed = "接下来有请我们的首席科学家上";
    for (const auto& act : acts) {
        // The recognised run is the control: with the same text, target and action it must give
        // one call, which shows that zero calls in the script run come from the kind of utterance
        // and not from the setup.
        for (bool script : { true, false }) {
            SCOPED_TRACE(std::string(act.name) + (script ? " script unit" : " recognised"));
            RoadHarness h;
            MapPrefs prefs;
            RecordingControls side;
            ui::TranslationControls controls(*h.road, side, &prefs);
            h.road->languages.replaceSelection({ "英语" });
            h.source.committed = revealed;
            // Both commits store the same text as utterance 1; the store has to remember which
            // kind it was, as the text cannot tell.
            if (script)
                ASSERT_EQ(h.cues->OnScriptCommit(revealed), 1u);
            else
                ASSERT_EQ(h.cues->OnSourceCommit(revealed, false), 1u);
            act.run(h, controls);
            // Lets the debounce timer fire. Without this step the first two actions would send
            // nothing in either run, and the script case would pass for the wrong reason.
            h.clock.advance(ui::translationDebounceDelay);
            // For a recognised sentence this ends at the first call. For a script unit the
            // condition should stay false, so the wait runs to its limit before settle and the
            // count.
            h.pumpUntil([&] { return !h.translator->calls().empty(); });
            h.settle();
            EXPECT_EQ(h.translator->calls().size(), script ? 0u : 1u);
        }
    }
}

TEST(TranslationControls, ProviderDropDown)
{
    LogCapture logs;
    RoadHarness h;
    MapPrefs prefs;
    RecordingControls side;
    ui::TranslationControls controls(*h.road, side, &prefs);
    // Two of these four have no label and are left out of the drop-down, so being available is not
    // enough to be listed.
    h.available = { "dashscope", "baidu", "deepl", "youdao" };
    auto hinted = std::make_shared<HintedTranslator>();
    // Building succeeds for every id but deepl, which gives the test one provider that is offered
    // in the list and yet fails when chosen.
    h.build = [&](std::string_view id) -> core::Result<std::shared_ptr<translate::Translator>> {
        if (id == "deepl")
            return core::fail("deepl: missing api key");
        return std::shared_ptr<translate::Translator>(hinted);
    };

    controls.refreshTranslatorProviderOptions();
    EXPECT_EQ(side.providerEntries, (Strings { "DashScope", "DeepL API Pro" }));
    // The provider in use has no entry in this list, so nothing is preselected.
    EXPECT_EQ(side.providerSelected, "");

    controls.onTranslatorProviderSelected("DashScope");
    EXPECT_EQ(h.road->provider.providerID(), "dashscope");
    EXPECT_EQ(h.road->provider.translatorName(), "hinted");
    // The new translator accepts a domain hint, so the switch hands it the meeting hint from the
    // port; otherwise the hint would be lost with the old translator.
    EXPECT_EQ(hinted->hint, "医学会议");
    EXPECT_EQ(prefs.values["ui.translator_provider"], "dashscope");
    EXPECT_EQ(h.labels.lastStatus(), "状态：翻译 API 已切换为 DashScope");
    EXPECT_TRUE(has(side.calls, "engine_label"));

    // The current provider's entry and unknown labels do nothing.
    const auto statuses = h.labels.status.size();
    controls.onTranslatorProviderSelected("DashScope");
    controls.onTranslatorProviderSelected("Google");
    EXPECT_EQ(h.labels.status.size(), statuses);

    // A provider that cannot be built leaves everything and reverts the drop-down.
    controls.onTranslatorProviderSelected("DeepL API Pro");
    // The new provider is built before the old one is given up, so a failure leaves the id, the
    // translator and the preference alone. The drop-down already shows the failed choice and must
    // be set back.
    EXPECT_EQ(h.road->provider.providerID(), "dashscope");
    EXPECT_EQ(h.labels.lastStatus(), "状态：切换翻译 API 失败 - deepl: missing api key");
    EXPECT_EQ(side.providerSelected, "DashScope");
    EXPECT_EQ(prefs.values["ui.translator_provider"], "dashscope");

    // Not configured at all.
    controls.onTranslatorProviderSelected("ChatGPT");
    EXPECT_EQ(h.labels.lastStatus(), "状态：切换翻译 API 失败 - translator provider unavailable: chat_completions");
}

TEST(TranslationControls, ProviderIdsAndLabels)
{
    // Ids are trimmed and compared without regard to case. An id without a label gives an empty
    // string, and so does an unknown label in the other direction.
    EXPECT_EQ(ui::translatorProviderLabel(" DeepL "), "DeepL API Pro");
    EXPECT_EQ(ui::translatorProviderLabel("chat_completions"), "ChatGPT");
    EXPECT_EQ(ui::translatorProviderLabel("baidu"), "");
    EXPECT_EQ(ui::translatorProviderIDForLabel("Qwen3.5-Flash"), "qwen35_flash");
    EXPECT_EQ(ui::translatorProviderIDForLabel("Baidu"), "");
    EXPECT_EQ(ui::translatorProviderPlaceholder, "DeepL API Pro");
}

TEST(TranslationControls, EmptyProviderIdWithoutConfiguredProviderFails)
{
    RoadHarness h(false);
    auto r = h.road->provider.setTranslatorProvider("");
    ASSERT_FALSE(r);
    // The message ends with the requested id, which is empty here, hence the trailing space.
    EXPECT_EQ(r.error().message(), "translator provider unavailable: ");
    EXPECT_EQ(h.road->provider.translatorName(), "none");
}

TEST(TranslationControls, StartUpLoadsChoicesAndReportsProviderFailure)
{
    RoadHarness h(false);
    MapPrefs prefs;
    // Preferences may hold English names; the source given as "Japanese" comes back as 日语 below.
    prefs.values["ui.source_lang"] = "Japanese";
    prefs.values["ui.target_langs"] = "english\n泰语";
    prefs.values["ui.translator_provider"] = "other";
    prefs.values["ui.translate_enabled"] = "false";
    RecordingControls side;
    ui::TranslationControls controls(*h.road, side, &prefs);
    // The process id keeps test processes running at the same time out of each other's settings
    // file.
    const auto dir = std::filesystem::temp_directory_path() / ("road_ctl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "translator.json";
    ASSERT_TRUE(core::writeFileAtomic(file.string(), R"({"provider": "scripted"})"));

    auto status = controls.loadAtStart(core::Environment {}, file.string());
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, "状态：等待输入");
    EXPECT_EQ(h.road->provider.providerID(), "other") << "the preference wins over the settings' provider";
    EXPECT_EQ(h.road->languages.sourceLanguage(), "日语");
    EXPECT_FALSE(h.road->languages.translationEnabled());

    // Without a preference the settings name the provider; an unavailable one
    // is reported on the status line and start-up goes on.
    prefs.values.erase("ui.translator_provider");
    // The settings still name "scripted", so leaving it out of the available list forces the
    // provider failure.
    h.available = { "other" };
    status = controls.loadAtStart(core::Environment {}, file.string());
    // A provider failure is not a failed start: the result holds a value, and the error travels in
    // its text.
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, "状态：翻译配置加载失败 - translator provider unavailable: scripted");
    EXPECT_EQ(h.labels.lastStatus(), *status);

    // A settings file that does not decode is set aside whole, and the
    // start goes on from the embedded default.
    ASSERT_TRUE(core::writeFileAtomic(file.string(), "{ not json"));
    EXPECT_TRUE(controls.loadAtStart(core::Environment {}, file.string()));
    // The copy must match the original byte for byte, so the user's broken settings can still be
    // recovered. A missing file would read as "" and fail the check.
    EXPECT_EQ(core::readFile(file.string() + ".bad").value_or(""), "{ not json");
    std::filesystem::remove_all(dir);
}
