#include <gtest/gtest.h>

#include <sys/stat.h>

#include "internal/core/Files.h"
#include "internal/core/Log.h"
#include "internal/core/Sinks.h"
#include "internal/core/Task.h"

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("core_files_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(FilesTest, AtomicWriteCreatesFolderAndReplacesWhole)
{
    fs::path p = m_dir / "sub" / "settings.json";
    ASSERT_TRUE(core::writeFileAtomic(p, "first"));
    ASSERT_TRUE(core::writeFileAtomic(p, "second"));
    EXPECT_EQ(core::readFile(p).value(), "second");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((m_dir / "sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left behind.
    int files = 0;
    for (auto& e : fs::directory_iterator(m_dir / "sub"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(FilesTest, MissingFileIsErrNotExist)
{
    auto r = core::readFile(m_dir / "nope");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(core::ErrNotExist));
}

TEST(Folders, ProgramAndHome)
{
    EXPECT_TRUE(core::programDir().has_value());
    // Without HOME the password database still names a folder.
    EXPECT_TRUE(core::homeDir(core::Environment {}).has_value());
}

TEST(GoNamed, FailureIsLoggedAndHookedWithName)
{
    std::string logged;
    std::string hookName, hookFailure;
    {
        auto sinks = std::make_shared<core::Sinks>();
        core::Sinks::Scope scope(sinks);
        sinks->setLogSink([&](std::string_view l) { logged += l; });
        sinks->setTaskFailureHook([&](const std::string& n, const std::string& f, const std::string&) {
            hookName = n;
            hookFailure = f;
        });
        auto t = core::goNamed("audio_chunk_feed", [] { throw std::runtime_error("device gone"); });
        t.join();
    }
    EXPECT_NE(logged.find("name=\"audio_chunk_feed\" recovered=device gone"), std::string::npos) << logged;
    EXPECT_EQ(hookName, "audio_chunk_feed");
    EXPECT_EQ(hookFailure, "device gone");
}
