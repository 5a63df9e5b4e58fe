#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "tests/FileFaults.h"
#include "toolkit/Preferences.h"

using namespace toolkit;
using namespace std::chrono_literals;

namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        path = std::filesystem::temp_directory_path()
            / ("prefs-test-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

} // namespace

TEST(Preferences, TypedValuesWithFallbacks)
{
    TempDir dir;
    core::ManualClock clock;
    Preferences p(dir.path / "p.json", clock);
    EXPECT_EQ(p.string("ui.missing", "fb"), "fb");
    EXPECT_EQ(p.integer("ui.missing", 7), 7);
    p.setString("ui.text", "中文");
    p.setBool("ui.flag", true);
    p.setInt("ui.count", -3);
    p.setFloat("ui.size", 36.5);
    EXPECT_EQ(p.string("ui.text"), "中文");
    EXPECT_TRUE(p.boolean("ui.flag"));
    EXPECT_EQ(p.integer("ui.count"), -3);
    EXPECT_EQ(p.floating("ui.size"), 36.5);
    // Another type gives the fallback; an integer reads as a float.
    EXPECT_EQ(p.integer("ui.text", 5), 5);
    EXPECT_EQ(p.string("ui.flag", "x"), "x");
    EXPECT_EQ(p.floating("ui.count"), -3.0);
    EXPECT_EQ(p.integer("ui.size", 1), 1);
    p.remove("ui.text");
    EXPECT_FALSE(p.contains("ui.text"));
    EXPECT_EQ(p.string("ui.text", "gone"), "gone");
}

TEST(Preferences, WrittenShortlyAfterAChangeAndReadBack)
{
    TempDir dir;
    auto file = dir.path / "sub" / "p.json";
    core::ManualClock clock;
    const std::string withNul("\0SOURCE\0", 8);
    const std::string notUtf8("\xff\xfe raw \x80", 8);
    {
        Preferences p(file, clock, 250ms);
        p.setString("single_window_order", withNul);
        p.setString("raw", notUtf8);
        p.setInt("n", 1);
        EXPECT_FALSE(std::filesystem::exists(file));
        clock.advance(249ms);
        EXPECT_FALSE(std::filesystem::exists(file));
        clock.advance(1ms);
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
        p.setInt("n", 2); // written at destruction (quit flushes too)
    }
    Preferences q(file, clock);
    EXPECT_EQ(q.string("single_window_order"), withNul);
    EXPECT_EQ(q.string("raw"), notUtf8);
    EXPECT_EQ(q.integer("n"), 2);
    auto j = nlohmann::json::parse(*core::readFile(file));
    EXPECT_TRUE(j["raw"].is_object());
    EXPECT_TRUE(j["single_window_order"].is_string());
}

TEST(Preferences, UnparsableFileIsKeptAsideNotOverwritten)
{
    TempDir dir;
    auto file = dir.path / "p.json";
    ASSERT_TRUE(core::writeFileAtomic(file, "{ not json"));
    core::ManualClock clock;
    Preferences p(file, clock);
    EXPECT_EQ(p.string("a", "fb"), "fb");
    auto bad = file;
    bad += ".bad";
    EXPECT_EQ(*core::readFile(bad), "{ not json");
    p.setString("a", "b");
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(*core::readFile(bad), "{ not json");
}

TEST(Preferences, SafeFromManyThreads)
{
    TempDir dir;
    core::ManualClock clock;
    Preferences p(dir.path / "p.json", clock);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                p.setInt("k" + std::to_string(t), i);
                (void)p.integer("k" + std::to_string((t + 1) % 4));
                if (i % 50 == 0)
                    (void)p.flush();
            }
        });
    threads.clear();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(p.integer("k" + std::to_string(t)), 199);
    ASSERT_TRUE(p.flush());
    Preferences q(dir.path / "p.json", clock);
    EXPECT_EQ(q.integer("k3"), 199);
}

// A store the user cannot read (left by a run under sudo), or that is no
// file to read (a FIFO, a link to an endless device, a gibibyte of holes),
// is never waited on or written over: it is set aside whole, named, and the
// store starts empty and saves again.
TEST(Preferences, AFileThatCannotBeReadIsSetAsideAndTheStoreGoesOn)
{
    TempDir dir;
    const auto file = dir.path / "p.json";
    const auto bad = dir.path / "p.json.bad";
    for (const auto& c : filefaults::hostileFiles(R"({"ui.source_lang": "英语"})")) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        std::filesystem::remove(bad);
        c.make(file);
        const auto before = filefaults::standing(file);
        core::ManualClock clock;
        {
            filefaults::HeldByPermissions held;
            Preferences p(file, clock, 250ms);
            auto unread = p.unread();
            ASSERT_TRUE(unread);
            EXPECT_EQ(unread->path, bad);
            EXPECT_EQ(p.string("ui.source_lang", "fb"), "fb");
            p.setString("main.window.width", "900");
            ASSERT_TRUE(p.flush());
        }
        EXPECT_EQ(filefaults::standing(bad), before) << "moved whole, not changed";
        Preferences again(file, clock);
        EXPECT_EQ(again.string("main.window.width"), "900");
    }
}

// A copy the user mended and put back under its name while the program ran
// is taken at the next write, under the run's own changes: nothing of it is
// lost to the empty store the run started with.
TEST(Preferences, AFileMendedWhileRunningIsTakenAtTheNextWrite)
{
    TempDir dir;
    const auto file = dir.path / "p.json";
    ASSERT_TRUE(core::writeFileAtomic(file, R"({"ui.source_lang": "英语", "main.window.width": "640", broken)"));
    core::ManualClock clock;
    Preferences p(file, clock, 250ms);
    ASSERT_TRUE(p.unread());
    EXPECT_EQ(p.string("ui.source_lang", "fb"), "fb");
    ASSERT_TRUE(core::writeFileAtomic(file, R"({"ui.source_lang": "英语", "main.window.width": "640"})"));
    p.setString("main.window.width", "900");
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(p.string("ui.source_lang"), "英语") << "taken from the mended file";
    EXPECT_EQ(p.string("main.window.width"), "900") << "the run's own change stands";
    Preferences again(file, clock);
    EXPECT_EQ(again.string("ui.source_lang"), "英语");
    EXPECT_EQ(again.string("main.window.width"), "900");
}

// A disk with no room: the change stays in memory, the old file stays
// whole, and every failure is reported, also one like the last, until a
// write succeeds, which is reported too.
TEST(Preferences, AWriteThatFailsIsReportedEveryTimeAndTheOldFileStays)
{
    TempDir dir;
    const auto folder = dir.path / "disk";
    const auto file = folder / "p.json";
    core::ManualClock clock;
    std::vector<core::Error> reported;
    const std::string why = filefaults::onFullDisk(folder, 64 << 10,
        [&] { ASSERT_TRUE(core::writeFileAtomic(file, R"({"kept": "yes"})")); },
        [&] {
            Preferences p(file, clock, 250ms);
            EXPECT_EQ(p.string("kept"), "yes");
            p.setWriteReports([&](const core::Error& e) { reported.push_back(e); }, {});
            p.setString("main.window.width", "800");
            clock.advance(250ms);
            p.setString("main.window.width", "900");
            EXPECT_FALSE(p.flush());
            EXPECT_EQ(*core::readFile(file), R"({"kept": "yes"})");
            p.setWriteReports({}, {});
        });
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
    ASSERT_EQ(reported.size(), 2u) << "the second failure is told again";
    EXPECT_EQ(reported[0].message(), reported[1].message());
    // Told as what it is: the window side says "磁盘已满".
    ASSERT_TRUE(reported[0].detail<core::NotWritten>()) << reported[0].message();
    EXPECT_EQ(reported[0].detail<core::NotWritten>()->code, ENOSPC);
}

// A name that cannot be written while the program runs (a file where its
// folder was): each write fails and is told, and the first write that
// succeeds once the folder is back says so.
TEST(Preferences, AFailureIsToldUntilAWriteSucceeds)
{
    TempDir dir;
    const auto folder = dir.path / "sub";
    const auto file = folder / "p.json";
    core::ManualClock clock;
    Preferences p(file, clock, 250ms);
    int failed = 0, written = 0;
    p.setWriteReports([&](const core::Error&) { ++failed; }, [&] { ++written; });
    p.setInt("n", 0);
    ASSERT_TRUE(p.flush());
    std::filesystem::rename(folder, dir.path / "away");
    ASSERT_TRUE(core::writeFileAtomic(folder, "a file"));
    for (int i = 0; i < 2; ++i) {
        p.setInt("n", i);
        EXPECT_FALSE(p.flush());
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(written, 0);
    std::filesystem::remove(folder);
    std::filesystem::rename(dir.path / "away", folder);
    p.setInt("n", 5);
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(written, 1);
    p.setInt("n", 6);
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(written, 1) << "said once, for the write after the failures";
    p.setWriteReports({}, {});
}

// The card's advice followed: the file cut in half is set aside, the store
// writes its own at once, the user mends the copy and renames it back.
// Every later write reads it first and puts only this run's own changes
// onto it, key by key: a key the user wrote and the run did not change
// stays (also one the run's store never held), one the user took out
// stays out, and a list both changed keeps the entries of both.
TEST(Preferences, AFileMendedAfterTheRunsOwnWriteKeepsWhatTheUserWrote)
{
    TempDir dir;
    const auto file = dir.path / "p.json";
    const std::string whole = R"({"ui.replacement_rules": "甲方\t乙方", "user.kept": "yes", "main.window.width": "640", "gone": 1})";
    ASSERT_TRUE(core::writeFileAtomic(file, whole.substr(0, whole.size() / 2)));
    core::ManualClock clock;
    Preferences p(file, clock, 250ms);
    ASSERT_TRUE(p.unread());
    // Entries of a list merge: those the file has, with the run's added.
    p.setMerge("ui.replacement_rules", [](std::string_view base, std::string_view theirs, std::string_view ours) {
        std::set<std::string> out;
        auto lines = [](std::string_view t) {
            std::set<std::string> l;
            for (std::size_t at = 0; at < t.size();) {
                auto nl = t.find('\n', at);
                l.emplace(t.substr(at, nl - at));
                at = nl == std::string_view::npos ? t.size() : nl + 1;
            }
            return l;
        };
        const auto was = lines(base), mine = lines(ours);
        out = lines(theirs);
        for (const auto& x : mine)
            if (!was.contains(x))
                out.insert(x);
        std::string joined;
        for (const auto& x : out)
            joined += (joined.empty() ? "" : "\n") + x;
        return joined;
    });
    p.setString("main.window.width", "900");
    clock.advance(250ms);
    ASSERT_TRUE(std::filesystem::exists(file)) << "the store wrote its own at once";

    // Mended and renamed back, without the key "gone".
    ASSERT_TRUE(core::writeFileAtomic(dir.path / "p.json.bad",
        R"({"ui.replacement_rules": "甲方\t乙方", "user.kept": "yes", "main.window.width": "640"})"));
    std::filesystem::rename(dir.path / "p.json.bad", file);
    p.setString("ui.replacement_rules", "丙\t丁");
    p.setBool("ui.overlay_top_most", true);
    ASSERT_TRUE(p.flush());

    const auto j = nlohmann::json::parse(*core::readFile(file));
    EXPECT_EQ(j.value("user.kept", ""), "yes") << j.dump();
    EXPECT_EQ(j.value("main.window.width", ""), "640") << "the user's value of a key the run did not change since";
    EXPECT_EQ(j.value("ui.overlay_top_most", false), true);
    EXPECT_EQ(j.value("ui.replacement_rules", ""), "丙\t丁\n甲方\t乙方");
    EXPECT_FALSE(j.contains("gone"));
    EXPECT_EQ(p.string("user.kept"), "yes") << "the store holds what the file holds";

    // A hand edit after that is read again at the next write as well.
    nlohmann::json edited = j;
    edited["user.kept"] = "edited";
    ASSERT_TRUE(core::writeFileAtomic(file, edited.dump()));
    p.setInt("n", 1);
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(Preferences(file, clock).string("user.kept"), "edited");
}

// A file changed into one that does not read is set aside at the write
// that finds it, and told; the store's own values are written.
TEST(Preferences, AFileChangedIntoOneThatDoesNotReadIsSetAsideAndTold)
{
    TempDir dir;
    const auto file = dir.path / "p.json";
    core::ManualClock clock;
    Preferences p(file, clock, 250ms);
    std::vector<core::UnreadFile> told;
    p.setWriteReports({}, {}, [&](const core::UnreadFile& u) { told.push_back(u); });
    p.setInt("n", 1);
    ASSERT_TRUE(p.flush());
    ASSERT_TRUE(core::writeFileAtomic(file, "{ cut"));
    p.setInt("n", 2);
    ASSERT_TRUE(p.flush());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(*core::readFile(told[0].path), "{ cut");
    EXPECT_EQ(Preferences(file, clock).integer("n"), 2);
    p.setWriteReports({}, {}, {});
}
