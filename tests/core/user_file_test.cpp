// The one way the program reads and writes a file it keeps for the user:
// what it does with a file it cannot read, how a file changed under it is
// taken or kept, links the user keeps, the cap both ways, and what a failed
// write says (as kinds; the operator's words are the window side's and are
// tested there).
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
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
    // An edit by hand: the same file written again where it is.
    static void editInPlace(const fs::path& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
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
    // A keyed store's reconcile: what the file holds is taken.
    static UserFile::Reconcile merged(std::string* into)
    {
        return [into](std::string t) -> core::Result<UserFile::Take> {
            TRY(okOnly(t, into));
            return UserFile::Take::Merged;
        };
    }
    static UserFile::Reconcile kept() { return UserFile::keepTheirs([](std::string t) { return okOnly(t); }); }
    static UserFile::Encode giving(std::string t)
    {
        return [t] { return core::Result<std::string>(t); };
    }

    fs::path m_dir;
};

// Each kind of file that is no file to read: refused before it is read
// whole, set aside under the name unread() gives with its kind, and the
// store goes on fresh and writes its own file in the old place.
TEST_F(UserFileTest, WhatCannotBeReadIsSetAsideAndNamedAndTheStoreGoesOn)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        core::UnreadWhy why;
        unsigned kind;
    } cases[] = {
        { "damaged", [](const fs::path& p) { put(p, "{broken"); }, core::UnreadWhy::Refused, 0 },
        { "over the cap", [](const fs::path& p) { put(p, "ok:" + std::string(100, 'x')); }, core::UnreadWhy::TooLarge, 0 },
        { "FIFO", [](const fs::path& p) { ASSERT_TRUE(filefaults::makeFifo(p)); }, core::UnreadWhy::NotRegular, S_IFIFO },
        { "folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, core::UnreadWhy::NotRegular, S_IFDIR },
        { "link to a device", [](const fs::path& p) { filefaults::linkTo("/dev/zero", p); }, core::UnreadWhy::NotRegular,
            S_IFCHR },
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
        EXPECT_EQ(unread->why, c.why);
        EXPECT_EQ(unread->fate, core::UnreadFate::SetAside);
        if (c.kind != 0) {
            EXPECT_EQ(unread->mode & S_IFMT, c.kind);
        }
        if (c.why == core::UnreadWhy::TooLarge) {
            EXPECT_EQ(unread->maxBytes, 64u);
        }
        EXPECT_EQ(filefaults::standing(unread->path), before) << "moved whole, not copied or changed";
        ASSERT_TRUE(f.write(giving("ok:fresh")));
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
    EXPECT_EQ(f.unread()->why, core::UnreadWhy::NoPermission);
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
    ASSERT_TRUE(f.write([&] { return core::Result<std::string>(taken + "+run"); }, merged(&taken)));
    EXPECT_EQ(text(file), "ok:mended+run");
    // Later writes over the file it wrote are plain writes.
    taken.clear();
    ASSERT_TRUE(f.write(giving("ok:next"), merged(&taken)));
    EXPECT_TRUE(taken.empty());

    // Kept in place: refused at every write until it reads.
    const fs::path keptFile = m_dir / "k.json";
    put(keptFile, "{broken");
    UserFile k({ .path = keptFile, .whenUnread = core::WhenUnread::KeepInPlace });
    ASSERT_EQ(k.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    EXPECT_EQ(k.unread()->path, keptFile);
    for (int i = 0; i < 2; ++i) {
        auto w = k.write(giving("ok:run"), merged(nullptr));
        ASSERT_FALSE(w);
        EXPECT_TRUE(w.error().is(core::ErrStillUnread));
        ASSERT_TRUE(w.error().detail<core::NotWritten>());
        EXPECT_EQ(w.error().detail<core::NotWritten>()->why, core::NotWritten::Why::StillUnread);
        EXPECT_EQ(text(keptFile), "{broken");
    }
    EXPECT_FALSE(k.remove([](std::string t) { return okOnly(t); }));
    EXPECT_EQ(text(keptFile), "{broken");
    put(keptFile, "ok:mended");
    taken.clear();
    ASSERT_TRUE(k.write([&] { return core::Result<std::string>(taken + "+run"); }, merged(&taken)));
    EXPECT_EQ(text(keptFile), "ok:mended+run");
}

// Every write and remove compares: a file that changed after this run's own
// write (a .bad mended and renamed back, an edit in place within the same
// tick, another program's) is read again. A keyed store takes it under its
// own change; a store of one record keeps it and the write is refused,
// again at every later write, until the user's file goes; a remove never
// deletes it.
TEST_F(UserFileTest, AFileChangedAfterTheRunsOwnWriteIsNeverReplacedUnseen)
{
    const fs::path file = m_dir / "s.json";
    put(file, "{broken");
    UserFile f({ .path = file });
    ASSERT_EQ(f.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    ASSERT_TRUE(f.write(giving("ok:fresh"), merged(nullptr)));
    // The copy set aside, mended and renamed back over the fresh file.
    put(m_dir / "s.json.bad", "ok:mended");
    fs::rename(m_dir / "s.json.bad", file);
    std::string taken;
    ASSERT_TRUE(f.write([&] { return core::Result<std::string>(taken + "+run"); }, merged(&taken)));
    EXPECT_EQ(text(file), "ok:mended+run");

    // Edited where it is, the same size, at once: its content tells.
    editInPlace(file, "ok:MENDED+run");
    taken.clear();
    ASSERT_TRUE(f.write([&] { return core::Result<std::string>(taken + "!"); }, merged(&taken)));
    EXPECT_EQ(text(file), "ok:MENDED+run!");

    // One record: the user's file stays, every write refused and told.
    const fs::path rec = m_dir / "r.json";
    UserFile r({ .path = rec });
    ASSERT_EQ(r.read({}), UserFile::Found::Missing);
    ASSERT_TRUE(r.write(giving("ok:run 1"), kept()));
    put(rec, "ok:theirs");
    for (int i = 0; i < 2; ++i) {
        auto w = r.write(giving("ok:run 2"), kept());
        ASSERT_FALSE(w);
        EXPECT_TRUE(w.error().is(core::ErrChangedOnDisk));
        EXPECT_EQ(text(rec), "ok:theirs");
    }
    auto gone = r.remove([](std::string t) { return okOnly(t); });
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(core::ErrChangedOnDisk));
    EXPECT_TRUE(gone.error().detail<core::NotWritten>()->remove);
    EXPECT_EQ(text(rec), "ok:theirs");
    // Once the user's file is gone, the run writes again.
    fs::remove(rec);
    ASSERT_TRUE(r.write(giving("ok:run 3"), kept()));
    EXPECT_EQ(text(rec), "ok:run 3");
    ASSERT_TRUE(r.remove());
    EXPECT_FALSE(fs::exists(rec));
}

// A changed file that does not read is set aside again at the write that
// finds it, and named for the store to tell; the write goes on.
TEST_F(UserFileTest, AFileChangedIntoOneThatDoesNotReadIsSetAsideAtTheWriteAndNamed)
{
    const fs::path file = m_dir / "s.json";
    UserFile f({ .path = file });
    ASSERT_TRUE(f.write(giving("ok:one"), merged(nullptr)));
    put(file, "{damaged by hand");
    std::optional<core::UnreadFile> aside;
    ASSERT_TRUE(f.write(giving("ok:two"), merged(nullptr), &aside));
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->path, fs::path(file.string() + ".bad"));
    EXPECT_EQ(text(aside->path), "{damaged by hand");
    EXPECT_EQ(text(file), "ok:two");
    // A FIFO in its place: refused unopened, set aside, never waited on.
    ASSERT_TRUE(fs::remove(file));
    ASSERT_TRUE(filefaults::makeFifo(file));
    aside.reset();
    ASSERT_TRUE(f.write(giving("ok:three"), merged(nullptr), &aside));
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->why, core::UnreadWhy::NotRegular);
    EXPECT_TRUE(fs::is_fifo(aside->path));
    EXPECT_EQ(text(file), "ok:three");
}

// A read that fails for a cause that passes (here: no descriptor left) is
// told as such and keeps the file where it is; the next write reads it
// first and takes it.
TEST_F(UserFileTest, AReadThatFailsForAPassingCauseKeepsTheFile)
{
    const fs::path file = m_dir / "s.json";
    put(file, "ok:users");
    UserFile f({ .path = file });
    std::vector<int> held;
    {
        // Every descriptor taken: the open fails with EMFILE.
        int fd;
        while ((fd = ::dup(0)) >= 0)
            held.push_back(fd);
        ASSERT_EQ(errno, EMFILE);
        const auto found = f.read([](std::string t) { return okOnly(t); });
        for (int h : held)
            ::close(h);
        EXPECT_EQ(found, UserFile::Found::Unread);
    }
    ASSERT_TRUE(f.unread());
    EXPECT_EQ(f.unread()->why, core::UnreadWhy::Passing);
    EXPECT_EQ(f.unread()->code, EMFILE);
    EXPECT_EQ(f.unread()->fate, core::UnreadFate::Kept);
    EXPECT_FALSE(fs::exists(m_dir / "s.json.bad")) << "not taken for a damaged file";
    EXPECT_EQ(text(file), "ok:users");
    std::string taken;
    ASSERT_TRUE(f.write([&] { return core::Result<std::string>(taken + "+run"); }, merged(&taken)));
    EXPECT_EQ(text(file), "ok:users+run");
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
    ASSERT_TRUE(f.write(giving("ok:one")));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(text(dots / "s.json"), "ok:one");
    std::string got;
    EXPECT_EQ(f.read([&](std::string t) { return okOnly(t, &got); }), UserFile::Found::Read);
    EXPECT_EQ(got, "ok:one");
    ASSERT_TRUE(f.write(giving("ok:two")));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(text(dots / "s.json"), "ok:two");
}

// A link stays a link through the set-aside and the removal too: the file
// at its end is moved aside or removed, the link is left leading to it, and
// the next write lands there again. A relative link in a folder the user
// keeps as a link is followed from the folder it really is in.
TEST_F(UserFileTest, ALinkStaysALinkThroughSetAsideAndRemove)
{
    // ~/.config -> store/cfg, and the file -> ../../dotfiles/prefs.json:
    // from store/cfg/app that is store/dotfiles/prefs.json.
    fs::create_directories(m_dir / "store/cfg/app");
    fs::create_directories(m_dir / "store/dotfiles");
    fs::create_directory_symlink("store/cfg", m_dir / ".config");
    const fs::path file = m_dir / ".config/app/prefs.json";
    fs::create_symlink("../../dotfiles/prefs.json", file);
    const fs::path real = m_dir / "store/dotfiles/prefs.json";
    put(real, "ok:users");
    EXPECT_EQ(fs::weakly_canonical(core::writeTarget(file)), fs::weakly_canonical(real));

    UserFile f({ .path = file });
    std::string got;
    ASSERT_EQ(f.read([&](std::string t) { return okOnly(t, &got); }), UserFile::Found::Read);
    EXPECT_EQ(got, "ok:users");
    ASSERT_TRUE(f.write(giving("ok:run"), merged(nullptr)));
    EXPECT_EQ(text(real), "ok:run") << "written where the link leads";
    EXPECT_FALSE(fs::exists(m_dir / "dotfiles")) << "nothing beside the folder the path names";
    EXPECT_TRUE(fs::is_symlink(file));

    // Damaged at its end: the end is set aside, the link stays.
    editInPlace(real, "{damaged");
    UserFile again({ .path = file });
    ASSERT_EQ(again.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    ASSERT_TRUE(again.unread());
    EXPECT_EQ(fs::weakly_canonical(again.unread()->path), fs::weakly_canonical(m_dir / "store/dotfiles/prefs.json.bad"));
    EXPECT_EQ(text(again.unread()->path), "{damaged");
    EXPECT_TRUE(fs::is_symlink(file)) << "the link stays the user's";
    ASSERT_TRUE(again.write(giving("ok:fresh")));
    EXPECT_EQ(text(real), "ok:fresh");

    // Removed: the file at its end goes, the link stays leading to nothing.
    ASSERT_TRUE(again.remove());
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_FALSE(fs::exists(real));
}

// The cap is the writer's as much as the reader's; a read-only file is
// never written, moved or removed, whatever it holds.
TEST_F(UserFileTest, TheCapHoldsBothWaysAndAReadOnlyFileStays)
{
    const fs::path file = m_dir / "s.json";
    put(file, "ok:old");
    UserFile f({ .path = file, .maxBytes = 16 });
    ASSERT_EQ(f.read({}), UserFile::Found::Read);
    auto w = f.write(giving("ok:" + std::string(20, 'x')));
    ASSERT_FALSE(w);
    ASSERT_TRUE(w.error().detail<core::NotWritten>());
    EXPECT_EQ(w.error().detail<core::NotWritten>()->why, core::NotWritten::Why::TooLarge);
    EXPECT_EQ(w.error().detail<core::NotWritten>()->maxBytes, 16u);
    EXPECT_EQ(text(file), "ok:old");

    const fs::path tuning = m_dir / "tuning.json";
    put(tuning, "{broken");
    UserFile r({ .path = tuning, .readOnly = true });
    EXPECT_EQ(r.read([](std::string t) { return okOnly(t); }), UserFile::Found::Unread);
    ASSERT_TRUE(r.unread());
    EXPECT_EQ(r.unread()->path, tuning);
    EXPECT_EQ(r.unread()->fate, core::UnreadFate::ReadOnly);
    EXPECT_FALSE(r.write(giving("ok:x")));
    EXPECT_FALSE(r.remove());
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
    EXPECT_EQ(f.unread()->why, core::UnreadWhy::OpenToOthers);
    EXPECT_EQ(f.unread()->mode & 0777, 0644u);
    EXPECT_EQ(f.unread()->fate, core::UnreadFate::Kept);
    ::chmod(key.c_str(), 0600);
    EXPECT_EQ(f.read({}), UserFile::Found::Read);

    const fs::path linked = m_dir / "linked-key";
    filefaults::linkTo(key, linked);
    UserFile l({ .path = linked, .maxBytes = 32, .whenUnread = core::WhenUnread::KeepInPlace, .secret = true });
    EXPECT_EQ(l.read({}), UserFile::Found::Unread);
    EXPECT_EQ(l.unread()->why, core::UnreadWhy::Link);
    EXPECT_TRUE(fs::is_symlink(linked));
}

// A write that finds no room leaves the old file as it was and says so
// (the system's reason, for the operator's words), every time it is tried.
TEST_F(UserFileTest, AFullDiskLeavesTheOldFileAndSaysSo)
{
    const fs::path folder = m_dir / "disk";
    const fs::path file = folder / "s.json";
    std::vector<core::Error> said;
    const std::string why = filefaults::onFullDisk(folder, 64 << 10, [&] { put(file, "ok:old"); },
        [&] {
            UserFile f({ .path = file });
            ASSERT_EQ(f.read({}), UserFile::Found::Read);
            for (int i = 0; i < 2; ++i) {
                auto w = f.write(giving("ok:" + std::string(8192, 'n')));
                ASSERT_FALSE(w);
                said.push_back(w.error());
            }
            EXPECT_EQ(text(file), "ok:old");
        });
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
    ASSERT_EQ(said.size(), 2u);
    ASSERT_TRUE(said[0].detail<core::NotWritten>());
    EXPECT_EQ(said[0].detail<core::NotWritten>()->why, core::NotWritten::Why::System);
    EXPECT_EQ(said[0].detail<core::NotWritten>()->code, ENOSPC);
}

} // namespace
