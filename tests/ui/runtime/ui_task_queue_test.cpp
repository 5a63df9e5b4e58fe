/*
 * Checks the UI task queue by posting small closures and pumping them, mostly comparing run order,
 * lane depths and counters with exact numbers. A post takes its lane from the source name. A pump
 * spends a budget set by the depth at its start: up to 64 high tasks, up to 128 normal ones, then
 * low, then any budget left on normal and high again. The closures write to locals by reference,
 * so those locals must outlive the pumps that run them.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/LogCapture.h"
#include "internal/core/Files.h"
#include "internal/ui/runtime/UITaskQueue.h"

namespace {

// Posts `n` tasks of `source` that append their tag to `ran`.
void post(ui::UITaskQueue& q, std::string_view source, int n, std::vector<std::string>& ran, std::string tag = {})
{
    if (tag.empty())
        tag = std::string(source);
    // Each closure copies the tag but holds `ran` by reference, so the vector must live until the
    // last pump that may run it.
    for (int i = 0; i < n; ++i)
        q.enqueueUI(source, [&ran, tag] { ran.push_back(tag); });
}

int count(const std::vector<std::string>& ran, std::string_view tag)
{
    return static_cast<int>(std::count(ran.begin(), ran.end(), tag));
}

} // namespace

// The match ignores case and may sit anywhere in the name, and asr beats translation when both
// appear, so Qwen_ASR_Translation_Result goes to the high lane. The letters must be adjacent: "as
// r" falls to the low lane.
TEST(UITaskQueue, LaneOfSourceName)
{
    struct Case {
        const char* source;
        int lane;
    };
    const Case cases[] = {
        { "qwen_asr_result_final", ui::uiPriorityHigh },
        { "ds_asr_result", ui::uiPriorityHigh },
        { "capture_ready_start_asr", ui::uiPriorityHigh },
        { "Qwen_ASR_Translation_Result", ui::uiPriorityHigh },
        { "  ASR  ", ui::uiPriorityHigh },
        { "translation_result", ui::uiPriorityNormal },
        { "proj_TRANSLATION_streaming", ui::uiPriorityNormal },
        { "英语_TRANSLATION", ui::uiPriorityNormal },
        { "识别_Asr", ui::uiPriorityHigh },
        { "audio_state", ui::uiPriorityLow },
        { "generic", ui::uiPriorityLow },
        { "", ui::uiPriorityLow },
        { "as r", ui::uiPriorityLow },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::getUIPriority(c.source), c.lane) << c.source;
}

TEST(UITaskQueue, BudgetByDepth)
{
    const std::pair<std::size_t, std::size_t> cases[] = {
        { 0, 64 }, { 191, 64 }, { 192, 160 }, { 383, 160 }, { 384, 256 }, { 639, 256 },
        { 640, 384 }, { 895, 384 }, { 896, 512 }, { 1792, 512 },
    };
    for (auto [depth, budget] : cases)
        EXPECT_EQ(ui::uiPumpBudget(depth), budget) << depth;
}

// The budget is worked out anew from the depth each pump finds, so the backlog falls from 1000 to
// 488, 232, 72, 8 and 0. With the other lanes empty, low tasks may use the entire budget.
TEST(UITaskQueue, LowBacklogDrainsWithGrowingBudget)
{
    ui::UITaskQueue q;
    std::vector<std::string> ran;
    post(q, "audio_state", 1000, ran);
    EXPECT_EQ(q.pumpUITasks(), 512u); // depth 1000 >= 896
    EXPECT_EQ(q.depth(), 488u);
    EXPECT_EQ(q.pumpUITasks(), 256u); // depth 488 lies in 384..639
    EXPECT_EQ(q.pumpUITasks(), 160u); // 232
    EXPECT_EQ(q.pumpUITasks(), 64u); // 72
    EXPECT_EQ(q.pumpUITasks(), 8u);
    EXPECT_EQ(q.pumpUITasks(), 0u);
    EXPECT_EQ(ran.size(), 1000u);
}

// The cap on the high step leaves 96 places of the budget to normal tasks, although 36 high ones
// are still waiting.
TEST(UITaskQueue, HighFirstThenNormalWithinBudget)
{
    ui::UITaskQueue q;
    std::vector<std::string> ran;
    post(q, "asr", 100, ran);
    post(q, "translation", 100, ran);
    post(q, "low", 5, ran);
    // Depth 205: budget 160 = 64 high + 96 normal (capped at 128), nothing low.
    EXPECT_EQ(q.pumpUITasks(), 160u);
    EXPECT_EQ(count(ran, "asr"), 64);
    EXPECT_EQ(count(ran, "translation"), 96);
    EXPECT_EQ(count(ran, "low"), 0);
    EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh), 36u);
    EXPECT_EQ(q.laneDepth(ui::uiPriorityNormal), 4u);
    // High lane first within the frame.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(ran[static_cast<std::size_t>(i)], "asr") << i;
}

TEST(UITaskQueue, LeftoverGoesToNormalThenHigh)
{
    {
        // Normal lane capped at 128 in its own step; the leftover runs more.
        ui::UITaskQueue q;
        std::vector<std::string> ran;
        // Depth 200 gives a budget of 160: 128 in the normal step and the remaining 32 in the
        // leftover step, so 40 stay.
        post(q, "translation", 200, ran);
        EXPECT_EQ(q.pumpUITasks(), 160u);
        EXPECT_EQ(q.laneDepth(ui::uiPriorityNormal), 40u);
    }
    {
        // High lane capped at 64 until the last step.
        ui::UITaskQueue q;
        std::vector<std::string> ran;
        post(q, "asr", 200, ran);
        EXPECT_EQ(q.pumpUITasks(), 160u);
        EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh), 40u);
    }
    {
        // Order of the steps: 64 high, 128 normal, low up to the budget (64),
        // then normal, then high again.
        ui::UITaskQueue q;
        std::vector<std::string> ran;
        post(q, "asr", 100, ran);
        post(q, "translation", 150, ran);
        post(q, "low", 10, ran);
        // Depth 260: budget 160: 64 high, 96 normal; nothing left for low.
        EXPECT_EQ(q.pumpUITasks(), 160u);
        ran.clear();
        // Depth 100 (36 high, 54 normal, 10 low): budget 64: 36 high, 28 normal.
        EXPECT_EQ(q.pumpUITasks(), 64u);
        EXPECT_EQ(count(ran, "asr"), 36);
        EXPECT_EQ(count(ran, "translation"), 28);
        ran.clear();
        // Depth 36: 26 normal, 10 low.
        EXPECT_EQ(q.pumpUITasks(), 36u);
        EXPECT_EQ(count(ran, "translation"), 26);
        EXPECT_EQ(count(ran, "low"), 10);
    }
}

// Each run posts one more task, so the high lane never empties and only the budget ends the frame.
// Posts made meanwhile can run in the same step but do not raise a budget taken from the first 40.
TEST(UITaskQueue, HighTasksPostedDuringTheFrameUseTheHighStep)
{
    ui::UITaskQueue q;
    std::vector<std::string> ran;
    // The closure refers to itself: each queued copy posts this one variable again, so it must
    // outlive the last pump.
    std::function<void()> chain = [&] {
        ran.push_back("asr");
        q.enqueueUI("qwen_asr_result", chain);
    };
    for (int i = 0; i < 30; ++i)
        q.enqueueUI("qwen_asr_result", chain);
    post(q, "translation_result", 10, ran, "translation");
    // Depth 40, budget 64: the 30 queued and 34 posted meanwhile; no normal.
    EXPECT_EQ(q.pumpUITasks(), 64u);
    EXPECT_EQ(count(ran, "asr"), 64);
    EXPECT_EQ(count(ran, "translation"), 0);
    EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh), 30u);
    // 30 tasks remain that refer to `chain` and `ran`, which are destroyed before `q`. After
    // stop() a pump no longer runs them.
    q.stop();
}

// The high lane holds 256 droppable tasks. The drop is charged to the source whose post caused it,
// not to the source of the lost task, and posted() goes on counting the discarded one: 257 posted,
// 256 waiting.
TEST(UITaskQueue, FullLaneDropsItsOldestAndChargesThePoster)
{
    ui::UITaskQueue q;
    std::vector<int> ran;
    for (int i = 0; i < 256; ++i)
        q.enqueueUI("old_asr", [&ran, i] { ran.push_back(i); });
    EXPECT_EQ(q.dropped(), 0u);
    q.enqueueUI("new_asr", [&ran] { ran.push_back(256); });
    EXPECT_EQ(q.dropped(), 1u);
    EXPECT_EQ(q.posted(), 257u);
    EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh), 256u);
    EXPECT_EQ(q.peakDepth(), 256u);
    EXPECT_EQ(q.sourceStats().topSummary(2), "old_asr e=256 x=0 d=0 | new_asr e=1 x=0 d=1");
    // Other lanes keep their own room.
    q.enqueueUI("low", [] {});
    EXPECT_EQ(q.dropped(), 1u);

    // One pump is not enough: 257 waiting tasks give a budget of 160, so the loop goes on until
    // nothing is run.
    while (q.pumpUITasks() > 0) {
    }
    ASSERT_EQ(ran.size(), 256u);
    EXPECT_EQ(ran.front(), 1); // task 0 was discarded unrun
    EXPECT_EQ(ran.back(), 256);
    EXPECT_EQ(q.executed(), 257u);
}

// 302 posts meet 256 places, so the 46 oldest droppable tasks go, live0 to live45. A kept task is
// passed over and holds its position, which is why commit0 still runs first and live46 second.
TEST(UITaskQueue, KeptTasksSurviveAFullLaneInOrder)
{
    ui::UITaskQueue q;
    std::vector<std::string> ran;
    const ui::UITaskOptions keep { .keep = true };
    // A commit first, then a flood that fills the lane twice over.
    q.enqueueUI("asr_commit", [&ran] { ran.push_back("commit0"); }, keep);
    for (int i = 0; i < 300; ++i)
        q.enqueueUI("asr_live", [&ran, i] { ran.push_back("live" + std::to_string(i)); });
    q.enqueueUI("asr_commit", [&ran] { ran.push_back("commit1"); }, keep);
    EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh), 256u);
    EXPECT_EQ(q.dropped(), 46u);
    EXPECT_EQ(q.spared(), 46u); // every drop passed over the older commit

    while (q.pumpUITasks() > 0) {
    }
    ASSERT_EQ(ran.size(), 256u);
    EXPECT_EQ(ran.front(), "commit0");
    EXPECT_EQ(ran[1], "live46");
    EXPECT_EQ(ran.back(), "commit1");
}

// A full lane with nothing droppable takes the new task all the same. Posts 257 to 300 each find
// only kept tasks, giving 44 spared; the count is of such posts, not of the tasks passed over.
TEST(UITaskQueue, LaneOfKeptTasksGrowsPastItsCapacity)
{
    ui::UITaskQueue q;
    int ran = 0;
    for (int i = 0; i < 300; ++i)
        q.enqueueUI("asr_commit", [&ran] { ++ran; }, { .keep = true });
    EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh), 300u);
    EXPECT_EQ(q.dropped(), 0u);
    EXPECT_EQ(q.spared(), 44u);
    // A droppable task joins them and is the first to go at the next post.
    q.enqueueUI("asr_live", [&ran] { ran += 1000; });
    q.enqueueUI("asr_live", [&ran] { ran += 1000; });
    EXPECT_EQ(q.dropped(), 1u);
    while (q.pumpUITasks() > 0) {
    }
    // The 300 kept tasks add 1 each and the surviving live task 1000; without the drop this would
    // be 2300.
    EXPECT_EQ(ran, 1300);
}

// The hook belongs to the discarded task and has run by the time the post that displaced it
// returns. The hook's own post enters the same full lane and pushes out an asr_other task, which
// has no hook, so drops stays at 1.
TEST(UITaskQueue, DroppedTaskRunsItsDropHookOutsideTheLock)
{
    ui::UITaskQueue q;
    int drops = 0;
    bool reposted = false;
    q.enqueueUI("asr_live", [] {}, { .onDrop = [&] {
        ++drops;
        // Posting from the hook must not deadlock.
        q.enqueueUI("asr_live_again", [&reposted] { reposted = true; });
    } });
    for (int i = 0; i < 255; ++i)
        q.enqueueUI("asr_other", [] {});
    EXPECT_EQ(drops, 0);
    q.enqueueUI("asr_other", [] {});
    EXPECT_EQ(drops, 1);
    while (q.pumpUITasks() > 0) {
    }
    EXPECT_TRUE(reposted);
}

// A null function is refused before any counting. Names are trimmed, a blank one is listed as
// generic, and rows with equal counts are ordered by name.
TEST(UITaskQueue, AbsentFunctionAndBlankSource)
{
    ui::UITaskQueue q;
    q.enqueueUI("asr", nullptr);
    EXPECT_EQ(q.posted(), 0u);
    EXPECT_EQ(q.depth(), 0u);
    EXPECT_EQ(q.sourceStats().topSummary(5), "");

    std::string ranAs;
    q.enqueueUI("   ", [&] { ranAs = "ran"; });
    q.enqueueUI(" \t audio_state \n", [] {});
    EXPECT_EQ(q.pumpUITasks(), 2u);
    EXPECT_EQ(ranAs, "ran");
    EXPECT_EQ(q.sourceStats().topSummary(5), "audio_state e=1 x=1 d=0 | generic e=1 x=1 d=0");
}

// An exception ends only its own task, which still counts as executed. It is reported once in the
// captured log and once in the diagnostic log, with its text unescaped in both.
TEST(UITaskQueue, FailingTaskIsLoggedAndTheFrameGoesOn)
{
    LogCapture log;
    auto dir = std::filesystem::path(::testing::TempDir()) / "uiq_fail";
    std::filesystem::remove_all(dir);
    auto logger = ui::newNamedDiagLogger(dir / "logs", "app-run");
    ASSERT_TRUE(logger) << logger.error().message();

    ui::UITaskQueue q;
    q.setDiagLogger(*logger);
    bool after = false;
    q.enqueueUI("translation_state", [] { throw std::runtime_error("boom \"x\""); });
    q.enqueueUI("translation_state", [&] { after = true; });
    EXPECT_EQ(q.pumpUITasks(), 2u);
    EXPECT_TRUE(after);
    EXPECT_EQ(q.executed(), 2u);

    auto lines = log.grep("ui task panic");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ui task panic source=\"translation_state\" recovered=boom \"x\"\n"), std::string::npos)
        << lines[0];

    // The file is read only after Close has succeeded, so the check does not depend on when the
    // logger writes.
    const std::string path = (*logger)->Path();
    ASSERT_TRUE((*logger)->Close());
    const std::string content = core::readFile(path).value_or("");
    EXPECT_NE(content.find(" ui_task_panic source=\"translation_state\" recovered=boom \"x\" stack=\""), std::string::npos)
        << content;
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << "the stack stays on one quoted line";
}

// Rows go by number of posts, highest first, then by name, so alpha precedes zeta at 5 each. The
// padded name is trimmed and adds 6 to the single post of busy, making 7. A limit below one still
// returns one row.
TEST(UITaskQueue, SourceSummaryOrder)
{
    ui::UISourceStats s;
    EXPECT_EQ(s.topSummary(6), "");
    for (int i = 0; i < 5; ++i) {
        s.addEnqueued("zeta");
        s.addEnqueued("alpha");
    }
    s.addEnqueued("busy");
    for (int i = 0; i < 6; ++i)
        s.addEnqueued(" busy ");
    s.addExecuted("busy");
    s.addDropped("alpha");
    s.addExecuted("only_executed"); // not a row: rows come from posts
    EXPECT_EQ(s.topSummary(6), "busy e=7 x=1 d=0 | alpha e=5 x=0 d=1 | zeta e=5 x=0 d=0");
    EXPECT_EQ(s.topSummary(0), "busy e=7 x=1 d=0");
    EXPECT_EQ(s.topSummary(-3), "busy e=7 x=1 d=0");
    EXPECT_EQ(s.topSummary(2), "busy e=7 x=1 d=0 | alpha e=5 x=0 d=1");
}

// The wake follows the depth of the whole queue, not of a lane: the second post enters an empty
// high lane without waking. Emptying the queue arms it again.
TEST(UITaskQueue, WakesOncePerEmptyToNonEmptyChange)
{
    int wakes = 0;
    ui::UITaskQueue q([&] { ++wakes; });
    q.enqueueUI("a", [] {});
    q.enqueueUI("asr", [] {});
    q.enqueueUI("b", [] {});
    EXPECT_EQ(wakes, 1);
    q.pumpUITasks();
    EXPECT_EQ(q.depth(), 0u);
    // A post from inside a task while another still waits does not wake again.
    q.enqueueUI("a", [&] { q.enqueueUI("a", [] {}); });
    EXPECT_EQ(wakes, 2);
    q.enqueueUI("b", [] {});
    EXPECT_EQ(q.pumpUITasks(), 3u);
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(q.depth(), 0u);
}

// After stop() a post is still stored and counted, so depth and posted reach 2, but a pump returns
// 0 and leaves both tasks waiting.
TEST(UITaskQueue, NeverRunsInlineAndNothingRunsAfterStop)
{
    ui::UITaskQueue q;
    int ran = 0;
    q.enqueueUI("a", [&] { ++ran; });
    EXPECT_EQ(ran, 0);
    q.stop();
    q.enqueueUI("a", [&] { ++ran; });
    EXPECT_EQ(q.pumpUITasks(), 0u);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(q.depth(), 2u);
    EXPECT_EQ(q.posted(), 2u);
}

TEST(UITaskQueue, PumpIsNotReentrant)
{
    ui::UITaskQueue q;
    // Starts at 99 so that the final 0 proves the inner pump was called and returned without
    // running the second task, which the outer pump then runs.
    std::size_t inner = 99;
    q.enqueueUI("a", [&] { inner = q.pumpUITasks(); });
    q.enqueueUI("a", [] {});
    EXPECT_EQ(q.pumpUITasks(), 2u);
    EXPECT_EQ(inner, 0u);
}

// How many tasks are dropped varies from run to run, so only sums are checked: ran plus dropped
// must equal the 8000 posted.
TEST(UITaskQueue, ConcurrentPostersAreAllAccountedFor)
{
    ui::UITaskQueue q;
    std::atomic<int> ran { 0 };
    constexpr int threads = 4, perThread = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            const char* names[] = { "asr", "translation", "low", "generic" };
            for (int i = 0; i < perThread; ++i)
                q.enqueueUI(names[t], [&] { ran.fetch_add(1, std::memory_order_relaxed); });
        });
    }
    std::atomic<bool> done { false };
    std::thread pump([&] {
        while (!done.load())
            q.pumpUITasks();
    });
    for (auto& p : posters)
        p.join();
    // The pump thread may leave with tasks still waiting. The rest is drained here only after its
    // join, so the two threads do not pump at once.
    done = true;
    pump.join();
    while (q.pumpUITasks() > 0) {
    }
    EXPECT_EQ(q.posted(), static_cast<std::uint64_t>(threads * perThread));
    // Every post either ran or was dropped (no second-try loss: the lane lock
    // covers the drop and the insert).
    EXPECT_EQ(static_cast<std::uint64_t>(ran.load()) + q.dropped(), q.posted());
    EXPECT_EQ(q.executed(), static_cast<std::uint64_t>(ran.load()));
    EXPECT_LE(q.peakDepth(), ui::UITaskQueue::capacity());
}

TEST(UITaskQueue, ThinCallsOnTheQueue)
{
    ui::UITaskQueue q;
    int ran = 0;
    ui::enqueueUI(q, "generic", [&] { ++ran; });
    EXPECT_GE(ui::pumpUITasks(q), 1u);
    EXPECT_EQ(ran, 1);
}

// A post to the high or normal lane calls the urgent wake even when the queue already holds work;
// a low post does not. The urgent pump runs those two lanes only, leaving the 10 refresh tasks and
// the 1 from the table.
TEST(UITaskQueue, ResultsWakeTheLoopAtOnceAndRunBeforeTheFrame)
{
    std::atomic<int> urgentWakes { 0 };
    ui::UITaskQueue q;
    q.setUrgentWake([&] { ++urgentWakes; });
    std::vector<std::string> ran;
    // Low-lane work already waits, so the plain wake would not fire again.
    post(q, "refresh", 10, ran);
    struct Case {
        const char* source;
        bool urgent;
    };
    const Case cases[] = { { "qwen_asr_result_final", true }, { "translation_result", true }, { "refresh", false } };
    for (auto& c : cases) {
        const int before = urgentWakes;
        // From another thread, as the network task posts.
        std::thread([&] { q.enqueueUI(c.source, [&ran, tag = std::string(c.source)] { ran.push_back(tag); }); }).join();
        EXPECT_EQ(urgentWakes - before, c.urgent ? 1 : 0) << c.source;
    }
    // The urgent pump runs the results and leaves the low lane to the frame.
    EXPECT_EQ(q.pumpUrgentUITasks(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string> { "qwen_asr_result_final", "translation_result" }));
    EXPECT_EQ(q.laneDepth(ui::uiPriorityLow), 11u);
    EXPECT_EQ(q.pumpUITasks(), 11u);
}

// A pump that leaves high or normal tasks behind asks once for the urgent pump. In the second case
// 81 tasks meet a budget of 64: 60 high and 4 normal run and 17 normal stay. In the last case only
// low tasks stay, so no wake comes.
TEST(UITaskQueue, ResultsTheFrameShareLeavesAskForTheUrgentPump)
{
    // The frame's share is 64 at a small backlog; whatever result-lane work
    // it leaves must still run before the paint, low-lane work need not.
    struct Case {
        const char* name;
        int high, normal, low;
        int wakes;
    };
    const Case cases[] = {
        { "everything fits", 10, 20, 5, 0 },
        { "results behind a recognition burst", 60, 21, 0, 1 },
        { "recognition left over", 100, 0, 0, 1 },
        { "only low-lane work left over", 0, 0, 100, 0 },
    };
    for (const auto& c : cases) {
        ui::UITaskQueue q;
        std::vector<std::string> ran;
        post(q, "asr", c.high, ran);
        post(q, "translation", c.normal, ran);
        post(q, "low", c.low, ran);
        int wakes = 0;
        // Installed after the posts, because posts to the high and normal lanes would call it too
        // and spoil the count.
        q.setUrgentWake([&] { ++wakes; });
        q.pumpUITasks();
        EXPECT_EQ(wakes, c.wakes) << c.name;
        q.pumpUrgentUITasks();
        EXPECT_EQ(q.laneDepth(ui::uiPriorityHigh) + q.laneDepth(ui::uiPriorityNormal), 0u) << c.name;
    }
}
