// The installer as a user meets it: started with a temporary HOME on the
// desktop, "安装" tapped through the control channel, the installed files,
// links (with the product's icon from the user's icon theme) and uninstall
// entry checked, the menu entry started as a desktop would, and the
// finishing button opening the installed program; then the real program in
// an installed copy, finding what the archive put beside it.
#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/platform/ChildProcess.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/cmd/XWindows.h"

namespace fs = std::filesystem;
using cmdtest::Json;
using cmdtest::hasText;

namespace {

constexpr const char* kInstallerTitle = "沐澜声AI同传翻译 安装程序";
const std::string product = "沐澜声AI同传翻译";
const std::string doneText = "安装完成。以后可以从桌面或应用程序菜单的「沐澜声AI同传翻译」打开软件。";

std::string slurp(const fs::path& p)
{
    auto t = core::readFile(p);
    return t ? *t : std::string();
}

// A desktop entry's keys, values with the file's escapes undone.
std::map<std::string, std::string> desktopEntry(const fs::path& file)
{
    std::map<std::string, std::string> out;
    std::istringstream in(slurp(file));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value;
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        out[line.substr(0, eq)] = value;
    }
    return out;
}

// The one quoted argument of an Exec value, as a desktop reads it.
std::string execProgram(const std::string& exec)
{
    std::string arg;
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        if (exec[i] == '\\' || exec[i] == '%')
            ++i;
        arg += exec[i];
    }
    return arg;
}

// The stub's note of where and how it was started, once written (the
// minute is a hang guard only).
std::string waitForNote(const fs::path& note)
{
    for (int i = 0; i < 1200 && !fs::exists(note); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return slurp(note);
}

// What desktop-file-validate says against the entry (nothing: valid).
std::string validateDesktopEntry(const fs::path& file)
{
    const std::string cmd = "desktop-file-validate '" + file.string() + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return "desktop-file-validate did not start";
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    const int status = ::pclose(p);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "desktop-file-validate is missing (scripts/setup installs desktop-file-utils)";
    return status == 0 ? out : out + "(failed)";
}

class InstallerE2E : public cmdtest::ProgramFixture { };

TEST_F(InstallerE2E, InstallThroughTheWindowThenStartFromTheMenuAndTheFinishButton)
{
    const fs::path finishNote = home.path / "started-by-installer";
    auto child = start({ .program = INSTALLER_TEST_APP, .env = { { "INSTALL_STUB_RECORD", finishNote.string() } } });
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitShown(*child, kInstallerTitle)) << child->log();
    const Json texts { { "cmd", "texts" }, { "window", kInstallerTitle } };
    auto shown = child->request(texts);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(hasText(*shown, "安装位置")) << shown->dump();

    ASSERT_TRUE(tap(*child, "安装", kInstallerTitle));
    auto done = child->requestUntil(texts, [](const Json& j) { return hasText(j, doneText) || hasText(j, "没有装好"); });
    ASSERT_TRUE(done) << child->log();
    ASSERT_TRUE(hasText(*done, doneText)) << done->dump();

    const fs::path data = home.path / ".local" / "share";
    const fs::path folder = data / product;
    EXPECT_TRUE(fs::is_regular_file(folder / product));
    EXPECT_TRUE(fs::is_regular_file(folder / "卸载沐澜声AI同传翻译"));
    EXPECT_TRUE(fs::is_regular_file(folder / "configs" / "language_fonts.json"));
    EXPECT_FALSE(fs::exists(folder / "simulTalk"));
    EXPECT_TRUE(fs::exists(home.path / "Desktop" / (product + ".desktop")));
    const fs::path menu = data / "applications" / product;
    EXPECT_TRUE(fs::exists(menu / "卸载沐澜声AI同传翻译.desktop"));
    auto entry = Json::parse(slurp(data / "com.simultalk" / "uninstall.json"), nullptr, false);
    EXPECT_EQ(entry.value("InstallLocation", ""), folder.string()) << entry.dump();
    EXPECT_EQ(entry.value("DisplayVersion", ""), "1.1.17");

    // Every link shows the product's icon from the user's icon theme, and
    // passes the desktop's own check.
    const fs::path theme = data / "icons" / "hicolor";
    EXPECT_TRUE(fs::is_regular_file(theme / "48x48" / "apps" / "com.simultalk.png"));
    EXPECT_TRUE(fs::is_regular_file(theme / "scalable" / "apps" / "com.simultalk.svg"));
    for (const fs::path& entryFile :
        { menu / (product + ".desktop"), menu / "卸载沐澜声AI同传翻译.desktop", home.path / "Desktop" / (product + ".desktop") }) {
        EXPECT_EQ(desktopEntry(entryFile)["Icon"], "com.simultalk") << entryFile;
        EXPECT_EQ(validateDesktopEntry(entryFile), "") << entryFile;
    }

    // The menu entry, started as a desktop starts it: Exec in Path.
    auto link = desktopEntry(menu / (product + ".desktop"));
    const fs::path menuNote = home.path / "started-from-menu";
    platform::SpawnOptions o;
    o.program = execProgram(link["Exec"]);
    o.workingDir = link["Path"];
    o.inherit = core::Environment { { "HOME", home.path.string() }, { "INSTALL_STUB_RECORD", menuNote.string() } };
    auto fromMenu = platform::defaultLauncher().spawn(o);
    ASSERT_TRUE(fromMenu) << fromMenu.error().message();
    auto status = (*fromMenu)->wait();
    ASSERT_TRUE(status && status->success());
    EXPECT_EQ(slurp(menuNote), folder.string() + "\n" + (folder / product).string() + "\n");

    // The finishing button starts the program on its own and ends the installer.
    ASSERT_TRUE(tap(*child, "完成并打开软件", kInstallerTitle));
    expectCleanExit(*child);
    EXPECT_EQ(waitForNote(finishNote), folder.string() + "\n" + (folder / product).string() + "\n");
}

// Every path below `root` with its mode and, for a file, its content.
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto st = it->symlink_status(ec);
        std::string what = std::to_string(static_cast<int>(st.permissions())) + " " + std::to_string(static_cast<int>(st.type()));
        if (st.type() == fs::file_type::regular)
            what += " " + slurp(it->path());
        out[fs::relative(it->path(), root).string()] = what;
    }
    return out;
}

// An update of an installation through the window whose archive ends in an
// entry the installer refuses (a link): the window says why, and the
// installation is as it was, every byte.
TEST_F(InstallerE2E, ARefusedArchiveLeavesTheInstallationAsItWas)
{
    auto first = cmdtest::ChildProgram::start(
        { .program = INSTALLER_TEST_APP, .args = { "-silent" }, .home = home.path, .display = display, .channel = false });
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_EQ((*first)->waitExit(), 0) << (*first)->log();
    const fs::path data = home.path / ".local" / "share";
    const auto before = treeOf(data);
    ASSERT_TRUE(before.contains(product + "/" + product));

    auto child = start({ .program = HOSTILE_INSTALLER_APP });
    ASSERT_TRUE(child);
    ASSERT_TRUE(waitShown(*child, kInstallerTitle)) << child->log();
    ASSERT_TRUE(tap(*child, "安装", kInstallerTitle));
    const Json texts { { "cmd", "texts" }, { "window", kInstallerTitle } };
    auto refused = child->requestUntil(texts, [](const Json& j) { return hasText(j, doneText) || hasText(j, "没有装好"); });
    ASSERT_TRUE(refused) << child->log();
    EXPECT_TRUE(hasText(*refused, "安装包里有不支持的文件类型：assets/link")) << refused->dump();
    EXPECT_EQ(treeOf(data), before);
}

// A copy installed by the installer, without any source checkout near it:
// the real program in place of the archive's stub, started from its menu
// entry's folder, shows the product's icon on its window and the support
// picture behind "联系客服".
TEST_F(InstallerE2E, TheInstalledProgramFindsItsIconAndTheSupportPicture)
{
    auto installer = cmdtest::ChildProgram::start(
        { .program = INSTALLER_TEST_APP, .args = { "-silent" }, .home = home.path, .display = display, .channel = false });
    ASSERT_TRUE(installer) << installer.error().message();
    ASSERT_EQ((*installer)->waitExit(), 0) << (*installer)->log();
    const fs::path folder = home.path / ".local" / "share" / product;
    ASSERT_TRUE(fs::is_regular_file(folder / "assets" / "app_icon" / "wechat_qr_placeholder.png"));
    fs::remove(folder / product);
    auto placed = placeProgram(folder / product);
    ASSERT_TRUE(placed) << placed.error().message();

    disableEngines();
    auto child = start({ .program = folder / product, .workingDir = folder });
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    auto x = cmdtest::XDisplay::open(display);
    ASSERT_TRUE(x) << x.error().message();
    auto xid = x->findWindowByTitle(cmdtest::consoleTitle);
    ASSERT_TRUE(xid);
    EXPECT_EQ(x->iconSize(*xid), (std::pair { 64, 64 }));

    ASSERT_TRUE(tap(*child, "用户中心"));
    ASSERT_TRUE(tap(*child, "联系客服"));
    auto shown = child->requestUntil({ { "cmd", "texts" }, { "window", cmdtest::consoleTitle } },
        [](const Json& j) { return hasText(j, "微信扫码联系客服") || hasText(j, "客服二维码图片缺失，请联系开发者补充"); });
    ASSERT_TRUE(shown) << child->log();
    EXPECT_TRUE(hasText(*shown, "微信扫码联系客服")) << shown->dump();
    ASSERT_TRUE(tap(*child, "关闭"));
    quit(*child);
}

} // namespace
