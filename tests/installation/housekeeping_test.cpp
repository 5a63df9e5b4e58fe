/*
 * Runs the start-up housekeeping of an installed program on throwaway folders and checks what it
 * changes and what it must leave alone. A test builds a program folder and an uninstall entry in a
 * fixture, constructs a Housekeeping object over them, whose constructor does the work, and then
 * reads the files back. The cases cover hiding the old launcher, deleting old release files and
 * bringing the registered version up to date. Repeated runs over one folder show that finished
 * work is not done again, which the tests see by comparing inode numbers.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/installation/Housekeeping.h"
#include "internal/installation/Installed.h"
#include "internal/installation/ProgramNames.h"
#include "internal/platform/HiddenFiles.h"

namespace fs = std::filesystem;

namespace {

// Two random numbers in the name keep test processes running side by side apart. The folder lives
// exactly as long as the object.
struct TempDir {
    fs::path path = fs::temp_directory_path()
        / ("install-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    TempDir() { fs::create_directories(path); }
    ~TempDir()
    {
        // The error code overload keeps remove_all from throwing on a file system error, which in
        // a destructor would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Makes missing parent folders first, since ofstream does not. An existing file is cut down to the
// one byte.
void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Tells a replaced file from an untouched one: renaming a new file over the path changes the
// number, even when the bytes are equal. A write in place would not show. A failed stat gives 0.
ino_t inodeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file that can't be read gives the same empty string as an empty one, so compare the result
// with text that isn't empty.
std::string slurp(const fs::path& p)
{
    auto t = core::readFile(p);
    return t ? *t : std::string();
}

// A program folder and a user data folder with an uninstall entry.
struct InstalledProgram {
    // Must stay the first member: the initialisers below use its path, and as the last one
    // destroyed it removes the folder after the entry object is gone.
    TempDir tmp;
    fs::path program = tmp.path / "opt" / "simultalk";
    fs::path entryFile = platform::uninstallEntryPathIn(tmp.path / "data");
    std::unique_ptr<platform::UninstallEntry> entry = platform::fileUninstallEntry(entryFile);

    InstalledProgram() { fs::create_directories(program); }
    // The values go into the JSON without escaping, so they must hold no quote or backslash. A
    // failed ASSERT leaves only this function; the calling test runs on.
    void writeEntry(const std::string& location, const std::string& version)
    {
        std::string json = "{\"InstallLocation\": \"" + location + "\", \"DisplayVersion\": \"" + version
            + "\", \"Publisher\": \"x\", \"EstimatedSize\": 12}";
        ASSERT_TRUE(core::writeFileAtomic(entryFile, json));
    }
};

TEST(InstallHousekeeping, LegacyLauncherIsListedHiddenOnceAndKeepsItsMode)
{
    InstalledProgram s;
    const fs::path launcher = s.program / installation::legacyLauncherName;

    // No launcher: no list is made.
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_FALSE(fs::exists(s.program / ".hidden"));

    // A visible, read-only launcher becomes hidden and stays read-only; other
    // lines of the list stay.
    touch(launcher);
    fs::permissions(launcher, fs::perms(0444));
    // The last line has no line end on purpose. The wanted text shows that one is put in before
    // the new name; otherwise the list would hold "backupsimulTalk".
    ASSERT_TRUE(core::writeFileAtomic(s.program / ".hidden", "notes.txt\nbackup", fs::perms(0640)));
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_EQ(slurp(s.program / ".hidden"), "notes.txt\nbackup\nsimulTalk\n");
    EXPECT_EQ(fs::status(s.program / ".hidden").permissions(), fs::perms(0640)) << "the list keeps its mode";
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0444));
    EXPECT_TRUE(platform::isListedHidden(launcher));

    // Already hidden: the list is not written again.
    const auto inode = inodeOf(s.program / ".hidden");
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_EQ(inodeOf(s.program / ".hidden"), inode);
    EXPECT_EQ(slurp(s.program / ".hidden"), "notes.txt\nbackup\nsimulTalk\n");
}

TEST(InstallHousekeeping, HiddenListMatchesWholeLinesOnly)
{
    TempDir tmp;
    // One line starts with the name sought and the other ends with it, so a plain substring search
    // would report both as a match.
    ASSERT_TRUE(core::writeFileAtomic(tmp.path / ".hidden", "simulTalk_old\r\nxsimulTalk\n", fs::perms(0644)));
    EXPECT_FALSE(platform::isListedHidden(tmp.path / "simulTalk"));
    // The result is true when the name was added and, in the last check below, false when it was
    // already listed.
    EXPECT_EQ(platform::listHidden(tmp.path / "simulTalk"), true);
    EXPECT_TRUE(platform::isListedHidden(tmp.path / "simulTalk"));
    EXPECT_TRUE(platform::isListedHidden(tmp.path / "simulTalk_old")) << "a CRLF line still names its file";
    EXPECT_EQ(platform::listHidden(tmp.path / "simulTalk"), false);
}

TEST(InstallHousekeeping, OldReleaseFilesGoOnlyWhenTheCurrentHelperIsThere)
{
    InstalledProgram s;
    touch(s.program / installation::oldUpdaterName);
    touch(s.program / installation::oldManualName);
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_TRUE(fs::exists(s.program / installation::oldUpdaterName));
    EXPECT_TRUE(fs::exists(s.program / installation::oldManualName));

    // The helper is the only thing that changes between the two runs, so the deletions that follow
    // can depend on nothing else.
    touch(s.program / installation::updateHelperName);
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_FALSE(fs::exists(s.program / installation::oldUpdaterName));
    EXPECT_FALSE(fs::exists(s.program / installation::oldManualName));
    EXPECT_TRUE(fs::exists(s.program / installation::updateHelperName));
    // Nothing left to delete is fine too.
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
}

TEST(InstallHousekeeping, RegisteredVersionFollowsTheBuildOnlyForTheRegisteredFolder)
{
    struct Case {
        const char* name;
        std::string location;   // relative to the temporary folder; "@" = the program folder
        std::string version;
        bool programInLocation; // the main program file exists there
        std::string want;
    };
    // The wanted "1.1.17" stands for a version brought up to the build's, so these rows have to
    // move along with buildVersion.
    const Case cases[] = {
        { "older, same folder with a trailing slash", "@/", "1.1.16", true, "1.1.17" },
        { "older, same folder through . and ..", "@/./../simultalk", "1.1.16", true, "1.1.17" },
        { "empty version differs", "@", "", true, "1.1.17" },
        { "already current", "@", "1.1.17", true, "1.1.17" },
        { "letter case differs: another folder", "@upper", "1.1.16", true, "1.1.16" },
        { "a copy elsewhere", "elsewhere", "1.1.16", true, "1.1.16" },
        { "location without the program", "@", "1.1.16", false, "1.1.16" },
        { "no location", "", "1.1.16", false, "1.1.16" },
    };
    for (const auto& c : cases) {
        InstalledProgram s;
        std::string location = c.location;
        // Has to be tested before the general "@" prefix, which would turn it into the program
        // folder with "upper" stuck to its name. For the other rows "@/./../simultalk" becomes
        // ".../opt/simultalk/./../simultalk", a roundabout name of the program folder.
        if (location == "@upper")
            location = (s.tmp.path / "opt" / "SimulTalk").string();
        else if (location.starts_with("@"))
            location = s.program.string() + location.substr(1);
        else if (!location.empty())
            location = (s.tmp.path / location).string();
        if (c.programInLocation && !location.empty())
            touch(fs::path(location) / installation::mainProgramName);
        s.writeEntry(location, c.version);
        const auto inode = inodeOf(s.entryFile);
        installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
        auto values = s.entry->values();
        ASSERT_TRUE(values) << c.name;
        EXPECT_EQ((*values)["DisplayVersion"], c.want) << c.name;
        // Where the version stays, the file itself must stay too. Where it changes, the size must
        // survive the rewrite as a number: a quoted "12" would not match.
        if (c.want == c.version)
            EXPECT_EQ(inodeOf(s.entryFile), inode) << c.name << ": the entry must not be rewritten";
        else
            EXPECT_NE(slurp(s.entryFile).find("\"EstimatedSize\": 12"), std::string::npos) << c.name;
    }
}

TEST(InstallHousekeeping, MissingOrDamagedEntryIsLeftAlone)
{
    InstalledProgram s;
    // With the main program in place, the state of the entry is the only reason left for doing
    // nothing.
    touch(s.program / installation::mainProgramName);
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_FALSE(fs::exists(s.entryFile)) << "only the installer creates the entry";

    // JSON cut off in the middle can't be parsed. Housekeeping must keep these bytes as they are,
    // and setString must fail instead of starting a new entry over them.
    ASSERT_TRUE(core::writeFileAtomic(s.entryFile, "{\"InstallLocation\": "));
    EXPECT_FALSE(installation::Installed(*s.entry).found);
    installation::Housekeeping(s.program, installation::buildVersion, *s.entry);
    EXPECT_EQ(slurp(s.entryFile), "{\"InstallLocation\": ");
    EXPECT_FALSE(s.entry->setString("DisplayVersion", "1"));
}

TEST(InstallHousekeeping, InstalledReadsLocationAndVersion)
{
    InstalledProgram s;
    touch(s.program / installation::mainProgramName);
    s.writeEntry(s.program.string(), "1.1.16");
    auto inst = installation::Installed(*s.entry);
    EXPECT_TRUE(inst.found);
    EXPECT_EQ(inst.location, s.program.string());
    EXPECT_EQ(inst.version, "1.1.16");
}

TEST(InstallHousekeeping, CleanPathTable)
{
    struct Case {
        const char* in;
        const char* want;
    };
    // The folders need not exist, so the cleaning works on the text alone: "/opt/./a/b/.." loses
    // "." and then "b/..", which leaves "/opt/a". The root keeps its slash, empty stays empty and
    // letter case is kept.
    const Case cases[] = {
        { "/opt/a/", "/opt/a" },
        { "/opt//a", "/opt/a" },
        { "/opt/./a/b/..", "/opt/a" },
        { "/", "/" },
        { "", "" },
        { "/Opt/A", "/Opt/A" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(installation::cleanPath(c.in), c.want) << c.in;
}

} // namespace
