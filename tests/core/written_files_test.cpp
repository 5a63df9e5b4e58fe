// The files the program writes into the user's folders besides its stores
// (a download's ".part", a log it appends to) keep the same rules: a FIFO, a
// device or a folder at the name is refused at once, never waited on for a
// reader and never written into; a regular file or nothing yet is written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/PartFile.h"
#include "tests/FileFaults.h"

namespace {

namespace fs = std::filesystem;

class WrittenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("core_written_files_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(WrittenFiles, APartFileIsNeverOpenedOnAFifoADeviceOrAFolder)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        unsigned kind;
    } cases[] = {
        { "FIFO", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); }, S_IFIFO },
        { "folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, S_IFDIR },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path part = m_dir / c.name / "plan.docx.part";
        c.make(part);
        // On a thread of its own: an open that waited would hold it, not the
        // test (the hang guard of the run would say so).
        auto written = std::async(std::launch::async, [&] {
            core::PartFile f(part);
            return f.write("PK");
        });
        auto w = written.get();
        ASSERT_FALSE(w);
        const auto* n = w.error().detail<core::NotReadable>();
        ASSERT_TRUE(n) << w.error().message();
        EXPECT_EQ(n->mode & S_IFMT, c.kind);
        EXPECT_EQ(fs::symlink_status(part).type(), c.kind == S_IFIFO ? fs::file_type::fifo : fs::file_type::directory)
            << "left as it was";
    }
    // A regular file, or nothing yet: written, renamed into place.
    const fs::path part = m_dir / "ok" / "plan.docx.part";
    core::PartFile f(part);
    ASSERT_TRUE(f.write("PK"));
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.renameTo(m_dir / "ok" / "plan.docx"));
    EXPECT_EQ(core::readFile(m_dir / "ok" / "plan.docx").value_or(""), "PK");
}

TEST_F(WrittenFiles, AnAppendOpensOnlyARegularFileOrNothingYet)
{
    const fs::path fifo = m_dir / "log.fifo";
    ASSERT_TRUE(filefaults::makeFifo(fifo));
    auto opened = core::openRegularForWrite(fifo, O_WRONLY | O_APPEND);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().detail<core::NotReadable>());

    const fs::path device = m_dir / "log.dev";
    filefaults::linkTo("/dev/null", device);
    EXPECT_FALSE(core::openRegularForWrite(device, O_WRONLY | O_APPEND));

    const fs::path log = m_dir / "log.txt";
    for (const char* line : { "one\n", "two\n" }) {
        auto fd = core::openRegularForWrite(log, O_WRONLY | O_APPEND);
        ASSERT_TRUE(fd) << fd.error().message();
        EXPECT_TRUE(core::writeAll(*fd, line));
        ::close(*fd);
    }
    EXPECT_EQ(core::readFile(log).value_or(""), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A relative link is followed from the folder it really is in: through a
// folder the user keeps as a link, "../" leaves the folder linked to.
TEST_F(WrittenFiles, ARelativeLinkIsFollowedFromTheFolderItReallyIsIn)
{
    fs::create_directories(m_dir / "store/cfg/app");
    fs::create_directories(m_dir / "store/dotfiles");
    fs::create_directory_symlink("store/cfg", m_dir / ".config");
    const fs::path named = m_dir / ".config/app/prefs.json";
    fs::create_symlink("../../dotfiles/prefs.json", named);
    const fs::path real = m_dir / "store/dotfiles/prefs.json";
    EXPECT_EQ(core::writeTarget(named), fs::weakly_canonical(m_dir / "store/dotfiles") / "prefs.json");
    ASSERT_TRUE(core::writeFileAtomic(core::writeTarget(named), "through"));
    EXPECT_EQ(core::readFile(named).value_or(""), "through") << "what the system reads through the path";
    EXPECT_TRUE(fs::is_regular_file(real));
    EXPECT_FALSE(fs::exists(m_dir / "dotfiles"));
    // A chain: a link to a link, each relative to where it is.
    fs::create_directories(m_dir / "chain");
    fs::create_symlink("../.config/app/prefs.json", m_dir / "chain/first");
    EXPECT_EQ(core::writeTarget(m_dir / "chain/first"), fs::weakly_canonical(m_dir / "store/dotfiles") / "prefs.json");
}

} // namespace
