/*
 * Checks the language rules behind an import without widgets. The defaults combine the script's
 * columns with the main window's source and targets and an earlier choice; the import state starts
 * from them and adjusts options, targets and windows as languages are toggled. The remaining tests
 * cover when a loaded script's spoken languages are reused, which needs a manager, and which files
 * get a manuscript check.
 */
#include <gtest/gtest.h>

#include "internal/ui/scriptwindow/ImportLanguages.h"
#include "internal/ui/scriptwindow/ImportState.h"
#include "tests/ui/script/ScriptManagerFixture.h"
#include "tests/ui/scriptwindow/ScriptWindowTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using scriptwindowtest::chineseEnglish;
using ui::SpeechScriptImportMode;

// Languages may be written as a Chinese name, an English name or a code. Results keep the spelling
// and order of the first list: "th" and "Chinese" select 中文 and 泰语, in that order.
TEST(ImportLanguages, ListHelpersCompareByLanguageNotText)
{
    EXPECT_EQ(ui::orderedLike({ "中文", "英语", "泰语" }, { "th", "Chinese" }), (Strings { "中文", "泰语" }));
    EXPECT_EQ(ui::withoutLanguage({ "中文", "英语", "zh" }, "Chinese"), (Strings { "英语" }));
    // Two texts without a language key are not one language.
    EXPECT_EQ(ui::withoutLanguage({ "", "英语" }, ""), (Strings { "", "英语" }));

    // The current source stays when nothing is spoken or when it is among the spoken languages, in
    // its own spelling (中文, not "zh"). Otherwise the first spoken language takes over.
    EXPECT_EQ(ui::importSourceLanguage({}, "中文"), "中文");
    EXPECT_EQ(ui::importSourceLanguage({ "英语", "zh" }, "中文"), "中文");
    EXPECT_EQ(ui::importSourceLanguage({ "英语", "日语" }, "中文"), "英语");

    // Exactly one speaker language is left out of the options. With none spoken the current source
    // counts as that one; with two, nothing is left out.
    EXPECT_EQ(ui::importTargetOptions({ "中文", "英语" }, { "中文" }, "中文"), (Strings { "英语" }));
    EXPECT_EQ(ui::importTargetOptions({ "中文", "英语" }, {}, "中文"), (Strings { "英语" }));
    EXPECT_EQ(ui::importTargetOptions({ "中文", "英语" }, { "中文", "英语" }, "中文"), (Strings { "中文", "英语" }));
}

TEST(ImportLanguages, DefaultsFollowTheMainWindow)
{
    struct Case {
        const char* name;
        std::string source;
        Strings targets;
        Strings earlier;
        Strings scriptSpoken;
        ui::SpeechScriptImportChoice want;
    };
    // The spoken languages come from the earlier choice, then the script's own list, then the main
    // window's source if the script has it. In the second case 日语 is no column of the script, so
    // 中文 is spoken and 日语 joins the targets. In the last two cases the source 中文 is not spoken and
    // is added after 英语.
    const Case cases[] = {
        { "speaker in the script", "中文", { "英语", "泰语" }, {}, {},
            { .spokenOptions = { "中文", "英语" }, .spoken = { "中文" }, .targetOptions = { "中文", "英语", "泰语" },
                .targets = { "英语", "泰语" } } },
        { "speaker outside the script becomes a target", "日语", { "英语", "泰语" }, {}, {},
            { .spokenOptions = { "中文", "英语", "日语" }, .spoken = { "中文" },
                .targetOptions = { "中文", "英语", "泰语", "日语" }, .targets = { "英语", "泰语", "日语" } } },
        { "earlier choice wins", "中文", { "英语" }, { "英语", "韩语" }, { "中文" },
            { .spokenOptions = { "中文", "英语", "韩语" }, .spoken = { "英语", "韩语" },
                .targetOptions = { "中文", "英语" }, .targets = { "英语", "中文" } } },
        { "script's own spoken list", "中文", { "英语" }, {}, { "英语" },
            { .spokenOptions = { "中文", "英语" }, .spoken = { "英语" }, .targetOptions = { "中文", "英语" },
                .targets = { "英语", "中文" } } },
    };
    for (const auto& c : cases) {
        auto s = chineseEnglish();
        s.Spoken = c.scriptSpoken;
        EXPECT_EQ(ui::speechScriptImportDefaults(s, c.source, c.targets, c.earlier), c.want) << c.name;
    }

    // With no columns to choose from, the main window's source is both the only option and the
    // spoken language.
    speechscript::Script empty;
    auto none = ui::speechScriptImportDefaults(empty, "日语", {}, {});
    EXPECT_EQ(none.spoken, (Strings { "日语" }));
    EXPECT_EQ(none.spokenOptions, (Strings { "日语" }));
}

TEST(ImportState, OneSpeakerLanguageIsNeverOffered)
{
    auto s = chineseEnglish();
    // The defaults still list 中文 among the target options; the state is what hides the one speaker
    // language.
    ui::SpeechScriptImportState st(ui::speechScriptImportDefaults(s, "中文", { "英语", "泰语" }, {}), "中文");
    EXPECT_EQ(st.spoken(), (Strings { "中文" }));
    EXPECT_EQ(st.targetOptions(), (Strings { "英语", "泰语" }));
    EXPECT_EQ(st.targets(), (Strings { "英语", "泰语" }));

    // A second spoken language offers every option, the spoken ones included.
    EXPECT_TRUE(st.onSpokenToggled("英语", true));
    EXPECT_EQ(st.spoken(), (Strings { "中文", "英语" }));
    EXPECT_EQ(st.targetOptions(), (Strings { "中文", "英语", "泰语" }));
    st.onTargetToggled("中文", true);
    EXPECT_EQ(st.targets(), (Strings { "中文", "英语", "泰语" }));
    // The windows follow the targets only while more than one language is spoken; back at one, the
    // list is empty again.
    EXPECT_EQ(st.windows(), st.targets());

    // Back to one: that language is no longer offered and its tick goes.
    EXPECT_TRUE(st.onSpokenToggled("英语", false));
    EXPECT_EQ(st.targetOptions(), (Strings { "英语", "泰语" }));
    EXPECT_EQ(st.targets(), (Strings { "英语", "泰语" }));
    EXPECT_TRUE(st.windows().empty());

    st.onTargetToggled("英语", false);
    EXPECT_EQ(st.targets(), (Strings { "泰语" }));
    // Ticks keep the options' order.
    st.onTargetToggled("英语", true);
    EXPECT_EQ(st.targets(), (Strings { "英语", "泰语" }));
}

// Swapping 中文 for 英语 passes through two spoken languages or through none, depending on the order
// of the taps. Both ways must end alike, with 中文 as a target although nobody ticked it.
TEST(ImportState, SwitchingTheSingleSpeakerLanguageKeepsTheOldOneAsTarget)
{
    for (bool tickFirst : { true, false }) {
        auto s = chineseEnglish();
        ui::SpeechScriptImportState st(ui::speechScriptImportDefaults(s, "中文", { "泰语" }, {}), "中文");
        if (tickFirst) {
            st.onSpokenToggled("英语", true);
            st.onSpokenToggled("中文", false);
        } else {
            st.onSpokenToggled("中文", false);
            st.onSpokenToggled("英语", true);
        }
        EXPECT_EQ(st.spoken(), (Strings { "英语" })) << tickFirst;
        EXPECT_EQ(st.newSource(), "英语");
        EXPECT_EQ(st.targetOptions(), (Strings { "中文", "泰语" })) << tickFirst;
        EXPECT_EQ(st.targets(), (Strings { "中文", "泰语" })) << tickFirst;
        EXPECT_EQ(st.appliedTargets(), (Strings { "中文", "泰语" }));
    }
}

TEST(ImportState, NoSpokenLanguageIsAllowedWhileOpen)
{
    auto s = chineseEnglish();
    ui::SpeechScriptImportState st(ui::speechScriptImportDefaults(s, "中文", { "英语" }, {}), "中文");
    // Clearing the last spoken language returns false but still takes effect: the spoken list is
    // empty, while the source falls back to 中文 and the targets stay as they were.
    EXPECT_FALSE(st.onSpokenToggled("中文", false));
    EXPECT_TRUE(st.spoken().empty());
    EXPECT_EQ(st.newSource(), "中文");
    EXPECT_EQ(st.targets(), (Strings { "英语" }));
}

class ImportCurrentSpoken : public scripttest::ManagerTest { };

TEST_F(ImportCurrentSpoken, OnlyReimportingTheLoadedFileKeepsTheChoice)
{
    m->loadScript(chineseEnglish("/data/Talk/稿子.DOCX"), { "英语", "中文" });
    settle();
    // The reverse of the script's column order, so a match also proves that the order of the
    // choice is kept.
    const Strings chosen { "英语", "中文" };
    // Paths are compared after folding letter case and "." or ".." parts, so
    // "/data/talk/./稿子.docx" is the loaded "/data/Talk/稿子.DOCX".
    EXPECT_EQ(ui::importCurrentSpoken(*m, chineseEnglish("/data/talk/./稿子.docx"), SpeechScriptImportMode::Import),
        chosen);
    EXPECT_EQ(ui::importCurrentSpoken(*m, chineseEnglish("/data/talk/other/../稿子.docx"), SpeechScriptImportMode::Import),
        chosen);
    EXPECT_TRUE(ui::importCurrentSpoken(*m, chineseEnglish("/data/其他.docx"), SpeechScriptImportMode::Import).empty());
    // Appending gets no earlier choice even when the path is that of the loaded file.
    EXPECT_TRUE(ui::importCurrentSpoken(*m, chineseEnglish("/data/talk/稿子.docx"), SpeechScriptImportMode::Append).empty());
    // Changing only the languages works on the loaded script itself, so its choice is the starting
    // point.
    EXPECT_EQ(ui::importCurrentSpoken(*m, *m->script(), SpeechScriptImportMode::Languages), chosen);
}

TEST_F(ImportCurrentSpoken, NothingLoadedGivesNothing)
{
    EXPECT_TRUE(ui::importCurrentSpoken(*m, chineseEnglish(), SpeechScriptImportMode::Import).empty());
}

} // namespace

namespace {

// The check needs all three: a mode that reads a file, a picker, and a .txt or .md ending in any
// letter case. The ending is taken from the last path part, so the folder in "/a.txt/稿子" does not
// count.
TEST(ImportLanguages, ManuscriptCheckOnlyForTextFiles)
{
    struct Case {
        SpeechScriptImportMode mode;
        bool picker;
        const char* path;
        bool want;
    };
    const Case cases[] = {
        { SpeechScriptImportMode::Import, true, "/a/稿子.TXT", true },
        { SpeechScriptImportMode::Append, true, "C:\\a\\稿子.Md", true },
        { SpeechScriptImportMode::Import, true, "/a/稿子.docx", false },
        { SpeechScriptImportMode::Import, true, "/a.txt/稿子", false },
        { SpeechScriptImportMode::Languages, true, "/a/稿子.txt", false },
        { SpeechScriptImportMode::Import, false, "/a/稿子.txt", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::offersManuscriptCheck(c.mode, c.picker, c.path), c.want) << c.path;
    // Backslashes separate folders as well as slashes do, whatever platform the test runs on.
    EXPECT_EQ(ui::scriptBaseName("C:\\a\\稿子.docx"), "稿子.docx");
    EXPECT_EQ(ui::scriptBaseName("/a/b/稿子.docx"), "稿子.docx");
}

} // namespace
