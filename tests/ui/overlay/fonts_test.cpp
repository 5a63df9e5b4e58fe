/*
 * Checks how font files are found, how the theme picks one for a text style, how the per-language
 * font choices are kept on disk, and how hex colours are read and written. Most tests run on a
 * fixture that builds an empty tree of program, working and system folders under the temp
 * directory, then drop small dummy files into it before calling the lookup code. The dummies hold
 * plain text such as "font", so the checks look at names, paths, shared buffers and open counts,
 * not glyphs. Configuration tests pass their own environment and preferences, so they carry a save
 * through to the next start within one test.
 */
#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/ui/overlay/AppFontTheme.h"
#include "internal/ui/look/Colors.h"
#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/LanguageFontConfig.h"
#include "toolkit/text/FontFiles.h"
#include "tests/ui/TestPrefs.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

// A program folder, a working folder and a system font folder of its own.
class FontDirs : public ::testing::Test {
protected:
    // Only the three top folders exist afterwards; a test that needs assets/fonts or
    // assets/disFonts creates it, usually through touch().
    void SetUp() override
    {
        // The process id and the test name together keep parallel runs, and tests within one run,
        // out of each other's tree.
        m_root = fs::temp_directory_path() / ("ui_fonts_" + std::to_string(::getpid()) + "_"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and process ids are reused, so an old tree
        // could otherwise add fonts to this test.
        fs::remove_all(m_root);
        for (auto d : { "prog", "work", "sys" })
            fs::create_directories(m_root / d);
        // Naming sys as the only system folder keeps the fonts installed on the machine out of the
        // results.
        m_roots = FontFolderRoots { m_root / "prog", m_root / "work", { m_root / "sys" } };
    }
    void TearDown() override { fs::remove_all(m_root); }
    // Creates or overwrites a file below m_root, with its parent folders, and returns the full
    // path. The stream is a temporary, so it is flushed and closed before the return and the code
    // under test reads complete content.
    fs::path touch(const fs::path& rel, const std::string& content = "font")
    {
        fs::path p = m_root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << content;
        return p;
    }
    fs::path m_root;
    FontFolderRoots m_roots;
};

} // namespace

TEST_F(FontDirs, FolderOrder)
{
    auto c = candidateDirs(m_roots);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].path, m_root / "prog/assets/fonts");
    EXPECT_EQ(c[1].path, m_root / "prog/configs/fonts");
    EXPECT_EQ(c[2].path, m_root / "work/assets/fonts");
    EXPECT_EQ(c[3].path, m_root / "work/configs/fonts");
    EXPECT_EQ(c[4].path, m_root / "sys");
    EXPECT_TRUE(c[4].system);

    // With both roots on the same folder the four product entries collapse to two, and the two
    // display folders to one.
    FontFolderRoots same { m_root / "prog", m_root / "prog", {} };
    EXPECT_EQ(candidateDirs(same).size(), 2u) << "a folder is listed once";
    EXPECT_EQ(displayFontDirs(same).size(), 1u);
}

TEST_F(FontDirs, FirstExistingFontFolderOrderWins)
{
    touch("work/assets/fonts/a.ttf");
    touch("prog/assets/fonts/b.TTF");
    touch("prog/assets/fonts/c.txt");
    fs::create_directories(m_root / "prog/assets/fonts/d.ttf");
    auto dirs = candidateDirs(m_roots);
    // Folder order beats the order of the names: a.ttf is asked for first but lies in work, so
    // b.TTF in prog wins. The upper-case extension still counts as a font.
    EXPECT_EQ(firstExistingFont(dirs, { "a.ttf", "b.TTF" }), (m_root / "prog/assets/fonts/b.TTF").string());
    // Three names must be passed over before a.ttf: c.txt exists but has no font extension, d.ttf
    // is a directory, and an empty name would point at the folder itself.
    EXPECT_EQ(firstExistingFont(dirs, { "c.txt", "d.ttf", "", "a.ttf" }), (m_root / "work/assets/fonts/a.ttf").string());
    EXPECT_EQ(firstExistingFont(dirs, { "missing.ttf" }), "");
}

TEST_F(FontDirs, DebianFontsStandInInSystemFolders)
{
    touch("sys/NotoSansCJK-Bold.ttc");
    touch("sys/NotoSansThai-Bold.ttf");
    auto dirs = candidateDirs(m_roots);
    // One collection file answers for two requested names, and the suffix after # tells them
    // apart. Such a result is therefore not a bare file path.
    EXPECT_EQ(firstExistingFont(dirs, { "msyhbd.ttc" }), (m_root / "sys/NotoSansCJK-Bold.ttc#2").string());
    EXPECT_EQ(firstExistingFont(dirs, { "koreaBold.ttf" }), (m_root / "sys/NotoSansCJK-Bold.ttc#1").string());
    EXPECT_EQ(firstExistingFont(dirs, { "Thai-Bold.ttf" }), (m_root / "sys/NotoSansThai-Bold.ttf").string());
    // A stand-in never replaces a file the product folders hold.
    touch("work/assets/fonts/Thai-Bold.ttf");
    // The same dirs list is used as before the touch, so the lookup sees files created after the
    // list was built.
    EXPECT_EQ(firstExistingFont(dirs, { "Thai-Bold.ttf" }), (m_root / "work/assets/fonts/Thai-Bold.ttf").string());
    EXPECT_EQ(firstExistingFont(displayFontDirs(m_roots), { "msyhbd.ttc" }), "") << "stand-ins live in system folders only";
}

TEST_F(FontDirs, DisplayFontListAndResolve)
{
    touch("prog/assets/disFonts/NotoSans-Bold.ttf");
    touch("work/assets/disFonts/NotoSans-Bold.ttf");
    touch("work/assets/disFonts/alpha.otf");
    touch("work/assets/disFonts/readme.md");
    auto list = listDisplayFonts(m_roots);
    // Four files give two entries: readme.md is no font, and the two NotoSans-Bold.ttf files share
    // a name, so the one in prog hides the one in work.
    ASSERT_EQ(list.size(), 2u);
    // Sorting ignores case: by byte value "N" (78) would come before "a" (97), yet alpha is first.
    EXPECT_EQ(list[0].Name, "alpha");
    EXPECT_EQ(list[1].Name, "NotoSans-Bold");
    EXPECT_EQ(list[1].Path, (m_root / "prog/assets/disFonts/NotoSans-Bold.ttf").string());

    // A font can be asked for by name in any case, by file name with extension, by full path, or
    // with blanks around it.
    for (std::string q : std::vector<std::string> { "notosans-bold", "NotoSans-Bold.ttf", list[1].Path, "  NOTOSANS-BOLD  " }) {
        auto r = resolveDisplayFont(list, q);
        EXPECT_TRUE(r.found) << q;
        EXPECT_EQ(r.path, list[1].Path);
    }
    EXPECT_FALSE(resolveDisplayFont(list, " ").found);
    EXPECT_FALSE(resolveDisplayFont(list, "other").found);

    // The stored choice is a file name; it resolves through the list after a restart.
    EXPECT_EQ(resolveStoredDisplayFontPath(m_roots, "NotoSans-Bold.ttf"), list[1].Path);
    EXPECT_EQ(resolveStoredDisplayFontPath(m_roots, "gone.ttf"), "");
    // A stored value that is the full path of an existing file is accepted even outside the
    // display font folders.
    auto elsewhere = touch("elsewhere/x.ttf");
    EXPECT_EQ(resolveStoredDisplayFontPath(m_roots, elsewhere.string()), elsewhere.string());
}

TEST_F(FontDirs, ThemeFontsAndFallbacks)
{
    // No fonts anywhere: every theme font is empty and the base theme answers.
    auto theme = setCJKFontIfNeeded(m_roots, nullptr, "");
    EXPECT_EQ(theme->Font({}), nullptr);
    EXPECT_TRUE(interfaceFallbackFonts(m_roots).empty());

    touch("prog/assets/fonts/tahoma.ttf");
    auto fallbacks = interfaceFallbackFonts(m_roots);
    ASSERT_EQ(fallbacks.size(), 1u) << "tahoma serves Thai once; the Arabic group adds nothing";
    EXPECT_EQ(fallbacks[0]->name, "tahoma.ttf");

    touch("prog/assets/fonts/NotoSansCJKsc-Regular.otf");
    touch("prog/assets/fonts/NotoSans-Regular.ttf");
    touch("prog/assets/fonts/NotoSansArabic-Regular.ttf");
    touch("prog/assets/fonts/NotoSansKR-Regular.ttf");
    auto display = touch("prog/assets/disFonts/Display.ttf");
    std::vector<FontResourcePtr> handed;
    theme = setCJKFontIfNeeded(m_roots, nullptr, "", [&](std::vector<FontResourcePtr> f) { handed = std::move(f); });
    // The callback receives the fallback fonts only; the theme's own regular, monospace and italic
    // files are not among them.
    EXPECT_EQ(handed.size(), 2u); // Thai (tahoma) and Arabic
    EXPECT_EQ(theme->Font({})->name, "NotoSansCJKsc-Regular.otf");
    EXPECT_EQ(theme->Font({ .monospace = true })->name, "NotoSans-Regular.ttf");
    EXPECT_EQ(theme->Font({ .symbol = true })->name, "NotoSansArabic-Regular.ttf");
    // Bold with italic selects the Thai font and italic alone the Korean one, so these style flags
    // act as selectors for a script, not as a slant or weight.
    EXPECT_EQ(theme->Font({ .bold = true, .italic = true })->name, "tahoma.ttf");
    EXPECT_EQ(theme->Font({ .italic = true })->name, "NotoSansKR-Regular.ttf");

    theme->SetDisplayFont(display.string());
    // The display font takes over the regular and monospace styles, while the symbol style keeps
    // its Arabic font.
    EXPECT_EQ(theme->Font({})->name, "Display.ttf");
    EXPECT_EQ(theme->Font({ .monospace = true })->name, "Display.ttf");
    EXPECT_EQ(theme->Font({ .symbol = true })->name, "NotoSansArabic-Regular.ttf");

    auto slotFont = touch("prog/assets/disFonts/Slot.ttf");
    theme->SetDisplayFontForTabWidth(3, slotFont.string());
    // A bound slot goes before the style flags: even the symbol style, which the display font
    // leaves alone, gives way to it.
    EXPECT_EQ(theme->Font({ .symbol = true, .tabWidth = 3 })->name, "Slot.ttf");
    // An empty path unbinds the slot, and its text falls back to the display font set earlier.
    theme->SetDisplayFontForTabWidth(3, "");
    EXPECT_EQ(theme->Font({ .tabWidth = 3 })->name, "Display.ttf");
    theme->SetDisplayFontForTabWidth(0, slotFont.string());
    EXPECT_EQ(theme->Font({ .tabWidth = 0 })->name, "Display.ttf") << "slot 0 is never bound";

    // At start the stored file name is found among the display fonts.
    MapPrefs prefs;
    prefs.values["ui.display_font"] = "Display.ttf";
    auto restarted = setCJKFontIfNeeded(m_roots, nullptr, &prefs);
    EXPECT_EQ(restarted->Font({})->name, "Display.ttf");

    // An overlay colour has its own value here, while "foreground" gives nullopt because no base
    // theme was passed to answer for it.
    EXPECT_EQ(theme->Color("overlayBackground", ""), (RGBA { 27, 31, 44, 160 }));
    EXPECT_EQ(theme->Color("foreground", ""), std::nullopt);
    EXPECT_EQ(theme->Size("innerPadding"), 12);
}

// With the application's font files, a font the theme, its fallbacks, a later
// display font and the toolkit all use is opened once, through whichever
// path each found it by.
TEST_F(FontDirs, ThemeFontsShareTheApplicationsFontFiles)
{
    auto regular = touch("prog/assets/fonts/NotoSansCJKsc-Regular.otf", "cjk");
    auto thai = touch("sys/NotoSansThai-Regular.ttf", "thai");
    fs::create_directories(m_root / "prog/assets/disFonts");
    // The link gives the Thai file a second path under another name, so a cache keyed on the path
    // text would open it twice.
    fs::create_symlink(thai, m_root / "prog/assets/disFonts/Thai-Bold.ttf");
    auto files = std::make_shared<toolkit::FontFiles>();
    std::vector<FontResourcePtr> handed;
    auto theme = setCJKFontIfNeeded(
        m_roots, nullptr, "", [&](std::vector<FontResourcePtr> f) { handed = std::move(f); }, files);
    // handed[0] is read further down, so an empty list has to end the test here.
    ASSERT_GE(handed.size(), 1u);
    EXPECT_EQ(files->openedCount(), 2u) << "the CJK font and Thai, each once";

    auto toolkitView = files->open(regular);
    ASSERT_TRUE(toolkitView);
    // Comparing the pointers proves that one buffer is shared; comparing the bytes would also pass
    // with two copies.
    EXPECT_EQ(theme->Font({})->data.get(), toolkitView->get());
    theme->SetDisplayFontForTabWidth(2, (m_root / "prog/assets/disFonts/Thai-Bold.ttf").string());
    EXPECT_EQ(theme->Font({ .tabWidth = 2 })->data.get(), handed[0]->data.get());
    EXPECT_EQ(theme->Font({ .bold = true, .italic = true })->data.get(), handed[0]->data.get());
    // The toolkit's open and the slot bound through the link have both happened by now, and
    // neither added to the count.
    EXPECT_EQ(files->openedCount(), 2u);
}

// Every subtitle language gets its slot's font at start; a file is opened
// only when text of its slot is first drawn, once, and a slot whose file
// cannot be opened draws with the theme's fonts.
TEST_F(FontDirs, LanguageSlotFontsOpenAtFirstUse)
{
    touch("prog/assets/fonts/NotoSansCJKsc-Regular.otf", "cjk");
    auto thai = touch("prog/assets/disFonts/Thai-Bold.ttf", "thai");
    auto arabic = touch("prog/assets/disFonts/Arabic-Bold.ttf", "arabic");
    auto files = std::make_shared<toolkit::FontFiles>();
    auto theme = setCJKFontIfNeeded(m_roots, nullptr, "", {}, files);
    // Later counts are taken relative to this one, so the test holds however many files the theme
    // opens at start.
    const auto atStart = files->openedCount();

    theme->SetDisplayFontForTabWidth(1, thai.string());
    theme->SetDisplayFontForTabWidth(2, arabic.string());
    // Gone.ttf is never created. Binding it succeeds quietly, and the failure shows only as a
    // fallback at the first draw.
    theme->SetDisplayFontForTabWidth(3, (m_root / "prog/assets/disFonts/Gone.ttf").string());
    EXPECT_EQ(files->openedCount(), atStart) << "binding a slot opens nothing";

    auto first = theme->Font({ .tabWidth = 1 });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Thai-Bold.ttf");
    EXPECT_EQ(files->openedCount(), atStart + 1);
    EXPECT_EQ(theme->Font({ .tabWidth = 1 }).get(), first.get()) << "the second use finds the same bytes";
    EXPECT_EQ(files->openedCount(), atStart + 1) << "the Arabic slot has drawn nothing yet";

    EXPECT_EQ(theme->Font({ .tabWidth = 3 })->name, "NotoSansCJKsc-Regular.otf");
    EXPECT_EQ(theme->Font({ .tabWidth = 2 })->name, "Arabic-Bold.ttf");
    // Two more than at start: the Thai and Arabic files. The failed attempt on the missing file
    // does not count as an open.
    EXPECT_EQ(files->openedCount(), atStart + 2);

    // Rebinding a slot opens its new file at the next use.
    theme->SetDisplayFontForTabWidth(1, arabic.string());
    EXPECT_EQ(theme->Font({ .tabWidth = 1 })->name, "Arabic-Bold.ttf");
    theme->SetDisplayFontForTabWidth(1, "");
    EXPECT_EQ(theme->Font({ .tabWidth = 1 })->name, "NotoSansCJKsc-Regular.otf");
}

TEST_F(FontDirs, FontEnvOnlyWhenEmpty)
{
    const core::Environment blank { { "ST_TEST_FONT_ENV", "" } };
    // The value is trimmed before it is stored, and the result is a new environment. A variable
    // that already has a value keeps it, and a blank font path sets nothing.
    auto set = withFontEnvIfEmpty(blank, "ST_TEST_FONT_ENV", " /a.ttf ");
    EXPECT_EQ(set.value("ST_TEST_FONT_ENV"), "/a.ttf");
    EXPECT_EQ(withFontEnvIfEmpty(set, "ST_TEST_FONT_ENV", "/b.ttf").value("ST_TEST_FONT_ENV"), "/a.ttf");
    EXPECT_EQ(withFontEnvIfEmpty(blank, "ST_TEST_FONT_ENV", "  ").value("ST_TEST_FONT_ENV"), "");
    EXPECT_EQ(blank.value("ST_TEST_FONT_ENV"), "") << "the original is left as it was";
}

TEST_F(FontDirs, LanguageFontConfigFile)
{
    const core::Environment env { { "SIMUL_TALK_CONFIG_DIR", (m_root / "cfg").string() } };
    std::string path = resolveLanguageFontConfigPath(env, "");
    EXPECT_EQ(path, (m_root / "cfg/configs/language_fonts.json").string());
    EXPECT_EQ(resolveLanguageFontConfigPath(env, "/x/../y/f.json"), "/y/f.json");

    std::optional<core::UnreadFile> unread;
    auto missing = loadLanguageFontConfig(env, "", &unread);
    // A missing file is not an unread one: the defaults are returned and unread stays empty, which
    // sets it apart from a file that fails to parse.
    EXPECT_FALSE(unread);
    EXPECT_EQ(missing, LanguageFontConfig {});

    MapPrefs prefs;
    auto cfg = initLanguageFontConfig(env, &prefs);
    EXPECT_TRUE(fs::exists(path)) << "the configuration is written when it does not exist";
    // The migration is marked done on a fresh configuration too, although there was nothing to
    // drop.
    EXPECT_EQ(prefs.values["ui.zh_font_default_migrated"], "true");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Language names are turned into codes when set, so "英语" is stored as en and "Thai" as th; the
    // file name loses its blanks, and the entry with an empty key is dropped.
    ASSERT_TRUE(updateLanguageFontConfig(env, "", cfg, [](LanguageFontConfig& c) {
        c.set("英语", " NotoSans-Bold.ttf ");
        c.set("Thai", "Thai-Bold.ttf");
        c.set("", "x.ttf");
    }));
    auto back = loadLanguageFontConfig(env, "", &unread);
    ASSERT_FALSE(unread);
    EXPECT_EQ(back.get("English"), "NotoSans-Bold.ttf");
    EXPECT_EQ(back.get("en"), "NotoSans-Bold.ttf");
    EXPECT_EQ(back.get("泰语"), "Thai-Bold.ttf");
    // The exact text is compared, so a change of key order, indentation or final newline fails
    // here.
    EXPECT_EQ(core::readFile(path).value(),
        "{\n  \"languages\": {\n    \"en\": \"NotoSans-Bold.ttf\",\n    \"th\": \"Thai-Bold.ttf\"\n  },\n"
        "  \"version\": 1\n}\n");
    back.set("英语", "");
    EXPECT_EQ(back.get("en"), "");

    // Keys are normalised on load; blank values and keys are dropped.
    std::ofstream(path) << R"({"version": 0, "languages": {"中文": "NotoSansSC-Bold.ttf", "Cantonese": " a.ttf ",
        "ja": "  ", "": "b.ttf"}})";
    auto n = loadLanguageFontConfig(env, "", &unread);
    ASSERT_FALSE(unread);
    EXPECT_EQ(n.Version, 1);
    // "中文" becomes zh and "Cantonese" becomes yue with its value trimmed; the blank ja value and
    // the empty key are gone. Version 0 was raised to 1 as well.
    EXPECT_EQ(n.Languages, (std::map<std::string, std::string> { { "yue", "a.ttf" }, { "zh", "NotoSansSC-Bold.ttf" } }));

    // The one-time migration drops the old Chinese default, once.
    prefs.values.clear();
    // Clearing the preferences removed the marker, so this call acts as a first start and drops
    // zh, both in the returned configuration and on disk. The yue entry is left alone.
    auto migrated = initLanguageFontConfig(env, &prefs);
    EXPECT_EQ(migrated.get("zh"), "");
    EXPECT_EQ(loadLanguageFontConfig(env, "").get("zh"), "");
    EXPECT_EQ(migrated.get("yue"), "a.ttf");

    // A file that fails to parse is set aside whole, never written over, and
    // the configuration goes on without it.
    std::ofstream(path) << "{not json";
    auto bad = loadLanguageFontConfig(env, "", &unread);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->path, fs::path(path + ".bad"));
    EXPECT_TRUE(bad.Languages.empty());
    EXPECT_EQ(core::readFile(path + ".bad").value(), "{not json");
    // Starting again after the parse failure must leave the .bad copy untouched, since it holds
    // the only remaining text of the user's file.
    auto afterBad = initLanguageFontConfig(env, &prefs);
    EXPECT_TRUE(afterBad.Languages.empty());
    EXPECT_EQ(core::readFile(path + ".bad").value(), "{not json");
}

// Without $SIMUL_TALK_CONFIG_DIR the shipped copies (beside the program, in
// the working folder) are only read: the user's copy goes to the user's
// configuration folder, and once there it is the one read.
TEST_F(FontDirs, UsersCopyIsWrittenUnderTheUsersFolderOnly)
{
    const core::Environment env { { "HOME", (m_root / "home").string() } };
    const fs::path user = m_root / "home/.config/com.simultalk/configs/language_fonts.json";
    EXPECT_EQ(userLanguageFontConfigPath(env, ""), user.string());
    EXPECT_EQ(userLanguageFontConfigPath(env, "/x/f.json"), "/x/f.json");

    // What the shipped places hold now (nothing, in a build folder).
    std::vector<std::pair<fs::path, std::optional<std::string>>> shipped;
    // These are the real program and working folders, not the fixture's, because the configuration
    // functions take an environment and no folder roots.
    for (const fs::path& folder : { *core::programDir(), fs::current_path() }) {
        const fs::path p = folder / "configs/language_fonts.json";
        auto text = core::readFile(p);
        // nullopt records that there was no file, so the later comparison catches a newly created
        // file as well as a changed one.
        shipped.emplace_back(p, text ? std::optional(*text) : std::nullopt);
    }

    MapPrefs prefs;
    auto cfg = initLanguageFontConfig(env, &prefs);
    ASSERT_TRUE(updateLanguageFontConfig(env, "", cfg, [](LanguageFontConfig& c) { c.set("英语", "Chosen-Bold.ttf"); }));
    // With no explicit path, resolving now leads to the user's copy because the update has created
    // it.
    EXPECT_EQ(resolveLanguageFontConfigPath(env, ""), user.string());
    EXPECT_EQ(loadLanguageFontConfig(env, "").get("en"), "Chosen-Bold.ttf");
    for (const auto& [p, before] : shipped) {
        auto after = core::readFile(p);
        EXPECT_EQ(after ? std::optional(*after) : std::nullopt, before) << p << " was written";
    }
}

// The Chinese default repair is marked done only when it reached the disk:
// a save that fails (here: a file-size limit) is tried again next start.
TEST_F(FontDirs, ChineseDefaultRepairIsMarkedOnlyWhenSaved)
{
    const core::Environment env { { "SIMUL_TALK_CONFIG_DIR", (m_root / "cfg").string() } };
    const std::string path = resolveLanguageFontConfigPath(env, "");
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << R"({"version": 1, "languages": {"zh": "NotoSansSC-Bold.ttf"}})";
    MapPrefs prefs;

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the save can report.
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Four bytes is less than the JSON needs, so the save must fail. Only the soft limit is
    // lowered, which lets the process raise it again without privileges. The limit covers the
    // whole process, so it is restored straight after the one call, before any check runs.
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    auto failed = initLanguageFontConfig(env, &prefs);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    // The running program gets the repaired configuration even though the disk still holds the old
    // entry.
    EXPECT_EQ(failed.get("zh"), "");
    EXPECT_EQ(loadLanguageFontConfig(env, "").get("zh"), "NotoSansSC-Bold.ttf") << "the save failed";
    EXPECT_FALSE(prefs.values.contains("ui.zh_font_default_migrated")) << "not marked: tried again next start";

    // The second start finds no marker, repeats the repair with the normal limit, and only then
    // sets the marker.
    initLanguageFontConfig(env, &prefs);
    EXPECT_EQ(loadLanguageFontConfig(env, "").get("zh"), "");
    EXPECT_EQ(prefs.values["ui.zh_font_default_migrated"], "true");
}

// Six digits give an opaque colour and eight carry alpha, as in CC = 204. The # may be missing or
// followed by a blank, but the three-digit short form is refused. "12345G" has its bad digit last,
// which catches a parser that stops early and accepts the valid part.
TEST(ColorsTest, HexRoundTrip)
{
    struct Case {
        const char* text;
        bool ok;
        RGBA want;
    } cases[] = {
        { "#ff8800", true, { 255, 136, 0, 255 } },
        { "FF8800CC", true, { 255, 136, 0, 204 } },
        { "# 00ff00", true, { 0, 255, 0, 255 } },
        { "#f80", false, {} },
        { "#GG8800", false, {} },
        { "12345G", false, {} },
        { "", false, {} },
    };
    for (const auto& c : cases) {
        auto p = parseHexColor(c.text);
        EXPECT_EQ(p.ok, c.ok) << c.text;
        // The channels are compared only for accepted text; for refused text just the flag counts.
        if (c.ok) {
            EXPECT_EQ((RGBA { p.r, p.g, p.b, p.a }), c.want) << c.text;
        }
    }
    // Alpha is left out of the text, so the 10 does not appear and a round trip through hex comes
    // back opaque.
    EXPECT_EQ(colorToHex(255, 136, 0, 10), "#FF8800");
    EXPECT_EQ(toNRGBAColor(std::nullopt), (RGBA {}));
    EXPECT_EQ(toNRGBAColor(RGBA { 255, 136, 0, 255 }), (RGBA { 255, 136, 0, 255 }));
    // Each colour channel is scaled by alpha: 255 * 128 / 255 = 128. An opaque colour therefore
    // passes unchanged, and no colour gives all zeros.
    EXPECT_EQ(toNRGBAColor(RGBA { 255, 0, 0, 128 }), (RGBA { 128, 0, 0, 128 }));
}
