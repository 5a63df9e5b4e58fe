/*
 * Installs small archives, built in memory, into a temporary home and checks the files, links and
 * uninstall entry that result. The fixture holds the home, the entry and the archive's bytes; a
 * run builds an installer from them, records its progress reports and gives back a result or an
 * error text. Tests prepare the folder before the run, since what already stands there decides
 * whether the install replaces, refuses or rolls back. The later tests put a new release over an
 * old one and compare snapshots of the tree taken before and after, so a refused or killed install
 * must leave no trace once it is undone.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/installation/InstallTree.h"
#include "internal/installation/Package.h"
#include "internal/installation/Payload.h"
#include "internal/installation/ProgramNames.h"
#include "internal/platform/ChildProcess.h"
#include "tests/installation/TestFolders.h"
#include "tests/installation/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

// A user with a temporary home installing `zip` into apps/沐澜声AI同传翻译.
struct Install {
    // Must stay the first member: `entry` and `folder` are initialised from it, and members are
    // initialised in the order they are declared.
    TempHome t;
    // Made once and lent by reference to the installers, so it has to outlive them; a second run
    // on the same fixture therefore meets the entry the first one wrote.
    std::unique_ptr<platform::UninstallEntry> entry = installation::userUninstallEntry(t.env());
    fs::path folder = t.path / "apps" / "沐澜声AI同传翻译";
    // Not const, because the upgrade tests swap in the next release between two runs on the same
    // home.
    std::vector<std::uint8_t> bytes;
    // Progress reports as (written, total) pairs in the order they came. Nothing clears the list,
    // so a second run on the fixture appends to the first one's.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;

    explicit Install(std::vector<std::uint8_t> zip)
        : bytes(std::move(zip))
    {
    }
    // Gives a new installer on each call, built from what `bytes` holds at that moment. The
    // version is the same for old and new archives, so an upgrade here differs in its files only.
    installation::Installer installer() const { return installation::Installer(bytes, t.env(), *entry, "1.1.17"); }
    // Installs with the desktop link, which is what the `true` asks for. A test that wants no link
    // or a progress callback of its own calls installTo directly.
    core::Result<> run(std::stop_token stop = {})
    {
        return installer().installTo(folder.string(), true,
            [this](std::uint64_t w, std::uint64_t total) { calls.emplace_back(w, total); }, stop);
    }
    // This is no plain getter: it runs a whole install and returns its text, or "success". In
    // `ASSERT_TRUE(in.run()) << in.error()` the right side is evaluated only on failure, so the
    // text printed is that of a second attempt.
    std::string error(std::stop_token stop = {})
    {
        auto r = run(stop);
        return r ? std::string("success") : r.error().message();
    }
    // Files a stopped or failed copy may have left behind: new content or
    // an old file under a name of the transaction's, or its journal.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> out;
        std::error_code ec;
        // With `ec` a folder that does not exist gives the end iterator instead of an exception,
        // so an install that never made its folder has no leftovers.
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            // The leading dot is required along with the marker: ".a.old-1" counts as a leftover,
            // while a user's "a.old-1" does not.
            if (name.ends_with(".installing") || name == installation::journalName
                || (name.starts_with(".") && (name.find(".update-") != std::string::npos || name.find(".old-") != std::string::npos)))
                out.push_back(it->path().string());
        }
        return out;
    }
};

const std::string mainProgram = "沐澜声AI同传翻译";

TEST(InstallPayload, InstallWritesTheFilesLinksAndEntry)
{
    // The uninstaller's mode has the group write bit, the two launcher entries must be skipped,
    // and the font is large enough to weigh in the size check; the assertions below rest on these
    // choices.
    Install in(ZipBuilder()
                   .withMode(mainProgram, 0100755, "main program")
                   .withMode("卸载沐澜声AI同传翻译", 0100775, "uninstaller")
                   .file("simulTalk", "legacy launcher, never written")
                   .folder("assets/")
                   .file("assets/fonts/NotoSansCJKsc-Regular.ttf", std::string(300'000, 'f'))
                   .file("tools\\ketterlin\\SimulTalk", "skipped at any depth and case")
                   .file("configs/language_fonts.json", "{}")
                   .bytes());
    // Written before the run, so the install meets a folder in use: one file the archive knows
    // nothing of and one it has to replace.
    writeText(in.folder / "logs" / "today.log", "kept");
    writeText(in.folder / mainProgram, "the old release");
    auto archive = installation::openPayload(in.bytes);
    ASSERT_TRUE(archive);
    // The contents of the four files that are written: "main program" is 12 bytes, "uninstaller"
    // 11, the font 300,000 and "{}" 2, together 300,025. The skipped launchers must not count, or
    // the progress would never reach its total.
    const std::uint64_t total = 12 + 11 + 300'000 + 2;
    EXPECT_EQ(installation::payloadSize(*archive), total);

    ASSERT_TRUE(in.run()) << in.error();
    EXPECT_EQ(readText(in.folder / mainProgram), "main program");
    // Each file with its entry's mode.
    EXPECT_EQ(fs::status(in.folder / mainProgram).permissions() & fs::perms::all, fs::perms(0755));
    // The entry says 0775 but the file gets 0755: the group's write permission is not carried
    // over.
    EXPECT_EQ(fs::status(in.folder / "卸载沐澜声AI同传翻译").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(in.folder / "configs/language_fonts.json").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(fs::status(in.folder / "assets/fonts/NotoSansCJKsc-Regular.ttf").permissions() & fs::perms::all,
        fs::perms(0644));
    EXPECT_EQ(readText(in.folder / "assets/fonts/NotoSansCJKsc-Regular.ttf").size(), 300'000u);
    EXPECT_EQ(readText(in.folder / "configs/language_fonts.json"), "{}");
    EXPECT_EQ(readText(in.folder / "logs" / "today.log"), "kept") << "an upgrade leaves other files";
    EXPECT_FALSE(fs::exists(in.folder / "simulTalk"));
    EXPECT_FALSE(fs::exists(in.folder / "tools"));
    EXPECT_TRUE(in.leftovers().empty());

    ASSERT_FALSE(in.calls.empty());
    // The last report has to be the complete one, with the same total that payloadSize gives.
    EXPECT_EQ(in.calls.back(), std::make_pair(total, total));
    // Pairs compare by their first member and then by the second, so a sorted list means that the
    // written count never goes back.
    EXPECT_TRUE(std::is_sorted(in.calls.begin(), in.calls.end()));

    EXPECT_TRUE(fs::exists(installation::DesktopShortcut(in.t.env())));
    const fs::path menu = installation::StartMenuDir(in.t.env());
    EXPECT_TRUE(fs::exists(menu / "沐澜声AI同传翻译.desktop"));
    EXPECT_TRUE(fs::exists(menu / "卸载沐澜声AI同传翻译.desktop"));
    auto stored = nlohmann::json::parse(readText(platform::uninstallEntryPathIn(in.t.data())));
    EXPECT_EQ(stored["InstallLocation"], in.folder.string());
    EXPECT_EQ(stored["DisplayVersion"], "1.1.17");
    // The entry counts in units of 1,024 bytes, rounded down: 300,025 / 1024 gives 292.
    EXPECT_EQ(stored["EstimatedSize"], total / 1024);
}

// The archive's icon goes into the user's hicolor theme (the product's own
// files only) and every link names it there.
TEST(InstallPayload, TheIconGoesIntoTheUsersThemeAndTheLinksNameIt)
{
    Install in(ZipBuilder()
                   .file(mainProgram, "main program")
                   .file("卸载沐澜声AI同传翻译", "uninstaller")
                   .file("assets/app_icon/translation.png", "window icon")
                   .file("assets/app_icon/hicolor/48x48/apps/com.simultalk.png", "png 48")
                   .file("assets/app_icon/hicolor/scalable/apps/com.simultalk.svg", "<svg/>")
                   .file("assets/app_icon/hicolor/48x48/apps/index.theme", "not an icon of ours")
                   .bytes());
    ASSERT_TRUE(in.run()) << in.error();
    const fs::path theme = in.t.data() / "icons" / "hicolor";
    EXPECT_EQ(readText(theme / "48x48/apps/com.simultalk.png"), "png 48");
    EXPECT_EQ(readText(theme / "scalable/apps/com.simultalk.svg"), "<svg/>");
    // It lies in the same archive folder as the 48x48 icon that was copied, so it is the file's
    // name that keeps it out, not its place.
    EXPECT_FALSE(fs::exists(theme / "48x48/apps/index.theme"));
    const fs::path menu = installation::StartMenuDir(in.t.env());
    // The line breaks on both sides of the searched text make it match a whole line: a link that
    // named the icon by a path or with ".png" would fail.
    for (const fs::path& link : { fs::path(installation::DesktopShortcut(in.t.env())), menu / "沐澜声AI同传翻译.desktop",
             menu / "卸载沐澜声AI同传翻译.desktop" })
        EXPECT_NE(readText(link).find("\nIcon=com.simultalk\n"), std::string::npos) << readText(link);
}

TEST(InstallPayload, NamesThatLeaveTheFolderAreRefusedBeforeAnythingIsWritten)
{
    // The absolute name points into a folder of this test's own: a shared
    // path such as /tmp/x may be anyone's.
    TempHome outside;
    const std::string absolute = (outside.path / "x").string();
    // One name for each way out: a leading "..", an absolute path, a ".." deeper down and the same
    // with backslashes. The last, "assets/../x", would end up inside the folder and is refused all
    // the same, so any ".." part is enough.
    for (const std::string& bad : { std::string("../x"), absolute, std::string("a/../../x"), std::string("a\\..\\x"),
             std::string("assets/../x") }) {
        // The bad name stands between two good ones. If names were checked only as their files are
        // written, first.txt would already be there when the error came.
        Install in(ZipBuilder().file("first.txt", "1").file(bad, "escaped").file("last.txt", "3").bytes());
        EXPECT_EQ(in.error(), "安装包里有非法路径：" + bad);
        EXPECT_FALSE(fs::exists(in.folder / "first.txt")) << bad;
        EXPECT_FALSE(fs::exists(in.folder / "last.txt")) << bad;
        // Where "../x" and "a/../../x" would land if they were followed.
        EXPECT_FALSE(fs::exists(in.folder.parent_path() / "x")) << bad;
        EXPECT_FALSE(fs::exists(outside.path / "x")) << bad;
    }
    // Names that only wander inside are cleaned, not refused.
    Install in(ZipBuilder().file("./a//b\\c.txt", "ok").bytes());
    // The "." and the empty part are dropped and the backslash separates folders, so
    // "./a//b\c.txt" becomes a/b/c.txt.
    ASSERT_TRUE(in.run()) << in.error();
    EXPECT_EQ(readText(in.folder / "a/b/c.txt"), "ok");
}

TEST(InstallPayload, LinksInTheFolderAreNeverFollowed)
{
    Install in(ZipBuilder().file(mainProgram, "new").file("assets/fonts/a.ttf", "font").bytes());
    writeText(in.t.path / "elsewhere" / "victim", "untouched");
    fs::create_directories(in.folder);
    // A link at a file's own name is replaced by the file.
    fs::create_symlink(in.t.path / "elsewhere" / "victim", in.folder / mainProgram);
    // A link where a folder must be stops the install, which then leaves
    // the folder as it was.
    fs::create_directory_symlink(in.t.path / "elsewhere", in.folder / "assets");
    // The main program comes first in the archive and can be installed; only the font below the
    // linked `assets` fails. The checks that follow show that the first file's replacement did not
    // stay either.
    const std::string err = in.error();
    EXPECT_TRUE(err.starts_with("写入 assets/fonts/a.ttf 失败：")) << err;
    EXPECT_EQ(readText(in.t.path / "elsewhere" / "victim"), "untouched");
    // Still the link itself and not a copy of its target: a rollback has to restore the kind of
    // file, not just its content.
    EXPECT_TRUE(fs::is_symlink(in.folder / mainProgram));
    EXPECT_FALSE(fs::exists(in.t.path / "elsewhere" / "fonts"));
    EXPECT_TRUE(in.leftovers().empty());

    // Without it, the link at the file's own name is replaced by the file.
    fs::remove(in.folder / "assets");
    ASSERT_TRUE(in.run()) << in.error();
    // The victim's content tells replacing the link from writing through it: in the second case it
    // would now read "new".
    EXPECT_EQ(readText(in.t.path / "elsewhere" / "victim"), "untouched");
    EXPECT_FALSE(fs::is_symlink(in.folder / mainProgram));
    EXPECT_EQ(readText(in.folder / mainProgram), "new");
}

TEST(InstallPayload, AnEmptyFileWhereAFolderBelongsGoesAFullOneFails)
{
    const auto zip = ZipBuilder().file("assets/fonts/a.ttf", "font").file("z.txt", "z").bytes();
    Install empty(zip);
    // A file of no bytes holds nothing to lose, so the install may put the folder in its place.
    writeText(empty.folder / "assets", "");
    ASSERT_TRUE(empty.run()) << empty.error();
    EXPECT_EQ(readText(empty.folder / "assets/fonts/a.ttf"), "font");

    Install full(zip);
    // Four bytes of content are enough to turn the same situation into a refusal.
    writeText(full.folder / "assets", "data");
    const std::string err = full.error();
    EXPECT_TRUE(err.starts_with("写入 assets/fonts/a.ttf 失败：")) << err;
    EXPECT_EQ(readText(full.folder / "assets"), "data");
    // The entry after the failing one must not appear either.
    EXPECT_FALSE(fs::exists(full.folder / "z.txt"));

    // An install refused after the empty file went aside puts it back.
    const std::string content = "a later file, stored so a test can damage it";
    // z.txt comes after the font, so the empty `assets` file has already given way to a folder
    // when the damage is met. It is stored uncompressed because the search below looks for its
    // plain bytes in the archive.
    auto damagedZip = ZipBuilder().file("assets/fonts/a.ttf", "font").storedFile("z.txt", content).bytes();
    auto at = std::search(damagedZip.begin(), damagedZip.end(), content.begin(), content.end());
    ASSERT_NE(at, damagedZip.end());
    // Flips one bit, which turns the "a" of "later" into "A". The lengths stay the same, so only
    // the CRC can give the damage away.
    at[3] ^= 0x20;
    Install damaged(damagedZip);
    writeText(damaged.folder / "assets", "");
    // The snapshot holds the empty file, so the comparison at the end fails if `assets` stays a
    // folder or is missing.
    const auto before = treeOf(damaged.folder);
    EXPECT_TRUE(damaged.error().starts_with("写入 z.txt 失败：")) << damaged.error();
    EXPECT_EQ(treeOf(damaged.folder), before);
}

TEST(InstallPayload, BrokenArchivesAndFoldersGiveTheirTexts)
{
    Install empty(std::vector<std::uint8_t> {});
    EXPECT_EQ(empty.error(), "安装包不完整，请重新下载");
    EXPECT_FALSE(installation::openPayload({}).error().message().empty());
    // An archive that cannot be opened reads as an empty string, just like an entry that is not
    // there; a caller cannot tell the two apart by the result.
    EXPECT_EQ(installation::readPayloadFile({}, "a"), "");
    EXPECT_FALSE(fs::exists(empty.folder));

    // Begins with the two letters a zip signature starts with, so a look at those alone would not
    // turn it away.
    const std::string junk = "PK this is not a zip archive";
    Install malformed(std::vector<std::uint8_t>(junk.begin(), junk.end()));
    // Only the failure is checked here, not its wording, unlike for the empty archive above.
    const std::string err = malformed.error();
    EXPECT_NE(err, "success");
    EXPECT_FALSE(fs::exists(malformed.folder));

    Install blocked(ZipBuilder().file("a", "1").bytes());
    // A file called `apps` makes it impossible to create the install folder below it. The reason
    // in the middle of the message is left open; only its beginning and end are compared.
    writeText(blocked.t.path / "apps", "a file where the folder's parent goes");
    const std::string blockedErr = blocked.error();
    EXPECT_TRUE(blockedErr.starts_with("没法创建安装目录（")) << blockedErr;
    EXPECT_TRUE(blockedErr.ends_with("），请换一个目录")) << blockedErr;

    // A file where the install folder itself goes.
    Install taken(ZipBuilder().file("a", "1").bytes());
    writeText(taken.folder, "a file of the folder's name");
    // Here the whole text is compared, including the failing call, its path and the system's
    // reason. The file in the way must keep its content, as the next line checks.
    EXPECT_EQ(taken.error(), "没法创建安装目录（mkdir " + taken.folder.string() + ": Not a directory），请换一个目录");
    EXPECT_EQ(readText(taken.folder), "a file of the folder's name");
}

// The folders the installation made on its way are listed in the uninstall
// entry, for the uninstaller to remove again; the user's own are not.
TEST(InstallPayload, TheEntryListsTheFoldersTheInstallationMade)
{
    Install in(ZipBuilder().file(mainProgram, "main").bytes());
    const fs::path home = in.t.home();
    fs::create_directories(home / "Desktop"); // the user's own
    // The installer's window fills its cache after the installer started.
    auto installer = in.installer();
    // Made after the installer was built but before installTo, yet `.cache` is expected in the
    // list below. What counts as the user's own is thus settled when the installer is constructed,
    // and building it later would lose that folder.
    fs::create_directories(home / ".cache" / "com.simultalk.installer");
    ASSERT_TRUE(installer.installTo(in.folder.string(), true));

    auto sorted = [](std::vector<fs::path> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const fs::path data = in.t.data();
    // Desktop is missing from this list because it was there first. Both sides are sorted, so the
    // order in which the entry keeps the folders does not matter.
    const std::vector<fs::path> made = sorted({ home / ".cache", home / ".local", data, data / "applications",
        data / "applications" / "沐澜声AI同传翻译", data / "com.simultalk", in.t.path / "apps", in.folder });
    EXPECT_EQ(sorted(installation::createdFolders(*in.entry)), made);

    // An upgrade keeps what the first installation made.
    ASSERT_TRUE(in.run()) << in.error();
    // On this run the folders exist already, so a list built from this run alone would be empty.
    // The earlier one has to be carried over.
    EXPECT_EQ(sorted(installation::createdFolders(*in.entry)), made);

    // Once the product's own files are gone, the folders go, the user's stay.
    fs::remove_all(in.folder);
    fs::remove_all(data / "applications" / "沐澜声AI同传翻译");
    fs::remove_all(data / "com.simultalk");
    fs::remove_all(home / ".cache" / "com.simultalk.installer");
    // The link is the product's but the folder around it is the user's, so only the file is taken
    // away.
    fs::remove(fs::path(installation::DesktopShortcut(in.t.env())));
    // The sorted list names parents before their children, and some of its folders are already
    // gone. The function has to cope with both, since a parent can only go once its children have.
    installation::removeEmptyFolders(made);
    std::vector<std::string> left;
    for (auto& e : fs::recursive_directory_iterator(in.t.path))
        left.push_back(fs::relative(e.path(), in.t.path).string());
    std::sort(left.begin(), left.end());
    // The user's Desktop stays although it is now empty: being empty is not enough, a folder must
    // also be on the list.
    EXPECT_EQ(left, (std::vector<std::string> { "home", "home/Desktop" }));
}

TEST(InstallPayload, ARunningProgramRefusesTheInstallBeforeAnythingIsWritten)
{
    // The second name is one the archive is never allowed to write, but a program running under it
    // from the folder blocks the install too.
    for (const std::string& running : { mainProgram, std::string("simulTalk") }) {
        Install in(ZipBuilder().file("configs/language_fonts.json", "{}").file(mainProgram, "new").bytes());
        fs::create_directories(in.folder);
        // A real program copied under the product's name gives a process that runs from the
        // install folder; its argument of 1000 seconds keeps it alive through the check.
        fs::copy_file("/bin/sleep", in.folder / running);
        auto pid = platform::spawnDetached({ (in.folder / running).string(), "1000" }, in.folder, core::Environment {});
        ASSERT_TRUE(pid) << pid.error().message();
        EXPECT_EQ(in.error(), "沐澜声AI同传翻译正在运行，请先关闭软件再安装");
        // This entry comes before the main program in the archive, so its absence shows that the
        // check was made before any writing and not when the busy file was reached.
        EXPECT_FALSE(fs::exists(in.folder / "configs"));
        ::kill(*pid, SIGKILL);
        // The signal alone does not mean that the process has ended. Waiting for it keeps the
        // second install from still finding it running.
        int status = 0;
        ::waitpid(*pid, &status, 0);
        // Closed: the same install goes through.
        EXPECT_TRUE(in.run()) << running;
    }
}

TEST(InstallPayload, AFailedOrStoppedCopyLeavesTheOldFileWhole)
{
    const std::string content = "the new main program, stored so a test can damage it";
    auto zip = ZipBuilder().file("a.txt", "a").storedFile(mainProgram, content).bytes();
    // The content can be found in the archive because the entry is stored, not compressed.
    auto at = std::search(zip.begin(), zip.end(), content.begin(), content.end());
    ASSERT_NE(at, zip.end());
    at[5] ^= 0x20; // the CRC no longer matches
    Install damaged(zip);
    writeText(damaged.folder / mainProgram, "old release");
    // a.txt is sound and comes first, so the failure strikes with one file already handled;
    // leftovers() then looks for what the transaction may have left of either.
    const std::string err = damaged.error();
    EXPECT_TRUE(err.starts_with("写入 " + mainProgram + " 失败：")) << err;
    EXPECT_EQ(readText(damaged.folder / mainProgram), "old release");
    EXPECT_TRUE(damaged.leftovers().empty());

    // A stop after the first file: the second is not started, nothing half-written.
    Install stopped(ZipBuilder().file("a.txt", "a").file(mainProgram, "new").bytes());
    writeText(stopped.folder / mainProgram, "old release");
    std::stop_source source;
    // Called directly and not through run(), because the stop has to come from inside the progress
    // callback: the first report requests it, and the install must notice before it starts on the
    // next file.
    auto r = stopped.installer().installTo(stopped.folder.string(), true,
        [&](std::uint64_t, std::uint64_t) { source.request_stop(); }, source.get_token());
    ASSERT_FALSE(r);
    // A stop is told from a failure by the error's identity, so callers need not compare message
    // texts.
    EXPECT_TRUE(r.error().is(installation::ErrInstallCancelled));
    EXPECT_EQ(readText(stopped.folder / mainProgram), "old release");
    EXPECT_TRUE(stopped.leftovers().empty());
    // The entry is only to exist for a finished installation; otherwise the system would list a
    // product that is not there.
    EXPECT_FALSE(fs::exists(platform::uninstallEntryPathIn(stopped.t.data())));
}

TEST(InstallPayload, LinkAndEntryFailuresGiveTheirTexts)
{
    const auto zip = ZipBuilder().file(mainProgram, "m").bytes();
    struct Case {
        const char* blocker; // a file where a folder must be
        std::string prefix;
    };
    // Each blocker is a plain file at the path of a folder that one of the later steps needs: the
    // desktop link, the menu links and the uninstall entry. The archive itself is sound, so the
    // prefix tells which step failed.
    const std::vector<Case> cases = {
        { "home/Desktop", "创建桌面快捷方式失败：" },
        { "home/.local/share/applications", "创建应用程序菜单快捷方式失败：" },
        { "home/.local/share/com.simultalk", "写入卸载记录失败：" },
    };
    for (const auto& c : cases) {
        Install in(zip);
        writeText(in.t.path / c.blocker, "x");
        const std::string err = in.error();
        EXPECT_TRUE(err.starts_with(c.prefix)) << err;
    }
    // Without the desktop link the desktop is never touched.
    Install noDesktop(zip);
    writeText(noDesktop.t.path / "home/Desktop", "x");
    // The same blocker that failed the first case does no harm here, as `false` leaves out the
    // step that needs the folder.
    EXPECT_TRUE(noDesktop.installer().installTo(noDesktop.folder.string(), false));
}

// The release installed before: a program, its uninstaller, a settings
// file and a font.
std::vector<std::uint8_t> oldRelease()
{
    // newRelease() has the same four names with other contents, so an upgrade has to replace every
    // file of this one.
    return ZipBuilder()
        .withMode(mainProgram, 0100755, "old main program")
        .withMode("卸载沐澜声AI同传翻译", 0100755, "old uninstaller")
        .file("configs/language_fonts.json", "{\"old\": true}")
        .file("assets/fonts/a.ttf", "old font")
        .bytes();
}

// The next release: the same files new, a new file and folder, then `last`.
ZipBuilder newRelease()
{
    // Returned as a builder and not as bytes, so that a test can append the entry to be refused.
    // It then comes last, after files that could all be installed.
    return ZipBuilder()
        .withMode(mainProgram, 0100755, "new main program")
        .withMode("卸载沐澜声AI同传翻译", 0100755, "new uninstaller")
        .file("configs/language_fonts.json", "{\"new\": true}")
        .file("assets/fonts/a.ttf", "new font")
        .file("assets/fonts/b.ttf", "added font")
        .folder("tools/")
        .file("tools/added.txt", "added");
}

// The archive with the bytes `stored` (an entry kept uncompressed) changed,
// so the entry's CRC no longer matches.
std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> zip, const std::string& stored)
{
    auto at = std::search(zip.begin(), zip.end(), stored.begin(), stored.end());
    // An EXPECT, because a fatal ASSERT returns without a value and cannot be used in a function
    // that returns one. The `if` below therefore guards the write when nothing was found.
    EXPECT_NE(at, zip.end());
    if (at != zip.end())
        at[stored.size() / 2] ^= 0x20;
    return zip;
}

// An install over an earlier one that is refused, whether by the checks
// made before anything is written or by what only writing finds, leaves
// the earlier installation, its links and its entry byte for byte as they
// were, and nothing of its own.
TEST(InstallPayload, AnInstallOverAnOldOneIsWholeOrNothing)
{
    const std::string stored = "the last file, stored so that a test can damage it";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> zip;
        std::string error; // its beginning
        bool stopAfterFirst = false;
    };
    // Some cases can be refused from the archive's listing, such as the link, the FIFO, the
    // encryption and the long name. The bad CRC and the file over `logs` fail with the text of a
    // write. The overlong name is quoted by its first 64 bytes and its length, which keeps the
    // message readable.
    const std::vector<Case> cases = {
        { "a link", newRelease().withMode("tools/link", 0120777, "/etc/passwd").bytes(),
            "安装包里有不支持的文件类型：tools/link" },
        { "a FIFO", newRelease().withMode("tools/fifo", 0010644).bytes(), "安装包里有不支持的文件类型：tools/fifo" },
        { "a bad CRC", damaged(newRelease().storedFile("tools/damaged.bin", stored).bytes(), stored),
            "写入 tools/damaged.bin 失败：" },
        { "an encrypted entry", newRelease().encryptedFile("tools/secret.bin", "secret").bytes(),
            "安装包里有加密的文件：tools/secret.bin" },
        { "a name of 4,096 bytes", newRelease().file(std::string(4096, 'n'), "x").bytes(),
            "安装包里有太长的路径：" + std::string(64, 'n') + "…（共 4096 字节）" },
        { "a file where the installation holds a folder", newRelease().file("logs", "not a folder").bytes(),
            "写入 logs 失败：" },
        { "a stop after the first file", newRelease().bytes(), "安装已取消", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install in(oldRelease());
        ASSERT_TRUE(in.run()) << in.error();
        // Added after the first install, so `logs` is a folder that no release brought. The case
        // with a file called "logs" collides with it.
        writeText(in.folder / "logs" / "today.log", "the diagnostics log");
        // Taken of the whole temporary home and not just the install folder, so the links, the
        // icon theme and the uninstall entry are compared as well.
        const auto before = treeOf(in.t.path);

        in.bytes = c.zip;
        std::stop_source source;
        auto r = in.installer().installTo(in.folder.string(), true,
            [&](std::uint64_t, std::uint64_t) {
                if (c.stopAfterFirst)
                    source.request_stop();
            },
            source.get_token());
        ASSERT_FALSE(r);
        // Only the beginning is compared, since a failed write adds its reason after the colon.
        EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
        EXPECT_EQ(treeOf(in.t.path), before);
    }
}

// An install killed half-way leaves its journal: the program's start or
// the update helper puts the folder back as it was, and the next run of
// the installer first does the same, then installs whole.
TEST(InstallPayload, AnInstallKilledHalfWayIsPutRightLater)
{
    Install in(oldRelease());
    ASSERT_TRUE(in.run()) << in.error();
    const auto before = treeOf(in.folder);
    in.bytes = newRelease().bytes();
    // Runs the install in a forked child, which has its own copy of the fixture but writes to the
    // same folder. SIGKILL cannot be caught, so no cleanup code or destructor runs, as in a power
    // cut for the process. Should the install end before the second report, _exit leaves without
    // unwinding into the test, and the WIFSIGNALED check fails.
    auto killedAfterTwoFiles = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            int files = 0;
            (void)in.installer().installTo(in.folder.string(), true, [&](std::uint64_t, std::uint64_t) {
                if (++files == 2)
                    ::raise(SIGKILL);
            });
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
    };

    killedAfterTwoFiles();
    // The journal is what recovery works from; without it the half-written folder could not be
    // told from a finished one.
    EXPECT_TRUE(fs::exists(in.folder / installation::journalName));
    auto recovered = installation::recoverInstall(in.folder);
    ASSERT_TRUE(recovered) << recovered.error().message();
    EXPECT_EQ(recovered->outcome, installation::Recovery::RolledBack);
    EXPECT_EQ(treeOf(in.folder), before);

    // The folder is broken a second time, now without calling recoverInstall: the next run has to
    // find the journal and roll back by itself before it installs.
    killedAfterTwoFiles();
    ASSERT_TRUE(in.run()) << in.error();
    EXPECT_EQ(readText(in.folder / mainProgram), "new main program");
    EXPECT_EQ(readText(in.folder / "tools/added.txt"), "added");
    EXPECT_TRUE(in.leftovers().empty());
}

// While an update holds the folder, an install waits for it.
TEST(InstallPayload, AnInstallWhileTheFolderIsBeingUpdatedIsRefused)
{
    Install in(oldRelease());
    ASSERT_TRUE(in.run()) << in.error();
    const auto before = treeOf(in.folder);
    // The open tree holds the folder until `update` goes out of scope at the end of the test, so
    // the install below meets it in use.
    auto update = installation::InstallTree::open(in.folder);
    ASSERT_TRUE(update) << update.error().message();
    in.bytes = newRelease().bytes();
    EXPECT_EQ(in.error(), "安装目录正在更新，请等更新完成后再安装");
    auto left = treeOf(in.folder);
    // The journal may belong to the update still in progress and not to the refused install, so it
    // is taken out before the comparison.
    left.erase(std::string(installation::journalName));
    EXPECT_EQ(left, before);
}

TEST(InstallPayload, ReadPayloadFileFindsAnEntryIgnoringCaseAndSeparators)
{
    // The first name is stored with capitals and backslashes and is looked up below in lower case
    // with slashes.
    const auto zip = ZipBuilder().file("Assets\\Fonts\\Noto.ttf", "font bytes").file("a/b", "b").bytes();
    EXPECT_EQ(installation::readPayloadFile(zip, "assets/fonts/noto.ttf"), "font bytes");
    EXPECT_EQ(installation::readPayloadFile(zip, "a/b"), "b");
    EXPECT_EQ(installation::readPayloadFile(zip, "a/c"), "");
    EXPECT_TRUE(installation::skipEntry("SIMULTALK"));
    EXPECT_TRUE(installation::skipEntry("x\\y/simultalk"));
    // Only a last path part that is exactly the launcher's name, in any case, is skipped. A longer
    // name passes, and so does a file in a folder of that name, as the next line shows.
    EXPECT_FALSE(installation::skipEntry("simulTalk_updater"));
    EXPECT_FALSE(installation::skipEntry("simulTalk/x"));
}

} // namespace
