/*
 * Checks the process list against what the system says about the test's own process, and the
 * lookup of a program's display name against desktop entries written to a temporary data folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/platform/Processes.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(LinuxProcesses, SnapshotHoldsThisProcessWithItsParentAndExecutable)
{
    auto procs = newLinuxProcesses(core::Environment::fromProcess());
    auto list = procs->snapshot();
    ASSERT_TRUE(list);
    const int self = procs->selfPid();
    EXPECT_EQ(self, ::getpid());
    auto it = std::find_if(list->begin(), list->end(), [&](const ProcessEntry& p) { return p.pid == self; });
    ASSERT_NE(it, list->end());
    EXPECT_EQ(it->parent, ::getppid());
    // The entry holds just the file name, while imagePath() gives the whole path.
    EXPECT_EQ(it->exe, fs::path(procs->imagePath(self)).filename().string());
    EXPECT_EQ(it->exe, "platform_unit_tests");
    EXPECT_TRUE(procs->alive(self));
    EXPECT_FALSE(procs->alive(0));
    // 1 << 30 is 1073741824, above the highest pid Linux hands out (4194304 at most).
    EXPECT_FALSE(procs->alive(1 << 30));
}

TEST(LinuxProcesses, DesktopEntryNamesTheExecutable)
{
    fs::path dir = fs::temp_directory_path() / ("st-desktop-" + std::to_string(::getpid()));
    fs::create_directories(dir / "applications" / "sub");
    // The program is the third word of Exec, behind env and a variable, and the name must come
    // from the main group: the action's later Name=Wrong must not replace it.
    std::ofstream(dir / "applications" / "player.desktop") << "[Desktop Entry]\nType=Application\nName=Media Player\n"
                                                            << "Exec=env LANG=C /opt/player/bin/mplayer-bin --x %U\n"
                                                            << "[Desktop Action new]\nName=Wrong\nExec=other\n";
    // Lies in a subfolder and is found by its window class: "chatclient" matches ChatClient
    // whatever the case.
    std::ofstream(dir / "applications" / "sub" / "chat.desktop") << "[Desktop Entry]\nName=Chat\nExec=\"chat app\"\nStartupWMClass=ChatClient\n";
    // Hidden=true makes an entry count as deleted, so its name is not returned although Exec
    // matches.
    std::ofstream(dir / "applications" / "gone.desktop") << "[Desktop Entry]\nName=Gone\nExec=gone\nHidden=true\n";
    // The data folder is set here so that the lookup reads the entries written above.
    auto procs = newLinuxProcesses(core::Environment { { "XDG_DATA_HOME", dir.string() }, { "PATH", "/usr/bin:/bin" } });
    EXPECT_EQ(procs->desktopName("/opt/player/bin/mplayer-bin", "mplayer-bin"), "Media Player");
    EXPECT_EQ(procs->desktopName("", "chatclient"), "Chat");
    EXPECT_EQ(procs->desktopName("", "gone"), "");
    // A program that no entry matches gives an empty name.
    EXPECT_EQ(procs->desktopName("", "no-such-program-here"), "");
    fs::remove_all(dir);
}

} // namespace
} // namespace platform
