/*
 * Checks the installer's building blocks against real files in a temporary home: choosing folders,
 * writing and reading the uninstall entry, removing an installation and making desktop links. Most
 * tests call an installation function and then read the result back by a separate way, such as
 * parsing the stored JSON or undoing the escapes of a desktop file, so that a mistake in the
 * writer is not repeated by its reader. Locations with control characters get their own tests,
 * because a path cut short could point a removal at the wrong folder.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/installation/Installed.h"
#include "internal/installation/Links.h"
#include "internal/installation/Package.h"
#include "internal/installation/ProgramNames.h"
#include "internal/platform/ChildProcess.h"
#include "tests/installation/TestFolders.h"

namespace fs = std::filesystem;

namespace {

TEST(InstallPackage, NormalizeDirAppendsTheProductFolderOnce)
{
    // Blanks around the path go, the full-width space U+3000 included, but those inside stay. A
    // last folder that equals the product name apart from letter case counts as the product folder
    // and keeps its spelling, so nothing is appended. Empty input gives the bare name, a relative
    // path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "  /opt/apps/  ", "/opt/apps/沐澜声AI同传翻译" },
        { "\t/opt//apps/./x/..\n", "/opt/apps/沐澜声AI同传翻译" },
        { "/opt/apps/沐澜声ai同传翻译/", "/opt/apps/沐澜声ai同传翻译" },
        { "/opt/沐澜声AI同传翻译", "/opt/沐澜声AI同传翻译" },
        { "/", "/沐澜声AI同传翻译" },
        { "", "沐澜声AI同传翻译" },
        { " \u3000 ", "沐澜声AI同传翻译" },
        { "relative dir", "relative dir/沐澜声AI同传翻译" },
    };
    for (const auto& [in, want] : cases) {
        // The result is fed back in, because a path that was normalized before must not gain a
        // second product folder.
        const std::string once = installation::NormalizeDir(in);
        EXPECT_EQ(once, want) << in;
        EXPECT_EQ(installation::NormalizeDir(once), once) << in;
    }
}

TEST(InstallPackage, PlacesFollowTheUsersFolders)
{
    TempHome t;
    const fs::path dir = installation::DefaultDir(t.env());
    EXPECT_EQ(dir, t.data() / "沐澜声AI同传翻译");
    EXPECT_TRUE(fs::is_directory(dir)) << "the default folder is made when missing";
    EXPECT_EQ(fs::path(installation::StartMenuDir(t.env())), t.data() / "applications" / "沐澜声AI同传翻译");

    // No user-dirs.dirs: ~/Desktop. A recorded desktop wins, "$HOME/" or absolute.
    EXPECT_EQ(fs::path(installation::DesktopShortcut(t.env())), t.home() / "Desktop" / "沐澜声AI同传翻译.desktop");
    // Each write replaces the file before it, so one setting is in force at a time. Here the
    // desktop line comes after a comment and another folder's line, which must both be passed
    // over.
    writeText(t.home() / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(fs::path(installation::DesktopShortcut(t.env())), t.home() / "桌面" / "沐澜声AI同传翻译.desktop");
    // The file holds \" inside the quoted value; the backslashes must be gone from the path,
    // leaving plain quotes around desk.
    writeText(t.home() / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/my \\\"desk\\\"\"\n");
    EXPECT_EQ(fs::path(installation::DesktopShortcut(t.env())), fs::path("/srv/my \"desk\"/沐澜声AI同传翻译.desktop"));
    // A value that is neither absolute nor under $HOME is not used, and the answer falls back to
    // ~/Desktop.
    writeText(t.home() / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=relative/desk\n");
    EXPECT_EQ(fs::path(installation::DesktopShortcut(t.env())), t.home() / "Desktop" / "沐澜声AI同传翻译.desktop");
}

// The home comes first because the other two members are built from it. The entry finds its file
// through the environment while `file` is worked out from the data folder, so reading `file` also
// proves that both lead to the same place.
struct Entry {
    TempHome t;
    std::unique_ptr<platform::UninstallEntry> entry = installation::userUninstallEntry(t.env());
    fs::path file = platform::uninstallEntryPathIn(t.data());
    // Reads the disk anew at each call, so it shows what was really stored. Parsing throws on text
    // that is not JSON, so call it after a successful write.
    nlohmann::json stored() const { return nlohmann::json::parse(readText(file)); }
};

TEST(InstallPackage, RegisterWritesTheTenTypedValues)
{
    Entry e;
    EXPECT_EQ(e.file, e.t.data() / "com.simultalk" / "uninstall.json");
    const std::string folder = "/home/u/apps/沐澜声AI同传翻译";
    ASSERT_TRUE(installation::Register(*e.entry, folder, "1.1.17", 162'723'599));
    // Equality of the whole object also fails on an extra key or a number stored as a string; key
    // order does not matter. The size is in whole KiB, rounded down: 162723599 / 1024 = 158909.7,
    // stored as 158909. URLInfoAbout is copied from the stored entry, so its own check follows the
    // comparison.
    const nlohmann::json want = {
        { "DisplayName", "沐澜声AI同传翻译" },
        { "Publisher", "沐澜声" },
        { "URLInfoAbout", e.stored().value("URLInfoAbout", "") },
        { "DisplayVersion", "1.1.17" },
        { "InstallLocation", folder },
        { "DisplayIcon", folder + "/沐澜声AI同传翻译,0" },
        { "UninstallString", "\"" + folder + "/卸载沐澜声AI同传翻译\"" },
        { "NoModify", 1 },
        { "NoRepair", 1 },
        { "EstimatedSize", 158'909 },
    };
    EXPECT_EQ(e.stored(), want);
    EXPECT_FALSE(want["URLInfoAbout"].get<std::string>().empty());
    EXPECT_EQ(fs::status(e.file).permissions() & fs::perms::all, fs::perms(0600));

    // Rewriting replaces the whole entry; the size stays a 32-bit number.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> sizes = {
        { 1023, 0 }, { 1024, 1 }, { (std::uint64_t(1) << 42) + 5 * 1024, 5 } };
    // The size keeps the low 32 bits of the KiB count: 2^42 + 5 * 1024 bytes are 2^32 + 5 KiB,
    // which leaves 5. Less than one KiB gives 0.
    for (const auto& [bytes, kib] : sizes) {
        ASSERT_TRUE(installation::Register(*e.entry, "/x", "2", bytes));
        EXPECT_EQ(e.stored()["EstimatedSize"], kib) << bytes;
    }
}

TEST(InstallPackage, InstalledNeedsTheMainProgramAndTakesAMissingVersion)
{
    Entry e;
    const fs::path folder = e.t.path / "app";
    EXPECT_FALSE(installation::Installed(*e.entry).found) << "no entry";
    ASSERT_TRUE(installation::Register(*e.entry, folder.string(), "1.1.16", 10));
    // An entry alone is not enough: the program may have been deleted by hand while its entry
    // stayed behind.
    EXPECT_FALSE(installation::Installed(*e.entry).found) << "the folder lacks the main program";
    writeText(folder / "沐澜声AI同传翻译", "stub");
    auto found = installation::Installed(*e.entry);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.location, folder.string());
    EXPECT_EQ(found.version, "1.1.16");

    auto values = installation::entryValues(folder.string(), "", 10);
    // Removes the key itself, since a missing version is a different case from an empty one. The
    // program must still be found, with an empty version.
    values.erase("DisplayVersion");
    ASSERT_TRUE(e.entry->write(values));
    found = installation::Installed(*e.entry);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.version, "");
}

TEST(InstallPackage, UnregisterDeletesTheEntryAndNeedsNone)
{
    Entry e;
    EXPECT_TRUE(installation::Unregister(*e.entry)) << "no entry is success";
    ASSERT_TRUE(installation::Register(*e.entry, "/x", "1", 1));
    ASSERT_TRUE(fs::exists(e.file));
    EXPECT_TRUE(installation::Unregister(*e.entry));
    EXPECT_FALSE(fs::exists(e.file));
    EXPECT_TRUE(installation::Unregister(*e.entry));
}

TEST(InstallPackage, FileInUseWhileAProgramRunsFromIt)
{
    TempHome t;
    const fs::path program = t.path / "沐澜声AI同传翻译";
    EXPECT_FALSE(installation::FileInUse(program)) << "a missing file is not in use";
    // A real executable is needed, as the file has to be run under the product's name. Copying
    // alone must not make it count as in use.
    fs::copy_file("/bin/sleep", program);
    EXPECT_FALSE(installation::FileInUse(program));
    // The long sleep keeps the program running until the test kills it, so the check in between
    // does not depend on timing.
    auto pid = platform::spawnDetached({ program.string(), "1000" }, t.path, core::Environment {});
    ASSERT_TRUE(pid) << pid.error().message();
    EXPECT_TRUE(installation::FileInUse(program));
    ::kill(*pid, SIGKILL);
    // The signal only begins the end of the process, so the wait comes before the last check,
    // which could otherwise still find it running.
    int status = 0;
    ::waitpid(*pid, &status, 0);
    EXPECT_FALSE(installation::FileInUse(program));
}

TEST(InstallPackage, RemoveInstallTakesAProductFolderWholeAndOnlyOwnEntriesElsewhere)
{
    TempHome t;
    // Besides the current names the list holds the old launcher and updater, so leftovers of
    // earlier releases must go as well.
    const std::vector<std::string> own = { "沐澜声AI同传翻译", "沐澜声AI同传翻译_更新助手", "卸载沐澜声AI同传翻译",
        "simulTalk", "simulTalk_updater", "assets/fonts/a.ttf", "configs/language_fonts.json", "用户手册.md" };
    const std::vector<std::string> foreign = { "tools/ketterlin/x", "logs/today.log", "notes.txt" };
    // The first name differs from the product name only in letter case and must still count as a
    // product folder. The second is an ordinary folder that others may share.
    for (const char* name : { "沐澜声ai同传翻译", "apps" }) {
        const fs::path folder = t.path / name;
        for (const auto& f : own)
            writeText(folder / f, "x");
        for (const auto& f : foreign)
            writeText(folder / f, "x");
        // A link inside is removed, never followed.
        writeText(t.path / "outside" / "keep.txt", "x");
        // The link sits in a folder that is removed with all it holds. Following it would delete
        // keep.txt, which lies outside the installation.
        fs::create_directory_symlink(t.path / "outside", folder / "assets" / "linked");
        ASSERT_TRUE(installation::RemoveInstall(folder.string() + "/"));
        EXPECT_TRUE(fs::exists(t.path / "outside" / "keep.txt"));
        if (std::string(name) == "apps") {
            // Looks at the first part of each path: for "assets/fonts/a.ttf" the whole "assets"
            // folder must be gone, not just the file.
            for (const auto& f : own)
                EXPECT_FALSE(fs::exists(folder / fs::path(f).begin()->string())) << f;
            for (const auto& f : foreign)
                EXPECT_TRUE(fs::exists(folder / f)) << f;
        } else {
            EXPECT_FALSE(fs::exists(folder)) << "a product folder goes whole";
        }
    }
    // An empty path is refused, while a folder that is already gone counts as removed, so an
    // uninstall can be repeated.
    EXPECT_FALSE(installation::RemoveInstall(""));
    EXPECT_TRUE(installation::RemoveInstall((t.path / "never there").string()));
}

// The system cuts a name at its NUL: an entry naming "<folder>\0x" would
// make the uninstaller take <folder> itself, whatever else it holds. A
// location with any control character is no installation and nothing is
// removed through it.
TEST(InstallPackage, AnEntryLocationWithAControlCharacterIsNone)
{
    Entry e;
    const fs::path folder = e.t.path / "apps";
    // The main program is really there, so the control character is the only thing that can keep
    // the location from passing as an installation.
    writeText(folder / "沐澜声AI同传翻译", "stub");
    writeText(folder / "notes.txt", "the user's");
    // Cut at its NUL, the last one names the main program itself, which
    // would pass for an installation.
    for (const std::string& location : { folder.string() + std::string("\0x", 2), folder.string() + "\n",
             folder.string() + "/\x1b", (folder / "沐澜声AI同传翻译").string() + std::string("\0", 1) }) {
        SCOPED_TRACE(location);
        // Storing such a location succeeds, so the refusal has to come from the functions that
        // read it or remove by it. The strings with a NUL are built with an explicit length,
        // because a plain literal would end at it.
        ASSERT_TRUE(installation::Register(*e.entry, location, "1", 10));
        EXPECT_FALSE(installation::Installed(*e.entry).found);
        EXPECT_FALSE(installation::RemoveInstall(location));
        EXPECT_TRUE(fs::exists(folder / "沐澜声AI同传翻译"));
        EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    }

    // The folders the entry lists for the uninstall to remove: one cut at
    // a NUL would name the user's own empty folder.
    fs::create_directories(e.t.path / "empty of the user's");
    auto values = installation::entryValues(folder.string(), "1", 10);
    // The value is a list of paths, each ended by a newline. Of the three, only "made" has no
    // control character; the second holds a NUL and the third a tab, and both must be dropped
    // whole, not shortened.
    values.insert_or_assign(std::string(installation::valueCreatedFolders),
        (e.t.path / "made").string() + "\n" + (e.t.path / "empty of the user's").string() + std::string("\0x\n", 3)
            + (e.t.path / "tab\tmade").string() + "\n");
    ASSERT_TRUE(e.entry->write(values));
    EXPECT_EQ(installation::createdFolders(*e.entry), std::vector<fs::path> { e.t.path / "made" });
    installation::removeEmptyFolders(installation::createdFolders(*e.entry));
    EXPECT_TRUE(fs::is_directory(e.t.path / "empty of the user's"));
}

// A string value of a desktop entry with its escapes undone.
std::string unescapeValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is; the length test
        // also stops the read past the end.
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            // Any other escaped character stands for itself, which is how a doubled backslash
            // becomes one.
            out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The argument an Exec line hands the program, read back as a desktop would:
// the file's string escapes, then the quoting, then "%%".
std::string execArgument(std::string_view exec)
{
    // The layers come off in the reverse order of writing. A dollar sign in the folder stands in
    // the file as \\$, becomes \$ here and $ in the loop below.
    const std::string unescaped = unescapeValue(exec);
    std::string arg;
    // EXPECT is used because ASSERT can't return from a function with a result. The line must not
    // be empty, as front() and back() need a character.
    EXPECT_EQ(unescaped.front(), '"');
    EXPECT_EQ(unescaped.back(), '"');
    // Starts after the opening quote and stops before the closing one. A backslash or percent sign
    // is skipped and the character after it taken as it is, so "%%" gives one "%".
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == '\\')
            ++i;
        else if (unescaped[i] == '%')
            ++i;
        arg += unescaped[i];
    }
    return arg;
}

// Splits at the first "=", so a value may hold more of them. Lines without one, such as the group
// header, are dropped, and the last of several equal keys wins.
std::map<std::string, std::string> desktopKeys(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

TEST(InstallPackage, LinksAreValidDesktopEntriesForAwkwardFolders)
{
    TempHome t;
    // The characters that matter to an Exec line are gathered in one folder name: space, dollar,
    // percent, quote, backtick and backslash. One missed escape changes the path that is read
    // back.
    const fs::path folder = t.path / "my apps $HOME 100% \"quoted\" `x` back\\slash" / "沐澜声AI同传翻译";
    const fs::path target = folder / "沐澜声AI同传翻译";
    writeText(target, "stub");
    writeText(folder / "assets" / "app_icon" / "translation.png", "png");
    // The menu folder does not exist yet: the link makes it.
    const fs::path menu = installation::StartMenuDir(t.env());
    ASSERT_FALSE(fs::exists(menu));
    const fs::path link = menu / "沐澜声AI同传翻译.desktop";
    ASSERT_TRUE(installation::CreateShortcut(link, target, folder, installation::productDescription));
    const fs::path uninstallLink = menu / "卸载沐澜声AI同传翻译.desktop";
    ASSERT_TRUE(installation::CreateShortcut(uninstallLink, folder / "卸载沐澜声AI同传翻译", folder, "卸载沐澜声AI同传翻译"));

    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all, fs::perms(0755));
    auto keys = desktopKeys(readText(link));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "沐澜声AI同传翻译");
    EXPECT_EQ(keys["Comment"], "沐澜声AI同传翻译 - 实时语音识别与多语言同传翻译");
    // Exec has quoting on top of the string escapes, while Path and Icon have the escapes alone,
    // hence the two different readers.
    EXPECT_EQ(execArgument(keys["Exec"]), target.string());
    EXPECT_EQ(unescapeValue(keys["Path"]), folder.string());
    EXPECT_EQ(unescapeValue(keys["Icon"]), (folder / "assets" / "app_icon" / "translation.png").string());
    EXPECT_EQ(keys["Terminal"], "false");
    EXPECT_EQ(desktopKeys(readText(uninstallLink))["Name"], "卸载沐澜声AI同传翻译");
    // Counting tells a missing key from an empty one, which operator[] would not.
    EXPECT_EQ(desktopKeys(readText(uninstallLink)).count("Icon"), 1u);
    EXPECT_EQ(desktopKeys(readText(uninstallLink)).count("Comment"), 0u) << "a comment that repeats the name is left out";

    // The shell's status is not zero when the tool is absent. The checks above have run by then,
    // so only the validation is skipped.
    if (::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)";
    for (const fs::path& f : { link, uninstallLink }) {
        // Single quotes suffice for the shell because the links lie in the menu folder, not in the
        // awkwardly named one. Error output is merged in so that it is captured too.
        const std::string cmd = "desktop-file-validate '" + f.string() + "' 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
                out.append(buf, n);
            EXPECT_EQ(::pclose(p), 0) << out;
        }
        // Stricter than the exit status: a mere warning or hint from the tool fails the test as
        // well.
        EXPECT_EQ(out, "") << f;
    }
}

TEST(InstallPackage, LinksRefuseControlCharactersAndReportTheFolderFailure)
{
    TempHome t;
    // A newline in the target would end its line in the desktop file and start another. The call
    // must fail before anything is left at the link's path.
    auto bad = installation::CreateShortcut(t.path / "a.desktop", "/x/new\nline", "/x", "d");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("设置快捷方式目标失败"));
    EXPECT_FALSE(fs::exists(t.path / "a.desktop"));
    // A regular file stands where a folder is needed, so the folders for the link can't be made,
    // whatever rights the user has.
    writeText(t.path / "file", "x");
    EXPECT_FALSE(installation::CreateShortcut(t.path / "file" / "sub" / "a.desktop", "/x/y", "/x", "d"));
}

} // namespace
