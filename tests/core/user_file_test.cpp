// The one way the program reads and writes a file it keeps for the user:
// what it does with a file it cannot read, how a mend while it runs is
// taken, links the user keeps, the cap both ways, and what a failed write
// says.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "internal/core/Files.h"
#include "internal/core/UserFile.h"
#include "tests/FileFaults.h"

namespace {

namespace fs = std::filesystem;
using core::UserFile;

class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("core_user_file_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(m_dir, fs::perms(0700), ec);
        fs::remove_all(m_dir, ec);
    }
    static void put(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string text(const fs::path& p) { return core::readFile(p).value_or("<none>"); }

    // A store whose content must be "ok:<anything>".
    static core::Result<> okOnly(const std::string& t, std::string* into = nullptr)
    {
        if (!t.starts_with("ok:"))
            return core::fail("not ok");
        if (into)
            *into = t;
        return {};
    }

    fs::path m_dir;
};

// Each kind of file that is no file to read: refused before it is read
// whole, set aside under the name the card then gives with Chinese words,
// and the store goes on fresh and writes its own file in the old place.
TEST_F(UserFileTest, WhatCannotBeReadIsSetAsideAndNamedAndTheStoreGoesOn)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    } cases[] = {
        { "damaged", [](const fs::path& p) { put(p, "{broken"); }, "内容已损坏" },
        { "over the cap", [](const fs::path& p) { put(p, "ok:" + std::string(100, 'x')); }, "上限" },
        { "FIFO", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); }, "管道" },
        { "folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "文件夹" },
        { "link to a device", [](const fs::path& p) { filefaults::linkTo("/dev/zero", p); }, "设备" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / c.name / "store.json";
        fs::create_directories(file.parent_path());
        c.make(file);
        const auto before = filefaults::standing(file);
        UserFile f({ .path = file, .maxBytes = 64 });
        EXPECT_EQ(f.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
        auto unread = f.unread();
        ASSERT_TRUE(unread);
        EXPECT_EQ(unread->original, file);
        EXPECT_EQ(unread->path, fs::path(file.string() + ".bad"));
        EXPECT_NE(unread->why.find(c.says), std::string::npos) << unread->why;
        EXPECT_NE(unread->todo.find("store.json.bad"), std::string::npos) << unread->todo;
        EXPECT_EQ(filefaults::standing(unread->path), before) << "moved whole, not copied or changed";
        ASSERT_TRUE(f.write([] { return core::Result<std::string>("ok:fresh"); }));
        EXPECT_EQ(text(file), "ok:fresh");
        EXPECT_EQ(filefaults::standing(unread->path), before);
    }
}

// A second copy set aside never replaces the first.
TEST_F(UserFileTest, EarlierCopiesAreNeverReplaced)
{
    const fs::path file = m_dir / "s.json";
    for (int i = 1; i <= 3; ++i) {
        put(file, "bad " + std::to_string(i));
        UserFile f({ .path = file });
        EXPECT_EQ(f.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    }
    EXPECT_EQ(text(m_dir / "s.json.bad"), "bad 1");
    EXPECT_EQ(text(m_dir / "s.json.bad.2"), "bad 2");
    EXPECT_EQ(text(m_dir / "s.json.bad.3"), "bad 3");
}

// A file the user cannot read (left root-owned by a run under sudo) is set
// aside unread, as anything else it cannot read.
TEST_F(UserFileTest, AFileWithoutReadPermissionIsSetAsideUnread)
{
    const fs::path file = m_dir / "s.json";
    filefaults::makeUnreadable(file, "ok:theirs");
    filefaults::HeldByPermissions held;
    if (filefaults::readable(file))
        GTEST_SKIP() << "this thread reads a file of mode 0000 (no capability to drop)";
    UserFile f({ .path = file });
    EXPECT_EQ(f.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    ASSERT_TRUE(f.unread());
    EXPECT_NE(f.unread()->why.find("没有读取它的权限"), std::string::npos) << f.unread()->why;
    EXPECT_TRUE(fs::exists(m_dir / "s.json.bad"));
}

// After a refused read the next write reads the file first: a copy the user
// mended and put back while the program ran is handed to the store before
// the store's value is written, and a kept file that still does not read
// stays, the write refused each time it is tried.
TEST_F(UserFileTest, AWriteAfterARefusedReadTakesAMendedFileFirst)
{
    const fs::path file = m_dir / "s.json";
    put(file, "{broken");
    UserFile f({ .path = file });
    ASSERT_EQ(f.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    // Mended and put back under its name.
    put(file, "ok:mended");
    std::string taken;
    ASSERT_TRUE(f.write([&] { return core::Result<std::string>(taken + "+run"); },
        [&](std::string t) { return okOnly(t, &taken); }));
    EXPECT_EQ(text(file), "ok:mended+run");
    // Later writes are plain writes.
    taken.clear();
    ASSERT_TRUE(f.write([] { return core::Result<std::string>("ok:next"); }, [&](std::string t) { return okOnly(t, &taken); }));
    EXPECT_TRUE(taken.empty());

    // Kept in place: refused at every write until it reads.
    const fs::path kept = m_dir / "k.json";
    put(kept, "{broken");
    UserFile k({ .path = kept, .whenUnread = core::WhenUnread::KeepInPlace });
    ASSERT_EQ(k.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    EXPECT_EQ(k.unread()->path, kept);
    for (int i = 0; i < 2; ++i) {
        auto w = k.write([] { return core::Result<std::string>("ok:run"); }, [](std::string t) { return okOnly(t); });
        ASSERT_FALSE(w);
        EXPECT_TRUE(w.error().is(core::ErrStillUnread));
        EXPECT_EQ(text(kept), "{broken");
    }
    EXPECT_FALSE(k.remove([](std::string t) { return okOnly(t); }));
    EXPECT_EQ(text(kept), "{broken");
    put(kept, "ok:mended");
    taken.clear();
    ASSERT_TRUE(k.write([&] { return core::Result<std::string>(taken + "+run"); }, [&](std::string t) { return okOnly(t, &taken); }));
    EXPECT_EQ(text(kept), "ok:mended+run");
}

// A link the user keeps in the file's place stays a link, also one that
// leads to nothing yet: the write lands at its end.
TEST_F(UserFileTest, ALinkStaysALinkDanglingOrNot)
{
    const fs::path dots = m_dir / "dotfiles";
    fs::create_directories(dots);
    const fs::path file = m_dir / "cfg" / "s.json";
    filefaults::linkTo(dots / "s.json", file);
    UserFile f({ .path = file });
    EXPECT_EQ(f.read([](std::string t) { return okOnly(t); }), UserFile::Found::Missing);
    EXPECT_FALSE(f.unread());
    ASSERT_TRUE(f.write([] { return core::Result<std::string>("ok:one"); }));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(text(dots / "s.json"), "ok:one");
    std::string got;
    EXPECT_EQ(f.read([&](std::string t) { return okOnly(t, &got); }), UserFile::Found::Read);
    EXPECT_EQ(got, "ok:one");
    ASSERT_TRUE(f.write([] { return core::Result<std::string>("ok:two"); }));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(text(dots / "s.json"), "ok:two");
}

// The cap is the writer's as much as the reader's; a read-only file is
// never written, moved or removed, whatever it holds.
TEST_F(UserFileTest, TheCapHoldsBothWaysAndAReadOnlyFileStays)
{
    const fs::path file = m_dir / "s.json";
    put(file, "ok:old");
    UserFile f({ .path = file, .maxBytes = 16 });
    auto w = f.write([] { return core::Result<std::string>("ok:" + std::string(20, 'x')); });
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().message().find("16 字节"), std::string::npos) << w.error().message();
    EXPECT_EQ(text(file), "ok:old");

    const fs::path tuning = m_dir / "tuning.json";
    put(tuning, "{broken");
    UserFile r({ .path = tuning, .readOnly = true });
    EXPECT_EQ(r.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    ASSERT_TRUE(r.unread());
    EXPECT_EQ(r.unread()->path, tuning);
    EXPECT_FALSE(r.write([] { return core::Result<std::string>("ok:x"); }));
    EXPECT_EQ(text(tuning), "{broken");
}

// A key: never through a link, refused while others may read it, kept
// where it is with the user's mend named, taken once mended; made only
// where nothing is.
TEST_F(UserFileTest, AKeyIsKeptInPlaceUntilTheUserMendsIt)
{
    const fs::path key = m_dir / "key";
    const core::UserFileSpec spec { .path = key, .maxBytes = 32, .whenUnread = core::WhenUnread::KeepInPlace, .secret = true };
    {
        UserFile f(spec);
        ASSERT_TRUE(f.create(std::string(32, 'k')).value());
        EXPECT_FALSE(f.create(std::string(32, 'j')).value()) << "never over a key that is there";
    }
    EXPECT_EQ(text(key), std::string(32, 'k'));
    ::chmod(key.c_str(), 0644);
    UserFile f(spec);
    EXPECT_EQ(f.read({}), UserFile::Found::Unread);
    ASSERT_TRUE(f.unread());
    EXPECT_EQ(f.unread()->path, key);
    EXPECT_NE(f.unread()->why.find("0644"), std::string::npos) << f.unread()->why;
    EXPECT_NE(f.unread()->todo.find("chmod 600"), std::string::npos) << f.unread()->todo;
    ::chmod(key.c_str(), 0600);
    EXPECT_EQ(f.read({}), UserFile::Found::Read);

    const fs::path linked = m_dir / "linked-key";
    filefaults::linkTo(key, linked);
    UserFile l({ .path = linked, .maxBytes = 32, .whenUnread = core::WhenUnread::KeepInPlace, .secret = true });
    EXPECT_EQ(l.read({}), UserFile::Found::Unread);
    EXPECT_TRUE(fs::is_symlink(linked));
}

// A write that finds no room leaves the old file as it was and says so in
// the operator's words, every time it is tried.
TEST_F(UserFileTest, AFullDiskLeavesTheOldFileAndSaysSo)
{
    const fs::path folder = m_dir / "disk";
    const fs::path file = folder / "s.json";
    std::vector<std::string> said;
    const std::string why = filefaults::onFullDisk(folder, 64 << 10, [&] { put(file, "ok:old"); },
        [&] {
            UserFile f({ .path = file });
            for (int i = 0; i < 2; ++i) {
                auto w = f.write([] { return core::Result<std::string>("ok:" + std::string(8192, 'n')); });
                ASSERT_FALSE(w);
                said.push_back(w.error().message());
            }
            EXPECT_EQ(text(file), "ok:old");
        });
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("磁盘已满"), std::string::npos) << said[0];
}

} // namespace
