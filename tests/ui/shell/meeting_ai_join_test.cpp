// The shell's share of the corrections: a queue left by an earlier run is
// resumed at the start, the quit writes back what is still queued, a quit
// with nothing queued writes nothing, and uploads go only while logged in.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/billing/Client.h"
#include "internal/core/Clock.h"
#include "internal/core/Files.h"
#include "internal/meetingai/Corrections.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/shell/MeetingAIJoin.h"
#include "internal/net/HttpClient.h"
#include "tests/fakes/WebServiceFake.h"
#include "tests/ui/UITestSupport.h"
#include "internal/core/Files.h"
#include "internal/ui/runtime/StatusLine.h"
#include "tests/ui/RecordingStatusLine.h"
#include "internal/ui/runtime/StatusSources.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The status line as the join writes it.
class HeldStatus final : public RecordingStatusLine { };

TEST(MeetingAIJoin, TheQuitWritesOnlyAQueueThatIsLeftAndTheNextStartResumesIt)
{
    const fs::path home = fs::temp_directory_path() / ("meeting-ai-join-" + std::to_string(std::random_device()()));
    fs::create_directories(home);
    core::ManualClock clock;
    HeldStatus status;
    ui::AppContext ctx(ui::AppContextOptions {
        .environment = core::Environment { { "HOME", home.string() } }, .clock = &clock, .inlineTasks = true });
    auto protector = platform::makeKeyFileProtector({ home / ".simulTalk/.protect_key" });
    // Nothing is uploaded here: the outbox never runs.
    auto client = std::make_shared<billing::Client>(
        std::vector<std::string> {}, billing::ClientOptions { .http = ctx.providers().client.get() });
    const fs::path pending = meetingai::pendingCorrectionsPath(ctx.environment());
    ASSERT_TRUE(pending.string().starts_with(home.string())) << pending;

    const auto queued = meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium");
    {
        ui::MeetingAIJoin join(ctx, client, *protector, nullptr, status);
        join.savePendingCorrections();
        EXPECT_FALSE(fs::exists(pending)) << "an empty queue writes nothing";
        join.outbox().Add({ queued });
        join.savePendingCorrections();
        ASSERT_TRUE(fs::exists(pending));
    }
    ui::MeetingAIJoin next(ctx, client, *protector, nullptr, status);
    const auto resumed = next.outbox().Snapshot();
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].ClientEventID, queued.ClientEventID);

    std::error_code ec;
    fs::remove_all(home, ec);
}

// Corrections need the account's token. Before the login none goes out (the
// service would refuse each and the back-off would grow), and a login sends
// what waits at once, cutting short a pause a refusal began.
TEST(MeetingAIJoin, CorrectionsWaitForTheLoginAndGoAtIt)
{
    using namespace std::chrono_literals;
    const fs::path home = fs::temp_directory_path() / ("meeting-ai-login-" + std::to_string(std::random_device()()));
    fs::create_directories(home);
    fakes::WebServiceFake fake;
    core::ManualClock clock;
    HeldStatus status;
    ui::AppContext ctx(ui::AppContextOptions {
        .environment = core::Environment { { "HOME", home.string() } }, .clock = &clock, .inlineTasks = true });
    auto protector = platform::makeKeyFileProtector({ home / ".simulTalk/.protect_key" });
    net::HttpClient http { net::HttpClientOptions { fake.caPem() } };
    std::shared_ptr<billing::Client> client = billing::NewClientWithFailover(fake.baseURLs(),
        billing::ClientOptions { &http, 8s, core::Context::background(clock) });
    const std::string token = fake.issueToken(fake.addUser("alice", "pw-alice"));
    const auto correction = [](std::string_view term) {
        return meetingai::terminologyCorrection("General", "zh", "en", term, "t");
    };
    auto posts = [&] {
        std::size_t n = 0;
        for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
            for (const auto& c : fake.calls(port))
                n += c.method == "POST" && c.path == "/api/v1/corrections";
        return n;
    };
    // Real time only as a hang guard: the outbox and the fake run on threads
    // of their own.
    auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    };

    // A queue an earlier run left, resumed at the start.
    const fs::path pending = meetingai::pendingCorrectionsPath(ctx.environment());
    meetingai::PendingCorrections(pending, *protector).savePendingCorrections({ correction("a"), correction("b") });
    ui::MeetingAIJoin join(ctx, client, *protector, nullptr, status);
    core::TaskGroup tasks;
    join.startOutbox(tasks);
    ASSERT_TRUE(clock.waitForSleepers(1)) << "the outbox waits";
    EXPECT_EQ(posts(), 0u) << "nothing goes out without a login";

    client->SetToken(token);
    join.onLogin();
    ASSERT_TRUE(eventually([&] { return fake.corrections().size() == 2 && !fs::exists(pending); }));
    EXPECT_EQ(posts(), 1u);

    // Refused, then accepted: a new login sends without waiting out the
    // pause the refusal began.
    fake.setFault(fakes::WebPort::Primary, "/api/v1/corrections", fakes::WebFault { .status = 503, .code = "unavailable", .times = 1 });
    join.outbox().Add({ correction("c") });
    ASSERT_TRUE(eventually([&] { return posts() == 2 && fs::exists(pending); }));
    join.onLogout();
    client->SetToken("");
    client->SetToken(token);
    join.onLogin();
    ASSERT_TRUE(eventually([&] { return fake.corrections().size() == 3 && !fs::exists(pending); }));
    EXPECT_EQ(posts(), 3u);

    // After a logout, corrections wait again.
    join.onLogout();
    client->SetToken("");
    join.outbox().Add({ correction("d") });
    ASSERT_TRUE(clock.waitForSleepers(1));
    EXPECT_EQ(posts(), 3u);
    tasks.stopAll();

    std::error_code ec;
    fs::remove_all(home, ec);
}

// While the pending file is kept unread (its key open to others), this
// run's corrections can be kept nowhere: the operator hears so when the
// first is queued, once, not at the quit that loses them; once the key is
// mended, the queue is saved with what the old file held.
TEST(MeetingAIJoin, TheFirstCorrectionQueuedWhileThePendingFileIsKeptUnreadIsTold)
{
    const fs::path home = fs::temp_directory_path() / ("meeting-ai-kept-" + std::to_string(std::random_device()()));
    fs::create_directories(home);
    core::ManualClock clock;
    HeldStatus status;
    ui::AppContext ctx(ui::AppContextOptions {
        .environment = core::Environment { { "HOME", home.string() } }, .clock = &clock, .inlineTasks = true });
    const fs::path key = home / ".simulTalk/.protect_key";
    auto protector = platform::makeKeyFileProtector({ key });
    auto client = std::make_shared<billing::Client>(
        std::vector<std::string> {}, billing::ClientOptions { .http = ctx.providers().client.get() });
    const fs::path pending = meetingai::pendingCorrectionsPath(ctx.environment());
    const auto old = meetingai::terminologyCorrection("General", "zh", "en", "旧", "old");
    ASSERT_TRUE(meetingai::PendingCorrections(pending, *protector).savePendingCorrections({ old }));
    const std::string kept = core::readFile(pending).value();
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);

    ui::MeetingAIJoin join(ctx, client, *protector, nullptr, status);
    ASSERT_TRUE(join.pending().keptUnread());
    EXPECT_TRUE(status.held.empty()) << "nothing to say before a correction is made";
    join.outbox().Add({ meetingai::terminologyCorrection("General", "zh", "en", "新", "new") });
    join.outbox().Add({ meetingai::terminologyCorrection("General", "zh", "en", "又", "again") });
    uitest::pump(ctx.queue());
    ASSERT_EQ(status.held.size(), 1u) << "said at the first one queued, once";
    EXPECT_NE(status.held[0].find("这次的纠错只在运行中发送，退出时没发出去的不会保留"), std::string::npos) << status.held[0];
    join.savePendingCorrections();
    EXPECT_EQ(core::readFile(pending).value(), kept) << "never written over while unread";

    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    join.savePendingCorrections();
    EXPECT_EQ(meetingai::PendingCorrections(pending, *protector).loadPendingCorrections().size(), 3u);

    std::error_code ec;
    fs::remove_all(home, ec);
}

// The queue waiting to be sent cannot be kept in its file (here a folder
// stands in the file's place; a full disk the same): the operator hears
// that the corrections live only while the program runs, not only the log,
// until a save of the queue works.
TEST(MeetingAIJoin, AQueueThatCannotBeSavedIsToldUntilASaveWorks)
{
    const fs::path home = fs::temp_directory_path() / ("meeting-ai-unsaved-" + std::to_string(std::random_device()()));
    fs::create_directories(home);
    core::ManualClock clock;
    HeldStatus status;
    ui::AppContext ctx(ui::AppContextOptions {
        .environment = core::Environment { { "HOME", home.string() } }, .clock = &clock, .inlineTasks = true });
    auto protector = platform::makeKeyFileProtector({ home / ".simulTalk/.protect_key" });
    auto client = std::make_shared<billing::Client>(
        std::vector<std::string> {}, billing::ClientOptions { .http = ctx.providers().client.get() });
    const fs::path pending = meetingai::pendingCorrectionsPath(ctx.environment());
    ui::MeetingAIJoin join(ctx, client, *protector, nullptr, status);
    const std::vector queue { meetingai::terminologyCorrection("General", "zh", "en", "心肌", "myocardium") };

    // A file in the folder's place: no save can land (a folder in the file's
    // place would only be set aside).
    const fs::path folder = pending.parent_path(), moved = home / "moved";
    fs::create_directories(folder);
    fs::rename(folder, moved);
    ASSERT_TRUE(core::writeFileAtomic(folder, "a file in the folder's place"));
    // The service answered 503: the queue stays, and is saved.
    join.outbox().OnResult(core::Error("corrections status=503"), queue);
    uitest::pump(ctx.queue());
    const std::string told = status.failing(ui::statusSource::pendingCorrections());
    // Which file, and that the corrections will not outlive the run.
    EXPECT_TRUE(told.starts_with("状态：纠错记录")) << told;
    EXPECT_NE(told.find(pending.string()), std::string::npos) << told;
    EXPECT_NE(told.find("不会保留"), std::string::npos) << told;

    fs::remove(folder);
    fs::rename(moved, folder);
    join.outbox().OnResult(core::Error("corrections status=503"), queue);
    uitest::pump(ctx.queue());
    EXPECT_EQ(status.failing(ui::statusSource::pendingCorrections()), "") << "the save that works ends it";
    EXPECT_TRUE(fs::is_regular_file(pending));

    std::error_code ec;
    fs::remove_all(home, ec);
}

} // namespace
