/*
 * Checks how ui::LanguageState turns stored preferences and selection changes into the speaker's
 * language, the selected targets and the label text read back from them. The speaker's language
 * sits in the selection but is normally filtered out when targets are asked for, and several tests
 * pin down that difference. The last test exercises only the preference store's bool values.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/TestPrefs.h"
#include "internal/ui/translation/LanguageState.h"

using Labels = std::vector<std::string>;

TEST(LanguageState, FirstRunDefaults)
{
    ui::LanguageState s;
    MapPrefs prefs;
    s.load(&prefs);
    s.ensureSourceInTargets();
    EXPECT_EQ(s.sourceLanguage(), "中文");
    EXPECT_EQ(s.selectedTargetLanguages(), (Labels { "中文", "英语", "泰语" }));
    // The speaker's 中文 is selected above yet left out here, and the label text below lists the
    // same two targets.
    EXPECT_EQ(s.targetsForSource("中文"), (Labels { "英语", "泰语" }));
    EXPECT_EQ(s.selectedTargetsLabelText(), "目前选择翻译语言：英语/泰语");
    EXPECT_TRUE(s.translationEnabled());
    EXPECT_TRUE(s.languageOrder().empty());
}

TEST(LanguageState, LoadsTargetPreferenceIgnoringUnknownLines)
{
    ui::LanguageState s;
    MapPrefs prefs;
    // Matching ignores case, so "english" becomes 英语. The blank and unknown lines are skipped, and
    // 中文 appears although it isn't stored, because it is the speaker's language.
    prefs.values["ui.target_langs"] = "english\n\n火星语\n泰语";
    s.load(&prefs);
    s.ensureSourceInTargets();
    EXPECT_EQ(s.selectedTargetLanguages(), (Labels { "中文", "英语", "泰语" }));
    s.saveTargetLanguages(&prefs);
    // Saving writes the labels rather than the spelling that was loaded, so the unknown line is
    // gone afterwards.
    EXPECT_EQ(prefs.values["ui.target_langs"], "中文\n英语\n泰语");
}

TEST(LanguageState, TargetPreferenceWithoutKnownLabelFallsBackToDefaults)
{
    ui::LanguageState s;
    MapPrefs prefs;
    prefs.values["ui.target_langs"] = "火星语\n克林贡语";
    prefs.values["ui.source_lang"] = "火星语";
    s.load(&prefs);
    EXPECT_EQ(s.sourceLanguage(), "中文") << "an unrecognised speaker leaves the default";
    // With no line recognised, the default selection stays instead of an empty one. It holds 中文
    // even without a call to ensureSourceInTargets.
    EXPECT_EQ(s.selectedTargetLanguages(), (Labels { "中文", "英语", "泰语" }));
}

TEST(LanguageState, SpeakerPreferenceInEnglishIsSelectedToo)
{
    ui::LanguageState s;
    MapPrefs prefs;
    prefs.values["ui.source_lang"] = " Japanese ";
    prefs.values["ui.translate_enabled"] = "false";
    s.load(&prefs);
    s.ensureSourceInTargets();
    EXPECT_EQ(s.sourceLanguage(), "日语");
    // 中文 drops out of the default selection once another speaker is loaded.
    EXPECT_EQ(s.selectedTargetLanguages(), (Labels { "英语", "泰语", "日语" }));
    EXPECT_EQ(s.targetsForSource("日语"), (Labels { "英语", "泰语" }));
    EXPECT_FALSE(s.translationEnabled());
}

TEST(LanguageState, ConfirmingEmptySelectionLeavesOnlySpeaker)
{
    ui::LanguageState s;
    s.ensureSourceInTargets();
    s.replaceSelection({});
    // replaceSelection puts the speaker back by itself, as ensureSourceInTargets ran only before
    // it.
    EXPECT_EQ(s.selectedTargetLanguages(), (Labels { "中文" }));
    EXPECT_TRUE(s.targetsForSource("中文").empty());
    EXPECT_EQ(s.selectedTargetsLabelText(), "目前选择翻译语言：未选择");
}

TEST(LanguageState, SelectionDropsLabelsOutsideTargetList)
{
    ui::LanguageState s;
    s.replaceSelection({ "德语", "火星语", "韩语" });
    // The order is the state's own, not the caller's: 韩语 comes before 德语.
    EXPECT_EQ(s.selectedTargetLanguages(), (Labels { "中文", "韩语", "德语" }));
}

TEST(LanguageState, CantoneseSpeakerKeepsChineseAsTarget)
{
    ui::LanguageState s;
    s.setSourceLanguage("粤语");
    s.replaceSelection({ "中文", "英语" });
    auto targets = s.targetsForSource("粤语");
    // 粤语 and 中文 count as different languages, so only the speaker's own is filtered out.
    EXPECT_NE(std::find(targets.begin(), targets.end(), "中文"), targets.end());
    EXPECT_EQ(std::find(targets.begin(), targets.end(), "粤语"), targets.end());
}

TEST(LanguageState, ScriptSourceWindowKeepsSpeakerLanguage)
{
    ui::LanguageState s;
    s.ensureSourceInTargets();
    s.setScriptSourceWindowLanguage("中文");
    // While the script source window uses the speaker's language, that language stays a target.
    // The empty string below ends this.
    EXPECT_EQ(s.targetsForSource("中文"), (Labels { "中文", "英语", "泰语" }));
    EXPECT_EQ(s.selectedTargetsLabelText(), "目前选择翻译语言：中文/英语/泰语");
    EXPECT_TRUE(s.isScriptSourceWindowLanguage("zh"));
    s.setScriptSourceWindowLanguage("");
    EXPECT_FALSE(s.isScriptSourceWindowLanguage("中文"));
    EXPECT_EQ(s.targetsForSource("中文"), (Labels { "英语", "泰语" }));
}

TEST(LanguageState, ActiveTargetAndSelectedLabelCompareLanguages)
{
    ui::LanguageState s;
    s.ensureSourceInTargets();
    EXPECT_TRUE(s.isActiveTarget("中文", "en"));
    EXPECT_TRUE(s.isActiveTarget("中文", "English"));
    EXPECT_FALSE(s.isActiveTarget("中文", "中文"));
    EXPECT_FALSE(s.isActiveTarget("中文", "日语"));
    EXPECT_EQ(s.selectedTargetLabel("th"), "泰语");
    // Unlike isActiveTarget, this lookup doesn't exclude the speaker; an unselected language gives
    // an empty label.
    EXPECT_EQ(s.selectedTargetLabel("中文"), "中文");
    EXPECT_EQ(s.selectedTargetLabel("ja"), "");
}

TEST(LanguageState, MoveLanguageToFront)
{
    ui::LanguageState s;
    s.moveLanguageToFront(" 英语 ");
    s.moveLanguageToFront("日语");
    s.moveLanguageToFront("English");
    s.moveLanguageToFront("");
    // "English" replaces the padded 英语 entry as the same language and keeps its new spelling; the
    // empty name adds nothing.
    EXPECT_EQ(s.languageOrder(), (Labels { "English", "日语" }));
}

TEST(LanguageState, BoolPreferencesInATextStore)
{
    MapPrefs prefs;
    EXPECT_TRUE(prefs.BoolWithFallback("k", true));
    prefs.SetBool("k", false);
    EXPECT_EQ(prefs.values["k"], "false");
    EXPECT_FALSE(prefs.BoolWithFallback("k", true));
    // Unreadable text counts like a missing key, so the caller's fallback is returned.
    prefs.values["k"] = "garbage";
    EXPECT_TRUE(prefs.BoolWithFallback("k", true));
}
