#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Context.h"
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

// Something else standing where a folder must be is an error, never a
// folder made: a file, a link to nothing, a file on the way.
TEST_F(FilesTest, MakeDirsRefusesWhatIsNoFolder)
{
    fs::create_directories(m_dir);
    std::FILE* f = std::fopen((m_dir / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling");
    for (const fs::path& p : { m_dir / "file", m_dir / "file" / "below", m_dir / "dangling" }) {
        auto r = core::makeDirs(p, fs::perms(0755));
        ASSERT_FALSE(r) << p;
        EXPECT_NE(r.error().message().find("Not a directory"), std::string::npos) << r.error().message();
    }
    EXPECT_TRUE(fs::is_regular_file(m_dir / "file"));
    ASSERT_TRUE(core::makeDirs(m_dir / "a" / "b", fs::perms(0755)));
    EXPECT_TRUE(core::makeDirs(m_dir / "a" / "b", fs::perms(0755))) << "an existing folder is fine";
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

// A user's small file: whole at every size up to the cap (the sized read's
// edges), refused above it, and refused unless it is a regular file or a
// link to one, before any read could stall on a pipe or flood memory.
TEST_F(FilesTest, RegularFileReadIsWholeCappedAndRefusesOtherKinds)
{
    fs::create_directories(m_dir);
    constexpr std::size_t cap = 10000;
    std::string full(cap, '\0');
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = char(i * 7 % 253);
    const fs::path p = m_dir / "user.json";
    for (std::size_t size : { std::size_t(0), std::size_t(1), std::size_t(4097), cap - 1, cap, cap + 1 }) {
        const std::string content = size <= cap ? full.substr(0, size) : full + "x";
        ASSERT_TRUE(core::writeFileAtomic(p, content));
        auto r = core::readRegularFile(p, cap);
        if (size <= cap) {
            ASSERT_TRUE(r) << size << ": " << r.error().message();
            EXPECT_EQ(*r, content) << size;
        } else {
            ASSERT_FALSE(r) << size;
            EXPECT_NE(r.error().message().find("larger than"), std::string::npos);
        }
    }

    // /proc files say size 0: read whole under a cap, refused over it.
    auto status = core::readRegularFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
    EXPECT_FALSE(core::readRegularFile("/proc/self/status", 16));

    // A settings file kept as a link into a folder of the user's own (a
    // dotfiles repository) is read through the link.
    const fs::path link = m_dir / "link";
    ASSERT_TRUE(core::writeFileAtomic(p, full));
    fs::create_symlink(p, link);
    auto linked = core::readRegularFile(link, cap);
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(*linked, full);

    // Refused at once, whatever waits behind: a FIFO nobody writes to, an
    // endless device by link, a folder, a gibibyte of holes.
    const fs::path fifo = m_dir / "fifo", zero = m_dir / "zero", sparse = m_dir / "sparse";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    {
        std::FILE* f = std::fopen(sparse.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), off_t(1) << 30), 0);
        std::fclose(f);
    }
    const struct {
        fs::path file;
        const char* says;
    } refused[] = {
        { fifo, "not a regular file (a FIFO)" },
        { zero, "not a regular file (a character device)" },
        { m_dir, "not a regular file (a folder)" },
        { sparse, "larger than 10000 bytes" },
    };
    for (const auto& r : refused) {
        auto got = core::readRegularFile(r.file, cap);
        ASSERT_FALSE(got) << r.file;
        EXPECT_NE(got.error().message().find(r.says), std::string::npos) << got.error().message();
        EXPECT_FALSE(got.error().is(core::ErrNotExist));
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(core::readRegularFile(m_dir / "nope", cap).error().is(core::ErrNotExist));
    fs::create_symlink(m_dir / "nowhere", m_dir / "dangling");
    EXPECT_TRUE(core::readRegularFile(m_dir / "dangling", cap).error().is(core::ErrNotExist))
        << "a link to nothing is no file";
}

// A file set aside keeps its earlier copies: ".bad", then ".bad.2", ...;
// a link is moved as a link.
// A large file is read whole unless the reader is stopped, which ends the
// read as cancelled.
TEST_F(FilesTest, ARegularFileReadEndsWhenStopped)
{
    fs::create_directories(m_dir);
    const fs::path p = m_dir / "large.svg";
    {
        std::FILE* f = std::fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), 40 << 20), 0);
        std::fclose(f);
    }
    std::stop_source stop;
    auto whole = core::readRegularFile(p, std::size_t(64) << 20, true, nullptr, stop.get_token());
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->size(), std::size_t(40) << 20);
    stop.request_stop();
    auto stopped = core::readRegularFile(p, std::size_t(64) << 20, true, nullptr, stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), core::ErrCanceled);
}

TEST_F(FilesTest, SetAsideNeverReplacesAnEarlierCopy)
{
    fs::create_directories(m_dir);
    const fs::path p = m_dir / "store.json";
    for (const char* content : { "first", "second", "third" }) {
        ASSERT_TRUE(core::writeFileAtomic(p, content));
        auto kept = core::setAside(p);
        ASSERT_TRUE(kept) << kept.error().message();
    }
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(core::readFile(m_dir / "store.json.bad").value(), "first");
    EXPECT_EQ(core::readFile(m_dir / "store.json.bad.2").value(), "second");
    EXPECT_EQ(core::readFile(m_dir / "store.json.bad.3").value(), "third");

    const fs::path link = m_dir / "link.json";
    fs::create_symlink("/dev/zero", link);
    auto kept = core::setAside(link);
    ASSERT_TRUE(kept);
    EXPECT_EQ(fs::read_symlink(*kept), "/dev/zero");
    EXPECT_FALSE(core::setAside(m_dir / "nope"));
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
