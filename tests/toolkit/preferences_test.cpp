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
// is left as it is: the store starts empty, never waits, and every write
// fails, saying why, without touching the file.
TEST(Preferences, AFileThatCannotBeReadIsNeverWrittenOver)
{
    TempDir dir;
    const auto file = dir.path / "p.json";
    for (const auto& c : filefaults::hostileFiles(R"({"ui.source_lang": "英语"})")) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        c.make(file);
        const auto before = filefaults::standing(file);
        core::ManualClock clock;
        std::vector<std::string> reported;
        {
            filefaults::HeldByPermissions held;
            Preferences p(file, clock, 250ms);
            EXPECT_NE(p.unread().message().find(c.says), std::string::npos) << p.unread().message();
            EXPECT_EQ(p.string("ui.source_lang", "fb"), "fb");
            p.setWriteFailureHandler([&](const core::Error& e) { reported.push_back(e.message()); });
            p.setString("main.window.width", "800");
            clock.advance(250ms);
            p.setString("main.window.width", "900");
            auto r = p.flush();
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().message().find("could not be read at start"), std::string::npos) << r.error().message();
            EXPECT_EQ(p.string("main.window.width"), "900") << "kept for this run";
        }
        EXPECT_EQ(filefaults::standing(file), before) << "removed, replaced or changed";
        EXPECT_EQ(reported.size(), 1u) << "one report for one cause";
    }
}

// A disk with no room: the change stays in memory, the old file stays
// whole, and the failure is reported (once while it stays the same) for
// the caller to show the operator.
TEST(Preferences, AWriteThatFailsIsReportedAndTheOldFileStays)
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
            p.setWriteFailureHandler([&](const core::Error& e) { reported.push_back(e.message()); });
            p.setString("main.window.width", "800");
            clock.advance(250ms);
            p.setString("main.window.width", "900");
            EXPECT_FALSE(p.flush());
            EXPECT_EQ(*core::readFile(file), R"({"kept": "yes"})");
            p.setWriteFailureHandler(nullptr);
        });
    if (!why.empty())
        ST_SKIP_WITHOUT_SMALL_DISK(why);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("No space left on device"), std::string::npos) << reported[0];
}
