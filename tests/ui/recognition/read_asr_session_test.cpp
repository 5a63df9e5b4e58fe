// Reading an engine session's queues: the reader sleeps until a queue rings,
// the context is cancelled or its deadline passes on the context's clock;
// it never polls in real-time slices.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/recognition/ASRSessionCommon.h"

namespace {

using namespace std::chrono_literals;

struct Session {
    asr::SessionQueues<int> q { std::make_shared<core::BoundedQueue<int>>(64),
        std::make_shared<core::BoundedQueue<core::Error>>(8) };
    std::vector<int> got;
    std::vector<std::string> errors;
    bool keepOnError = false;

    // The reader on its own thread, as the session task runs it.
    std::future<ui::ASRReadEnd> read(const core::Context& ctx)
    {
        return std::async(std::launch::async, [this, ctx] {
            return ui::readASRSession<int>(
                ctx, q, [this](int&& v) { got.push_back(v); },
                [this](const core::Error& e) {
                    errors.push_back(e.message());
                    return keepOnError;
                });
        });
    }
};

// The hang guard: the reader must end, however loaded the machine is.
ui::ASRReadEnd ended(std::future<ui::ASRReadEnd>& f)
{
    if (f.wait_for(60s) != std::future_status::ready)
        ADD_FAILURE() << "the reader did not end";
    return f.get();
}

TEST(ReadASRSession, ResultsArrivingWhileItSleepsAreReadInOrderAndTheCloseEndsIt)
{
    core::ManualClock clock;
    Session s;
    auto reader = s.read(core::Context::background(clock).withCancel());
    // Entries arrive one by one from the engine's thread; time never moves.
    std::jthread engine([&] {
        for (int i = 1; i <= 20; ++i) {
            s.q.results->offer(i);
            std::this_thread::yield();
        }
        // A final result just before the session broke is still read.
        s.q.results->offer(21);
        s.q.errors->close();
    });
    engine.join();
    EXPECT_EQ(ended(reader), ui::ASRReadEnd::Closed);
    std::vector<int> want;
    for (int i = 1; i <= 21; ++i)
        want.push_back(i);
    EXPECT_EQ(s.got, want);
    EXPECT_EQ(clock.pendingTimers(), 0) << "no timer without a deadline";
}

TEST(ReadASRSession, ErrorsAfterResultsAndAnEmptyErrorKeepsReading)
{
    core::ManualClock clock;
    Session s;
    s.q.results->offer(1);
    s.q.errors->offer(core::Error {}); // an empty value: read on
    s.q.errors->offer(core::Error("broken"));
    s.q.results->offer(2);
    auto reader = s.read(core::Context::background(clock));
    EXPECT_EQ(ended(reader), ui::ASRReadEnd::Error);
    EXPECT_EQ(s.got, (std::vector<int> { 1, 2 })) << "results are taken before errors";
    EXPECT_EQ(s.errors, (std::vector<std::string> { "broken" }));
}

TEST(ReadASRSession, CancelOrTheDeadlineOnTheContextClockEndsTheWait)
{
    {
        core::ManualClock clock;
        Session s;
        auto ctx = core::Context::background(clock).withCancel();
        auto reader = s.read(ctx);
        ctx.cancel();
        EXPECT_EQ(ended(reader), ui::ASRReadEnd::ContextDone);
    }
    {
        core::ManualClock clock;
        Session s;
        auto reader = s.read(core::Context::background(clock).withTimeout(30s));
        // The reader arms its deadline timer on the manual clock; moving the
        // clock past it wakes the reader without any real-time wait.
        ASSERT_TRUE(clock.waitForTimersStarted(1, 60s));
        clock.advance(30s);
        EXPECT_EQ(ended(reader), ui::ASRReadEnd::ContextDone);
        EXPECT_EQ(clock.pendingTimers(), 0) << "the deadline timer is gone with the reader";
    }
}

} // namespace
