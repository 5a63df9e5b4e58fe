/*
 * Runs AzureSidecarEngine with a fake Ketterlin as its child process and checks what passes
 * between them. The fixture lays out an installation folder and an environment that names three
 * files: a script the fake plays, and two records it writes of its environment and its input
 * frames. A test writes the script before Start, since the child reads it on its own, then feeds
 * audio and drains the result and error queues. The record files are read after draining, when the
 * session is over.
 */
#include <gtest/gtest.h>

#include "tests/asr/EngineTestUtil.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "internal/asr/AzureSidecarEngine.h"
#include "internal/audio/PCMChunk.h"
#include "internal/core/Files.h"
#include "internal/core/Strings.h"

namespace {

using engine_test::drain;
using engine_test::eventually;

namespace fs = std::filesystem;
using namespace asr;
using namespace std::chrono_literals;

// Sorting takes out the arrival order, which is not fixed between the child's stdout, its stderr
// and its exit, so tests can compare errors by index.
std::vector<std::string> messages(const std::vector<core::Error>& errs)
{
    std::vector<std::string> out;
    for (const auto& e : errs)
        out.push_back(e.message());
    std::sort(out.begin(), out.end());
    return out;
}

// An installation folder with the fake Ketterlin in its place, and the
// environment the child starts from: the test's own with the fake's
// steering variables pointing into that folder.
class AzureSidecar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/azure-sidecar-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        m_toolDir = m_dir / "tools/ketterlin/bin/linux-x64";
        fs::create_directories(m_toolDir);
        // A link rather than a copy lets a test swap the program for something else without
        // touching the built fake.
        fs::create_symlink(FAKE_KETTERLIN_PATH, m_toolDir / "Ketterlin");
        m_env = core::Environment::fromProcess()
                    .with("FAKE_KETTERLIN_ENV_FILE", (m_dir / "env.txt").string())
                    .with("FAKE_KETTERLIN_FRAMES_FILE", (m_dir / "frames.txt").string())
                    .with("FAKE_KETTERLIN_SCRIPT", (m_dir / "script.txt").string());
        // Leaves an empty script in place until the test writes its own.
        std::ofstream(m_dir / "script.txt");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The stream is a temporary, so it is closed at the end of the statement and the text is in
    // the file before a later Start launches the child.
    void script(std::string_view text) { std::ofstream(m_dir / "script.txt") << text; }

    AzureConfig config()
    {
        AzureConfig c;
        c.enabled = true;
        // The blanks and mixed case here are deliberate input: tests expect the child to see
        // "az-key" and "EastUS".
        c.apiKey = " az-key ";
        c.region = " EastUS ";
        c.languages = { "en-GB", "zh-CN" };
        return c;
    }
    // Uses m_env as it stands at the call, so a test that adds variables changes m_env first.
    AzureSidecarEngine engine(AzureConfig c) { return AzureSidecarEngine(std::move(c), { m_dir, nullptr, m_env }); }

    std::map<std::string, std::string> childEnvironment()
    {
        std::map<std::string, std::string> env;
        std::ifstream in(m_dir / "env.txt");
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first '=' so that a value may itself contain one; a line without '='
            // is skipped.
            auto eq = line.find('=');
            if (eq != std::string::npos)
                env[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return env;
    }
    // One entry per frame the fake received: its size, then leading bytes in hex, as in "2560
    // 00010203".
    std::vector<std::string> frames()
    {
        std::vector<std::string> out;
        std::ifstream in(m_dir / "frames.txt");
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }

    fs::path m_dir;
    fs::path m_toolDir;
    core::Environment m_env;
};

TEST_F(AzureSidecar, EnvironmentAndFrameFormat)
{
    script("at 2 recognize 你好\n");
    // The child starts from the given environment; the settings replace
    // what it already holds.
    m_env = m_env.with("INHERITED_PROBE", "kept").with("AZURE_SPEECH_KEY", "inherited-key");
    auto e = engine(config());
    EXPECT_FALSE(e.Feed(std::vector<std::uint8_t>(4, 1)));

    auto ctx = core::Context::background().withCancel();
    // The spoken language goes to the front of the configured list and replaces its own variant
    // there: en-GB, zh-CN becomes en-US,zh-CN.
    auto q = e.Start(ctx, "英语");
    std::vector<std::uint8_t> chunk(2560);
    // The cast wraps at 256, and the first four bytes are 00 01 02 03, which the frame record
    // shows.
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(e.Feed(chunk));
    // An empty chunk is accepted but sends no frame, so the record below has two entries for three
    // calls.
    EXPECT_TRUE(e.Feed({}));
    audio::PCMChunk captured;
    captured.Audio = std::make_shared<const audio::Bytes>(audio::Bytes { 0xAB });
    captured.Status = 1;
    EXPECT_TRUE(e.Feed(captured));

    // The time limit turns a missing result into a failed test instead of a hang.
    auto r = q.results->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Text, "你好");
    EXPECT_EQ(r->Language, "zh-CN");
    EXPECT_TRUE(r->IsFinal);

    ctx.cancel();
    EXPECT_TRUE(drain(*q.results).empty());
    EXPECT_TRUE(drain(*q.errors).empty()) << "a cancelled session reports no exit";
    EXPECT_FALSE(e.Feed(chunk));

    EXPECT_EQ(frames(), (std::vector<std::string> { "2560 00010203", "1 ab" }));
    auto env = childEnvironment();
    EXPECT_EQ(env["AZURE_SPEECH_KEY"], "az-key");
    EXPECT_EQ(env["AZURE_SPEECH_REGION"], "EastUS");
    // The host name takes the region in lower case, while the region variable keeps its case.
    EXPECT_EQ(env["AZURE_SPEECH_ENDPOINT"], "wss://eastus.stt.speech.microsoft.com/speech/universal/v2");
    EXPECT_EQ(env["AZURE_SPEECH_LANGUAGES"], "en-US,zh-CN");
    EXPECT_EQ(env["INHERITED_PROBE"], "kept");
    // The child runs in the program's own folder. Both sides are compared with links resolved,
    // since the temporary path may contain some.
    EXPECT_EQ(fs::path(env["CWD"]), fs::canonical(m_toolDir));
    // The program name is the sole argument; the settings travel through the environment.
    EXPECT_EQ(env["ARGC"], "1");
}

TEST_F(AzureSidecar, BlankRegionAndEndpointGiveEmptyVariables)
{
    script("at 0 exit 0\n");
    auto c = config();
    c.region = " ";
    auto e = engine(c);
    auto q = e.Start(core::Context::background(), "中文");
    drain(*q.results);
    auto env = childEnvironment();
    // Counted before the lookup, because operator[] would insert a missing key and make it look
    // like an empty variable.
    EXPECT_EQ(env.count("AZURE_SPEECH_REGION"), 1u);
    EXPECT_EQ(env["AZURE_SPEECH_REGION"], "");
    EXPECT_EQ(env["AZURE_SPEECH_ENDPOINT"], "");
    EXPECT_EQ(env["AZURE_SPEECH_LANGUAGES"], "zh-CN,en-GB");
}

// Plays one line of each kind. The empty object, the ready message and the blank texts, blank
// error message and blank stderr line leave no trace; the empty stdout line and the non-JSON line
// each give a parse error and the session goes on to the later results.
TEST_F(AzureSidecar, OutputLinesAndExitStatus)
{
    script(R"(at 0 stdout {}
at 0 stdout {"type":"ready"}
at 0 stdout
at 0 stdout not json
at 0 stdout {"type":"error","message":"  bad key "}
at 0 stdout {"type":"error","message":" "}
at 0 stdout {"type":"recognizing","text":"  "}
at 0 interim 你
at 0 recognize 你好
at 0 stderr warn: slow network
at 0 stderr    
at 0 exit 3
)");
    auto e = engine(config());
    auto q = e.Start(core::Context::background(), "中文");
    auto results = drain(*q.results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Text, "你");
    EXPECT_FALSE(results[0].IsFinal);
    EXPECT_EQ(results[1].Text, "你好");
    EXPECT_TRUE(results[1].IsFinal);

    auto errs = messages(drain(*q.errors));
    ASSERT_EQ(errs.size(), 5u) << core::join(errs, " | ");
    EXPECT_EQ(errs[0], "bad key");
    EXPECT_EQ(errs[1], "exit status 3");
    EXPECT_NE(errs[2].find("invalid JSON"), std::string::npos);
    EXPECT_EQ(errs[3], "unexpected end of JSON input");
    EXPECT_EQ(errs[4], "warn: slow network");
    EXPECT_FALSE(e.Feed(std::vector<std::uint8_t>(2)));
}

TEST_F(AzureSidecar, OverLongLinesDoNotStopTheReaders)
{
    // Each over-long line is more than a pipe buffer: a reader that gave up
    // would leave the helper blocked and the session hanging.
    script(R"(at 0 stderr-fill 300000 x
at 0 stderr after the long line
at 0 stdout-fill 1100000 y
at 0 recognize 完成
at 0 exit 0
)");
    auto e = engine(config());
    auto q = e.Start(core::Context::background(), "中文");
    auto results = drain(*q.results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Text, "完成");
    auto errs = messages(drain(*q.errors));
    // Each stream has its own limit: 300000 bytes exceed 65536 on stderr, 1100000 exceed 1048576
    // on stdout. The lines after them still arrive, and exit status 0 adds no error.
    EXPECT_EQ(errs, (std::vector<std::string> { "after the long line", "ketterlin stderr: line longer than 65536 bytes skipped",
                        "ketterlin stdout: line longer than 1048576 bytes skipped" }));
}

TEST_F(AzureSidecar, CancelReleasesAFeedBlockedOnAFullPipe)
{
    script("at 0 hang\n");
    auto e = engine(config());
    auto ctx = core::Context::background().withCancel();
    auto q = e.Start(ctx, "中文");
    std::atomic<int> fed { 0 };
    std::jthread feeder([&] {
        std::vector<std::uint8_t> chunk(2560, 7);
        // The loop ends when Feed returns false, so the join below completes only if the
        // cancellation frees a blocked write.
        while (e.Feed(chunk))
            ++fed;
    });
    // The pipe holds about 25 chunks; give the feeder time to fill it.
    ASSERT_TRUE(eventually([&] { return fed.load() >= 10; }));
    std::this_thread::sleep_for(100ms);
    ctx.cancel();
    feeder.join();
    drain(*q.results);
    EXPECT_TRUE(drain(*q.errors).empty());
}

// Covers three failures: no program in the folder, a start while a session runs, and a program the
// system refuses to run. Each one reaches the caller as a single error in the returned queue.
TEST_F(AzureSidecar, StartFailures)
{
    {
        AzureSidecarEngine missing(config(), { m_dir / "elsewhere", nullptr });
        auto q = missing.Start(core::Context::background(), "中文");
        // Both queues are already closed when Start returns, and the error can still be read from
        // the closed queue.
        EXPECT_TRUE(q.results->closed());
        ASSERT_TRUE(q.errors->closed());
        auto errs = drain(*q.errors);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0].message(), "Azure sidecar 未找到（" + (m_dir / "elsewhere/tools/ketterlin/bin/linux-x64/Ketterlin").string() + "）");
    }
    script("at 0 hang\n");
    auto e = engine(config());
    auto ctx = core::Context::background().withCancel();
    auto first = e.Start(ctx, "中文");
    // The refused start gets queues of its own, and the first session stays up until its context
    // is cancelled.
    auto second = e.Start(ctx, "中文");
    auto errs = drain(*second.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].message(), "azure asr 已在运行");
    ctx.cancel();
    // Waits for the first session to end, or the next Start would be refused as already running.
    drain(*first.results);

    // Not executable: the start fails with the system's reason.
    fs::remove(m_toolDir / "Ketterlin");
    // The link had to go first, since writing through it would overwrite the fake itself. The new
    // plain file has no execute permission.
    std::ofstream(m_toolDir / "Ketterlin") << "not a program";
    auto q = e.Start(core::Context::background(), "中文");
    errs = drain(*q.errors);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].message().find("Permission denied"), std::string::npos) << errs[0].message();
}

TEST_F(AzureSidecar, DeadlineEndsTheSession)
{
    script("at 0 hang\n");
    core::ManualClock clock;
    auto e = engine(config());
    auto ctx = core::Context::background(clock).withTimeout(30s);
    auto q = e.Start(ctx, "中文");
    // The session arms its deadline timer once the helper runs.
    ASSERT_TRUE(eventually([&] { return clock.pendingTimers() > 0; }));
    // One second past the 30 s limit on the manual clock, so no real time passes. A deadline ends
    // the session as quietly as a cancellation, without an error.
    clock.advance(31s);
    drain(*q.results);
    EXPECT_TRUE(drain(*q.errors).empty());
}

} // namespace
