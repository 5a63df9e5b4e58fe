// The application's font files: one open and one mapping per file however
// many paths and parts of the program ask for it, and a file changed on disk
// is opened anew while holders of the old bytes keep them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "internal/core/Files.h"
#include "toolkit/text/FontFiles.h"

namespace fs = std::filesystem;

namespace {

class FontFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("toolkit_font_files_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = m_dir / name;
        EXPECT_TRUE(core::writeFileAtomic(p, bytes));
        return p;
    }
    fs::path m_dir;
};

std::string pattern(std::size_t n, int seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + std::size_t(seed)) % 253);
    return s;
}

TEST_F(FontFilesTest, OneOpenPerFileWhateverThePath)
{
    // A small file (read) and a large one (mapped) alike.
    for (std::size_t size : { std::size_t(700), std::size_t(300 * 1024) }) {
        SCOPED_TRACE(size);
        toolkit::FontFiles files;
        const std::string bytes = pattern(size, 1);
        const fs::path file = write("Face.ttf", bytes);
        fs::create_directories(m_dir / "assets");
        fs::remove(m_dir / "assets" / "Link.ttf");
        fs::create_symlink(file, m_dir / "assets" / "Link.ttf");

        auto a = files.open(file);
        auto b = files.open(m_dir / "assets" / "Link.ttf");
        auto c = files.open(m_dir / "assets" / ".." / "Face.ttf");
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ((*a)->data(), bytes);
        EXPECT_EQ(a->get(), b->get());
        EXPECT_EQ(a->get(), c->get());
        EXPECT_EQ(files.openedCount(), 1u);

        auto other = files.open(write("Other.ttf", pattern(size, 2)));
        ASSERT_TRUE(other);
        EXPECT_NE((*other)->data(), bytes);
        EXPECT_EQ(files.openedCount(), 2u);
    }
}

TEST_F(FontFilesTest, ReplacedFileIsOpenedAnewAndOldHoldersKeepTheirBytes)
{
    toolkit::FontFiles files;
    const std::string before = pattern(64 * 1024, 3), after = pattern(64 * 1024, 4);
    const fs::path p = write("Face.ttf", before);
    auto old = files.open(p);
    ASSERT_TRUE(old);
    write("Face.ttf", after); // a new file renamed over the old one
    auto now = files.open(p);
    ASSERT_TRUE(now);
    EXPECT_EQ((*now)->data(), after);
    EXPECT_EQ((*old)->data(), before);
    EXPECT_EQ(files.openedCount(), 2u);

    // Once nobody holds a file it is opened again when asked for.
    old->reset();
    now->reset();
    ASSERT_TRUE(files.open(p));
    EXPECT_EQ(files.openedCount(), 3u);
}

TEST_F(FontFilesTest, MissingFileAndFolderFail)
{
    toolkit::FontFiles files;
    auto missing = files.open(m_dir / "nope.ttf");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(core::ErrNotExist));
    EXPECT_FALSE(files.open(m_dir));
    EXPECT_EQ(files.openedCount(), 0u);
}

} // namespace
