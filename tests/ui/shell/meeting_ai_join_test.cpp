// The shell's share of the corrections across runs: a queue left by an
// earlier run is resumed at the start, the quit writes back what is still
// queued, and a quit with nothing queued writes nothing.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/billing/Client.h"
#include "internal/core/Clock.h"
#include "internal/meetingai/Corrections.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/shell/MeetingAIJoin.h"

namespace {

namespace fs = std::filesystem;

TEST(MeetingAIJoin, TheQuitWritesOnlyAQueueThatIsLeftAndTheNextStartResumesIt)
{
    const fs::path home = fs::temp_directory_path() / ("meeting-ai-join-" + std::to_string(std::random_device()()));
    fs::create_directories(home);
    core::ManualClock clock;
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
        ui::MeetingAIJoin join(ctx, client, *protector, nullptr);
        join.savePendingCorrections();
        EXPECT_FALSE(fs::exists(pending)) << "an empty queue writes nothing";
        join.outbox().Add({ queued });
        join.savePendingCorrections();
        ASSERT_TRUE(fs::exists(pending));
    }
    ui::MeetingAIJoin next(ctx, client, *protector, nullptr);
    const auto resumed = next.outbox().Snapshot();
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].ClientEventID, queued.ClientEventID);

    std::error_code ec;
    fs::remove_all(home, ec);
}

} // namespace
