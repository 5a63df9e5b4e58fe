#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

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

// Whole contents whatever the kind of file: regular files of sizes around the
// sized read's edges (empty, binary with NULs, larger than the fallback
// buffer), and files whose size stat does not tell (/proc, a pipe).
TEST_F(FilesTest, ReadsWholeContentsOfEveryKindOfFile)
{
    fs::create_directories(m_dir);
    std::string big(3 * 65536 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    for (const std::string& content : { std::string(), std::string("a\0b", 3), big }) {
        const fs::path p = m_dir / "f.bin";
        ASSERT_TRUE(core::writeFileAtomic(p, content));
        auto r = core::readFile(p);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(*r, content) << content.size();
    }

    auto status = core::readFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
    EXPECT_EQ(status->back(), '\n');

    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::jthread writer([&] {
        FILE* f = std::fopen(fifo.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(big.data(), 1, big.size(), f);
        std::fclose(f);
    });
    auto piped = core::readFile(fifo);
    writer.join();
    ASSERT_TRUE(piped);
    EXPECT_EQ(*piped, big);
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
