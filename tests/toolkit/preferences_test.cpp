#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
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
    std::vector<std::string> reported;
    const std::string why = filefaults::onFullDisk(folder, 64 << 10,
        [&] { ASSERT_TRUE(core::writeFileAtomic(file, R"({"kept": "yes"})")); },
        [&] {
            Preferences p(file, clock, 250ms);
            EXPECT_EQ(p.string("kept"), "yes");
            p.setWriteReports([&](const core::Error& e) { reported.push_back(e.message()); }, {});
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
    EXPECT_EQ(reported[0], reported[1]);
    EXPECT_NE(reported[0].find("磁盘已满"), std::string::npos) << reported[0];
}

// A name taken by a folder while the program runs: each write fails and is
// told, and the first write that succeeds once the folder is gone says so.
TEST(Preferences, AFailureIsToldUntilAWriteSucceeds)
{
    TempDir dir;
    const auto file = dir.path / "p.json";
    core::ManualClock clock;
    Preferences p(file, clock, 250ms);
    int failed = 0, written = 0;
    p.setWriteReports([&](const core::Error&) { ++failed; }, [&] { ++written; });
    std::filesystem::create_directories(file / "inside");
    for (int i = 0; i < 2; ++i) {
        p.setInt("n", i);
        EXPECT_FALSE(p.flush());
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(written, 0);
    std::filesystem::remove_all(file);
    p.setInt("n", 5);
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(written, 1);
    p.setInt("n", 6);
    ASSERT_TRUE(p.flush());
    EXPECT_EQ(written, 1) << "said once, for the write after the failures";
    p.setWriteReports({}, {});
}
