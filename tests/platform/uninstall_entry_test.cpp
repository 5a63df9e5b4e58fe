// The uninstall entry is a file of the user's like any other: kept as a
// link, it stays one through every refresh, the installer's whole write and
// the removal; a refresh goes onto what it holds at the write; one that
// does not read is never written over unseen.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/platform/UninstallEntry.h"

namespace {

namespace fs = std::filesystem;

class UninstallEntryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("uninstall_entry_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "data/com.simultalk");
        fs::create_directories(m_dir / "dotfiles");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(UninstallEntryFile, AnEntryKeptAsALinkStaysALink)
{
    const fs::path entry = m_dir / "data/com.simultalk/uninstall.json";
    const fs::path own = m_dir / "dotfiles/uninstall.json";
    fs::create_symlink("../../dotfiles/uninstall.json", entry);
    auto e = platform::fileUninstallEntry(entry);
    ASSERT_TRUE(e->write({ { "InstallLocation", std::string("/opt/x") }, { "DisplayVersion", std::string("1.0") } }));
    EXPECT_TRUE(fs::is_symlink(entry));
    EXPECT_TRUE(fs::is_regular_file(own));
    // A value the user added by hand meanwhile stays under the refresh.
    ASSERT_TRUE(core::writeFileAtomic(own, R"({"InstallLocation": "/opt/x", "DisplayVersion": "1.0", "Comments": "mine"})"));
    ASSERT_TRUE(e->setString("DisplayVersion", "1.1"));
    EXPECT_TRUE(fs::is_symlink(entry));
    auto values = e->values();
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at("DisplayVersion"), "1.1");
    EXPECT_EQ(values->at("Comments"), "mine");
    ASSERT_TRUE(e->remove());
    EXPECT_TRUE(fs::is_symlink(entry)) << "the link stays, leading to nothing";
    EXPECT_FALSE(fs::exists(own));
}

TEST_F(UninstallEntryFile, AnEntryThatDoesNotReadIsNeverWrittenOverUnseen)
{
    const fs::path entry = m_dir / "data/com.simultalk/uninstall.json";
    ASSERT_TRUE(core::writeFileAtomic(entry, R"({"InstallLocation": )"));
    auto e = platform::fileUninstallEntry(entry);
    EXPECT_FALSE(e->setString("DisplayVersion", "2.0"));
    EXPECT_EQ(core::readFile(entry).value_or(""), R"({"InstallLocation": )") << "left as it is";
    // The installer's whole entry: the old one kept beside.
    ASSERT_TRUE(e->write({ { "InstallLocation", std::string("/opt/y") } }));
    EXPECT_EQ(core::readFile(entry.string() + ".bad").value_or(""), R"({"InstallLocation": )");
    EXPECT_EQ(e->values()->at("InstallLocation"), "/opt/y");
}

} // namespace
