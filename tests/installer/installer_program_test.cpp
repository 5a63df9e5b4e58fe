// The installer program as a user's shell starts it: flags, the silent
// install and its exit codes, with the test archive and with none.
#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/installer/InstallerTheme.h"
#include "cmd/installer/InstallerWindow.h"
#include "internal/installation/Package.h"
#include "internal/platform/ChildProcess.h"
#include "tests/installation/TestFolders.h"
#include "toolkit/UiContext.h"

namespace fs = std::filesystem;

namespace {

// The code stays -1 when the program could not be started or waited for, which matches none of the
// exit codes expected below.
struct Run {
    int code = -1;
    std::string out, err;
};

// Collects one stream of the child until it ends. A read error stops the loop like the end does,
// and what was read so far is returned.
std::string drain(platform::ChildProcess& c, bool stdoutStream)
{
    std::string s;
    std::array<std::uint8_t, 4096> buf;
    for (;;) {
        auto n = stdoutStream ? c.readStdout(buf) : c.readStderr(buf);
        if (!n || *n == 0)
            break;
        s.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    return s;
}

// The sanitizers' settings of this test go on to the child.
core::Environment childEnvironment(const TempHome& t)
{
    core::Environment env = t.env();
    const auto own = core::Environment::fromProcess();
    // Only variables that are set in this process are passed on. with() returns the changed
    // environment, so its result has to be assigned.
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" })
        if (auto v = own.find(name))
            env = env.with(name, *v);
    return env;
}

// Runs the program to its end in the test's own home and returns its output and exit code.
// Standard input is not piped, as no test here feeds the program any.
Run runInstaller(const char* program, const TempHome& t, std::vector<std::string> args)
{
    platform::SpawnOptions o;
    o.program = program;
    o.args = std::move(args);
    o.inherit = childEnvironment(t);
    o.pipeStdin = false;
    auto child = platform::defaultLauncher().spawn(o);
    EXPECT_TRUE(child) << child.error().message();
    if (!child)
        return {};
    Run r;
    // Output is small: read standard output to its end, then errors.
    r.out = drain(**child, true);
    // Reading one stream after the other works only while the errors fit into the pipe. A child
    // blocked on a full error pipe would never close its standard output, and the first drain
    // would not return.
    r.err = drain(**child, false);
    auto st = (*child)->wait();
    // A child ended by a signal is reported the way shells do it: SIGKILL, number 9, gives 137. A
    // crash therefore cannot pass for one of the expected codes 0, 1 and 2.
    r.code = st ? (st->signal ? 128 + st->signal : st->code) : -1;
    return r;
}

TEST(InstallerProgram, AnUnknownFlagListsTheFlagsAndEndsWithTwo)
{
    TempHome t;
    auto r = runInstaller(INSTALLER_TEST_APP, t, { "-quiet" });
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("flag provided but not defined: -quiet"), std::string::npos) << r.err;
    // Pins the layout of the help as well: two spaces before the flag, then a new line with four
    // spaces and a tab before its description.
    EXPECT_NE(r.err.find("  -silent\n    \t静默安装（不弹界面）\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(t.data())) << "nothing is installed";
}

TEST(InstallerProgram, SilentInstallIntoTheDefaultFolderEndsWithZero)
{
    TempHome t;
    auto r = runInstaller(INSTALLER_TEST_APP, t, { "-silent" });
    EXPECT_EQ(r.code, 0) << r.err;
    // Success prints nothing on either stream.
    EXPECT_EQ(r.out + r.err, "");
    const fs::path folder = t.data() / "沐澜声AI同传翻译";
    EXPECT_TRUE(fs::is_regular_file(folder / "沐澜声AI同传翻译"));
    EXPECT_TRUE(fs::is_regular_file(folder / "卸载沐澜声AI同传翻译"));
    EXPECT_TRUE(fs::is_regular_file(folder / "configs" / "language_fonts.json"));
    EXPECT_FALSE(fs::exists(folder / "simulTalk"));
    EXPECT_TRUE(fs::exists(t.home() / "Desktop" / "沐澜声AI同传翻译.desktop")) << "silent installs link the desktop";
    // parse() throws on malformed text, which fails the test, so the fields below are read from
    // valid JSON only.
    auto stored = nlohmann::json::parse(readText(platform::uninstallEntryPathIn(t.data())));
    EXPECT_EQ(stored["InstallLocation"], folder.string());
    EXPECT_EQ(stored["DisplayVersion"], "1.1.17");
    EXPECT_GT(stored["EstimatedSize"].get<int>(), 0);
}

TEST(InstallerProgram, SilentUpgradeGoesToTheRecordedFolderAsItIs)
{
    TempHome t;
    // Recorded, not named like the product: it is kept, not normalised.
    const fs::path folder = t.path / "Tools";
    writeText(folder / "沐澜声AI同传翻译", "old");
    auto entry = installation::userUninstallEntry(t.env());
    ASSERT_TRUE(installation::Register(*entry, folder.string(), "1.1.16", 1));
    auto r = runInstaller(INSTALLER_TEST_APP, t, { "-silent" });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(readText(folder / "沐澜声AI同传翻译"), "old");
    // Normalising would have added the product name to "Tools" and put the program one level
    // deeper.
    EXPECT_FALSE(fs::exists(folder / "沐澜声AI同传翻译" / "沐澜声AI同传翻译"));
    auto stored = nlohmann::json::parse(readText(platform::uninstallEntryPathIn(t.data())));
    EXPECT_EQ(stored["DisplayVersion"], "1.1.17");
}

TEST(InstallerProgram, SilentFailuresArePrintedAndEndWithOne)
{
    // The program's default folder is busy: a stub runs from it.
    TempHome t;
    const fs::path folder = t.data() / "沐澜声AI同传翻译";
    fs::create_directories(folder);
    // The copied sleep keeps the default folder's program busy for up to 1000 seconds. It is
    // killed right after the installer has run, before the results are checked.
    fs::copy_file("/bin/sleep", folder / "沐澜声AI同传翻译");
    auto pid = platform::spawnDetached({ (folder / "沐澜声AI同传翻译").string(), "1000" }, folder, core::Environment {});
    ASSERT_TRUE(pid);
    auto busy = runInstaller(INSTALLER_TEST_APP, t, { "-silent" });
    ::kill(*pid, SIGKILL);
    int status = 0;
    ::waitpid(*pid, &status, 0);
    EXPECT_EQ(busy.code, 1);
    EXPECT_EQ(busy.err, "沐澜声AI同传翻译正在运行，请先关闭软件再安装\n");
    // The refusal comes before anything is unpacked, so not even a folder of the archive appears.
    EXPECT_FALSE(fs::exists(folder / "configs"));

    // A build without an archive.
    TempHome bare;
    // Uses a home of its own, so the busy folder above cannot be the reason for this failure.
    auto empty = runInstaller(INSTALLER_PROGRAM, bare, { "-silent" });
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.err, "安装包不完整，请重新下载\n");
}

// An installation of the test archive, then an installer whose archive
// holds the same files anew and then one entry it refuses: it says why on
// one line and ends with 1, and the installation, its links, icons and
// entry are byte for byte as they were.
TEST(InstallerProgram, AnInstallerThatRefusesItsArchiveLeavesTheOldInstallationAsItWas)
{
    struct Case {
        const char* kind;
        std::string error; // its beginning
    };
    // Where the text ends in a line break it is the whole message, as only one line is allowed
    // below. The "crc" case leaves its end open because a cause follows. The 4096-byte path is cut
    // to its first 64 characters, an ellipsis and the total length.
    const std::vector<Case> cases = {
        { "link", "安装包里有不支持的文件类型：assets/link\n" },
        { "fifo", "安装包里有不支持的文件类型：assets/fifo\n" },
        { "crc", "写入 assets/damaged.bin 失败：" },
        { "encrypted", "安装包里有加密的文件：assets/secret.bin\n" },
        { "longname", "安装包里有太长的路径：" + std::string(64, 'n') + "…（共 4096 字节）\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new home for each case, so that what one installer leaves cannot affect the next.
        TempHome t;
        auto first = runInstaller(INSTALLER_TEST_APP, t, { "-silent" });
        ASSERT_EQ(first.code, 0) << first.err;
        const fs::path folder = t.data() / "沐澜声AI同传翻译";
        // A file that came from no archive: undoing the refused install must leave it alone too.
        writeText(folder / "logs" / "today.log", "the diagnostics log");
        // Taken over the whole temporary folder and after the log is written, so the comparison
        // covers everything the user has, not just the installation.
        const auto before = treeOf(t.path);

        const std::string program = std::string(HOSTILE_INSTALLERS_DIR) + "/installer_hostile_" + c.kind;
        auto r = runInstaller(program.c_str(), t, { "-silent" });
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Bounds the message for the long name, which would exceed 4096 bytes if the path were
        // printed in full.
        EXPECT_LT(r.err.size(), 300u) << r.err;
        EXPECT_EQ(treeOf(t.path), before);
    }
}

TEST(InstallerWindowTexts, TheSizeLineRoundsToWholeMebibytes)
{
    // One and a half MiB are 1,572,864 bytes: one byte less rounds down to 1 and one byte more
    // rounds up to 2. The first case is 162,723,599 / 1,048,576, about 155.19, so 155.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        { 162'723'599, "需要约 155 MB 磁盘空间。" },
        { 0, "需要约 0 MB 磁盘空间。" },
        { 1'572'863, "需要约 1 MB 磁盘空间。" },
        { 1'572'865, "需要约 2 MB 磁盘空间。" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(installer::sizeLine(bytes), text) << bytes;
}

TEST(InstallerTheme, ColoursSizesAndTheArchiveFont)
{
    // Declared first, so the context outlives the font and the themes made below.
    toolkit::OwnUiContext ui;
    auto font = toolkit::makeResource("NotoSansCJKsc-Regular.ttf", "font bytes");
    installer::InstallerTheme theme(font);
    toolkit::DefaultTheme base(toolkit::Variant::Dark);
    // The theme has one look: asked for the light variant, it still answers with the dark colours,
    // including the foreground it takes over from the default theme.
    for (auto variant : { toolkit::Variant::Dark, toolkit::Variant::Light }) {
        EXPECT_EQ(theme.color(toolkit::colors::Background, variant), (toolkit::Color { 0x11, 0x13, 0x1C, 0xFF }));
        EXPECT_EQ(theme.color(toolkit::colors::Button, variant), (toolkit::Color { 0x2A, 0x2F, 0x3A, 0xFF }));
        EXPECT_EQ(theme.color(toolkit::colors::InputBackground, variant), (toolkit::Color { 0x2A, 0x2F, 0x3A, 0xFF }));
        EXPECT_EQ(theme.color(toolkit::colors::Primary, variant), (toolkit::Color { 0x42, 0x87, 0xF5, 0xFF }));
        EXPECT_EQ(theme.color(toolkit::colors::Foreground, variant), base.color(toolkit::colors::Foreground, toolkit::Variant::Dark));
    }
    EXPECT_EQ(theme.size(toolkit::sizes::InputRadius), 8);
    EXPECT_EQ(theme.size(toolkit::sizes::Padding), base.size(toolkit::sizes::Padding));

    // Bold and italic text use the archive's one font as well, while monospace and symbol text
    // must get a different one.
    toolkit::TextStyle bold;
    bold.bold = true;
    bold.italic = true;
    toolkit::TextStyle mono;
    mono.monospace = true;
    toolkit::TextStyle symbol;
    symbol.symbol = true;
    EXPECT_EQ(theme.font({}), font);
    EXPECT_EQ(theme.font(bold), font);
    EXPECT_NE(theme.font(mono), font);
    EXPECT_NE(theme.font(symbol), font);
    // An archive may yield no font; the theme then falls back to the default theme's.
    installer::InstallerTheme without(nullptr);
    EXPECT_EQ(without.font({}), base.font({}));
}

} // namespace
