// The file managers' ".hidden" list is the user's file like any other: kept
// as a link (a relative one too), it stays that link and the name is added
// where it leads, beside every line it held; a FIFO or a list that does not
// read is refused at once and nothing is written in its place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/platform/HiddenFiles.h"

namespace {

namespace fs = std::filesystem;

class HiddenList : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("hidden_list_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "program");
        fs::create_directories(m_dir / "dotfiles");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(HiddenList, AListKeptAsALinkStaysALink)
{
    const fs::path list = m_dir / "program/.hidden";
    const fs::path own = m_dir / "dotfiles/hidden";
    ASSERT_TRUE(core::writeFileAtomic(own, "notes.txt\n", fs::perms(0644)));
    fs::create_symlink("../dotfiles/hidden", list);
    EXPECT_EQ(platform::listHidden(m_dir / "program/simulTalk"), true);
    EXPECT_TRUE(fs::is_symlink(list));
    EXPECT_EQ(core::readFile(own).value_or(""), "notes.txt\nsimulTalk\n");
    EXPECT_TRUE(platform::isListedHidden(m_dir / "program/simulTalk"));
}

TEST_F(HiddenList, AFifoOrAFolderInItsPlaceIsRefusedAndLeftAsItIs)
{
    const fs::path list = m_dir / "program/.hidden";
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    } cases[] = {
        { "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); } },
        { "a folder", [](const fs::path& p) { fs::create_directory(p); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(list);
        ASSERT_NO_FATAL_FAILURE(c.make(list));
        const auto type = fs::symlink_status(list).type();
        EXPECT_FALSE(platform::listHidden(m_dir / "program/simulTalk"));
        EXPECT_FALSE(platform::isListedHidden(m_dir / "program/simulTalk"));
        EXPECT_EQ(fs::symlink_status(list).type(), type) << "nothing written in its place";
    }
}

} // namespace
