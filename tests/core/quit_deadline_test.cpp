// The quit's one deadline: armed by the first request from whatever source,
// it passes its bound later on the clock, whatever the program then does;
// every wait of a task owner ends there at the latest, the fault names what
// was still waited for, and no owner adds a bound of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/Format.h"
#include "internal/core/MainThread.h"
#include "internal/core/QuitDeadline.h"
#include "internal/core/TaskGroup.h"
#include "internal/core/TaskRunner.h"

namespace quitdeadlinetest {

using namespace std::chrono_literals;
using core::QuitDeadline;

constexpr auto kBound = 5s;
// The hang guard of every real-time wait here.
constexpr auto kGuard = 60s;

// What a test's end saw: the fault and the clock's time then. It returns,
// so every wait under the deadline returns too.
struct Ends {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<QuitDeadline::Fault, core::TimePoint>> seen;

    QuitDeadline::End end(core::Clock& clock)
    {
        return [this, &clock](const QuitDeadline::Fault& f) {
            std::lock_guard lk(mu);
            seen.emplace_back(f, clock.now());
            cv.notify_all();
        };
    }
    bool waitForOne()
    {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, kGuard, [&] { return !seen.empty(); });
    }
    std::size_t count()
    {
        std::lock_guard lk(mu);
        return seen.size();
    }
};

// What a program frees nothing of, once a task of it ran past the deadline:
// kept reachable for the rest of the test binary.
template<class T>
void neverFreed(std::unique_ptr<T> p)
{
    static std::mutex mu;
    // Never destroyed either: what it points at stays reachable to the end.
    static auto* kept = new std::vector<void*>;
    std::lock_guard lk(mu);
    kept->push_back(p.release());
}

// A body that never takes its stop until the test lets it go.
struct Stuck {
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    std::function<void(std::stop_token)> body() const
    {
        return [r = released](std::stop_token) {
            while (!r->load())
                std::this_thread::sleep_for(1ms);
        };
    }
    void release() const { released->store(true); }
};

void untilStopped(std::stop_token st)
{
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lk(mu);
    cv.wait(lk, st, [] { return false; });
}

// Waits (real time, with the guard) until `names` are what the deadline
// lists.
bool listedSoon(const QuitDeadline& d, const std::vector<std::string>& names)
{
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (d.running() != names) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(QuitDeadline, TheFirstRequestArmsItAndItPassesItsBoundLaterWhateverComesAfter)
{
    core::ManualClock clock;
    Ends ends;
    auto d = std::make_shared<QuitDeadline>(clock, kBound, ends.end(clock));
    const auto armedAt = clock.now();
    EXPECT_FALSE(d->armed());
    EXPECT_TRUE(d->arm("SIGTERM"));
    ASSERT_TRUE(clock.waitForSleepers(1, kGuard));
    clock.advance(2s);
    EXPECT_FALSE(d->arm("console_close")) << "a later request moves nothing";
    clock.advance(kBound - 2s - 1ns);
    EXPECT_FALSE(d->passed());
    EXPECT_EQ(ends.count(), 0u);
    clock.advance(1ns);
    ASSERT_TRUE(ends.waitForOne());
    EXPECT_EQ(ends.seen[0].second, armedAt + kBound);
    EXPECT_EQ(ends.seen[0].first.source, "SIGTERM");
    EXPECT_EQ(ends.seen[0].first.line(),
        "fatal: the quit did not end within 5s of the quit's request (SIGTERM); the program ends without freeing what it "
        "uses");
    EXPECT_TRUE(d->passed());
    EXPECT_TRUE(d->context().done()) << "a call waiting on the deadline's context ends with it";
}

// The hooks run before the end, the latest registered first (the stores, then
// the fault into the log that the earlier one opened); one removed runs no
// more; waits end and say what they waited for; a wait begun after the
// deadline passed returns at once.
TEST(QuitDeadline, HooksRunLatestFirstAndEveryWaitEndsNamingWhatItWaitedFor)
{
    core::ManualClock clock;
    std::vector<std::string> order;
    std::mutex orderMu;
    auto note = [&](std::string what) {
        std::lock_guard lk(orderMu);
        order.push_back(std::move(what));
    };
    auto d = std::make_shared<QuitDeadline>(clock, kBound, [&](const QuitDeadline::Fault& f) { note("end " + f.line()); });
    auto log = d->atExpiry([&](const QuitDeadline::Fault&) { note("log"); });
    auto gone = d->atExpiry([&](const QuitDeadline::Fault&) { note("gone"); });
    auto store = d->atExpiry([&](const QuitDeadline::Fault&) { note("store"); });
    gone.reset();

    auto never = std::make_shared<core::Event>();
    std::thread waiter([&] { d->waitFor(never, "audio_capture"); });
    struct Join {
        std::thread& t;
        ~Join() { t.join(); }
    } joinAtEnd { waiter };
    ASSERT_TRUE(listedSoon(*d, { "audio_capture" }));
    auto starting = std::make_optional(d->listing("program_start"));
    ASSERT_TRUE(listedSoon(*d, { "audio_capture", "program_start" }));
    d->arm("test_channel");
    ASSERT_TRUE(clock.waitForSleepers(1, kGuard));
    clock.advance(kBound);
    ASSERT_TRUE(listedSoon(*d, { "program_start" })) << "the wait ended";
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "store");
    EXPECT_EQ(order[1], "log");
    EXPECT_EQ(order[2],
        "end fatal: 2 task(s) did not stop (audio_capture, program_start) within 5s of the quit's request "
        "(test_channel); the program ends without freeing what they use");
    starting.reset();
    // After it passed: no wait holds anyone.
    auto later = std::make_shared<core::Event>();
    d->waitFor(later, "late");
    EXPECT_FALSE(later->isSet());
    EXPECT_TRUE(d->running().empty());
}

// Three tasks that ignore their stop: the group's stop ends at the one
// deadline of the request, not after a bound per task, and the fault names
// the task the stop was waiting for; the others are named in its answer.
TEST(QuitDeadline, AGroupWhoseTasksIgnoreTheirStopEndsAtTheOneDeadline)
{
    core::ManualClock clock;
    Ends ends;
    auto d = std::make_shared<QuitDeadline>(clock, kBound, ends.end(clock));
    Stuck stuck;
    std::vector<std::string> left;
    {
        QuitDeadline::Scope entered(d);
        auto group = std::make_unique<core::TaskGroup>();
        group->start("takes_its_stop", untilStopped);
        for (const char* n : { "a", "b", "c" })
            group->start(n, stuck.body());
        const auto armedAt = clock.now();
        d->arm("SIGINT");
        auto stopped = std::async(std::launch::async, [&] { return group->stopAll(); });
        ASSERT_TRUE(listedSoon(*d, { "a" }));
        clock.advance(kBound);
        ASSERT_EQ(stopped.wait_for(kGuard), std::future_status::ready);
        left = stopped.get();
        ASSERT_EQ(ends.count(), 1u);
        EXPECT_EQ(ends.seen[0].second, armedAt + kBound) << "no bound of the group's own";
        EXPECT_EQ(ends.seen[0].first.running, std::vector<std::string> { "a" });
        // Never freed: the tasks may still run in what it holds.
        neverFreed(std::move(group));
    }
    EXPECT_EQ(left, (std::vector<std::string> { "a", "b", "c" }));
    stuck.release();
}

// An owner destroyed while a task of its own still runs never frees what the
// task uses: the process ends with the fault instead (here after a test's
// end returned, which is the only way a wait returns before its task ends).
TEST(QuitDeadlineDeathTest, AnOwnerDestroyedWhileItsTaskRunsEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Owner {
        const char* name;
        std::function<void(std::shared_ptr<QuitDeadline>, std::function<void(std::stop_token)>)> run;
    };
    const Owner owners[] = {
        { "a task group",
            [](std::shared_ptr<QuitDeadline> d, std::function<void(std::stop_token)> body) {
                QuitDeadline::Scope entered(d);
                core::TaskGroup group;
                group.start("hung_read", std::move(body));
                d->arm("SIGTERM");
            } },
        { "the task runner",
            [](std::shared_ptr<QuitDeadline> d, std::function<void(std::stop_token)> body) {
                QuitDeadline::Scope entered(d);
                core::TaskRunner runner(core::TaskRunner::Options { .maxWorkers = 2 });
                std::latch running(1);
                runner.post("hung_read", core::ShutdownFate::Cancel, [&running, body](std::stop_token st) {
                    running.count_down();
                    body(st);
                });
                running.wait();
                d->arm("SIGTERM");
            } },
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.name);
        EXPECT_EXIT(
            {
                core::ManualClock clock;
                auto d = std::make_shared<QuitDeadline>(clock, kBound, [](const QuitDeadline::Fault&) { });
                Stuck stuck;
                // Time passes on its own: the owner's wait ends at the deadline.
                std::thread([&clock] {
                    for (;;) {
                        clock.advance(500ms);
                        std::this_thread::sleep_for(2ms);
                    }
                }).detach();
                owner.run(d, stuck.body());
                std::fputs("the owner returned\n", stderr);
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(1), "fatal: 1 task\\(s\\) did not stop \\(hung_read\\) within 5s of the quit's request \\(SIGTERM\\)");
    }
}

// Without a deadline's end that returns, the deadline itself ends the
// process: the hooks (the stores), then the fault on standard error, status 1.
TEST(QuitDeadlineDeathTest, ThePassingDeadlineWritesThenEndsTheProcessWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::ManualClock clock;
            auto d = std::make_shared<QuitDeadline>(clock, kBound);
            auto store = d->atExpiry([](const QuitDeadline::Fault&) { std::fputs("store written\n", stderr); });
            auto starting = d->listing("program_start");
            d->arm("SIGTERM");
            clock.waitForSleepers(1, kGuard);
            clock.advance(kBound);
            std::this_thread::sleep_for(kGuard);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(1), "store written\nfatal: 1 task\\(s\\) did not stop \\(program_start\\)");
}

// The runner's shutdown waits under the deadline too: a task that takes its
// stop ends it at once; one that ignores it is named when the deadline
// passes, and nothing is taken afterwards.
TEST(QuitDeadline, TheRunnersShutdownWaitsUnderTheDeadline)
{
    core::ManualClock clock;
    Ends ends;
    auto d = std::make_shared<QuitDeadline>(clock, kBound, ends.end(clock));
    QuitDeadline::Scope entered(d);
    {
        core::TaskRunner clean(core::TaskRunner::Options { .maxWorkers = 2 });
        std::latch running(1);
        clean.post("takes_its_stop", core::ShutdownFate::Cancel, [&](std::stop_token st) {
            running.count_down();
            untilStopped(st);
        });
        running.wait();
        // No time passes: it ends at its stop.
        EXPECT_TRUE(clean.shutdown().empty());
        EXPECT_TRUE(clean.shutdown().empty()) << "a second one finds nothing";
    }
    // Never freed, as the program frees nothing then.
    auto owned = std::make_unique<core::TaskRunner>(core::TaskRunner::Options { .maxWorkers = 2 });
    auto* runner = owned.get();
    neverFreed(std::move(owned));
    Stuck stuck;
    std::latch running(2);
    runner->post("takes_its_stop", core::ShutdownFate::Cancel, [&](std::stop_token st) {
        running.count_down();
        untilStopped(st);
    });
    runner->post("background_picture_read", core::ShutdownFate::Cancel, [&running, body = stuck.body()](std::stop_token st) {
        running.count_down();
        body(st);
    });
    running.wait();
    d->arm("display_lost");
    auto left = std::async(std::launch::async, [&] { return runner->shutdown(); });
    ASSERT_TRUE(listedSoon(*d, { "background_picture_read" }));
    clock.advance(kBound);
    ASSERT_EQ(left.wait_for(kGuard), std::future_status::ready);
    EXPECT_EQ(left.get(), std::vector<std::string> { "background_picture_read" });
    ASSERT_TRUE(ends.waitForOne());
    EXPECT_EQ(ends.seen[0].first.running, std::vector<std::string> { "background_picture_read" });
    EXPECT_FALSE(runner->post("late", core::ShutdownFate::Skip, [] { }));
    stuck.release();
}

// ---- the promise, over seeded sequences ----
//
// Every quit ends within the one deadline of its first request. A model
// program: owners (task groups) stopped in order by a quit that starts only
// once the start can hear it; each task ends at its stop, at a time of its
// own whatever its stop, or never. Requests come from the four sources at
// random moments, also before the quit can be heard. The clock moves from
// event to event and the program settles in between. Expected: the quit
// ends when its last task has ended; if that is later than the first
// request plus the bound, the end comes exactly at that deadline, once,
// with the first request's source and the task the quit was waiting for
// (or the start, when it had not heard the quit yet) — never later, and no
// wait afterwards takes any time.

enum class Fate { AtStop, AtTime, Never };

struct ModelTask {
    std::string name;
    Fate fate = Fate::AtStop;
    core::Duration at {}; // AtTime: when it ends, from the start
};

struct Model {
    std::vector<std::vector<ModelTask>> owners;
    std::vector<std::pair<core::Duration, std::string>> requests; // sorted
    core::Duration heard {}; // when the quit starts stopping
};

Model makeModel(std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Model m;
    const char* sources[] = { "console_close", "test_channel", "SIGTERM", "display_lost" };
    const int owners = pick(1, 4);
    for (int o = 0; o < owners; ++o) {
        std::vector<ModelTask> tasks;
        const int n = pick(1, 3);
        for (int t = 0; t < n; ++t) {
            ModelTask task;
            task.name = "o" + std::to_string(o) + "t" + std::to_string(t);
            const int f = pick(0, 9);
            task.fate = f < 6 ? Fate::AtStop : f < 9 ? Fate::AtTime : Fate::Never;
            // Ends between requests and deadlines (offset by 50 ms): no tie.
            task.at = std::chrono::milliseconds(pick(0, 120) * 100 + 50);
            tasks.push_back(task);
        }
        m.owners.push_back(tasks);
    }
    const int requests = pick(1, 4);
    core::Duration at = std::chrono::milliseconds(pick(0, 30) * 100);
    for (int r = 0; r < requests; ++r) {
        m.requests.emplace_back(at, sources[pick(0, 3)]);
        at += std::chrono::milliseconds(pick(1, 40) * 100);
    }
    // The start hears the quit at once, later, or after the deadline (never
    // just as it passes).
    int late = pick(0, 3) == 0 ? pick(0, 80) : 0;
    if (late == 50)
        late = 51;
    m.heard = m.requests.front().first + std::chrono::milliseconds(late * 100);
    return m;
}

void runModel(std::uint64_t seed)
{
    const Model m = makeModel(seed);
    core::ManualClock clock;
    const auto t0 = clock.now();
    Ends ends;
    auto d = std::make_shared<QuitDeadline>(clock, kBound, ends.end(clock));
    Stuck stuck;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> ended;
    std::vector<std::unique_ptr<core::TaskGroup>> groups;
    {
        QuitDeadline::Scope entered(d);
        for (const auto& owner : m.owners) {
            groups.push_back(std::make_unique<core::TaskGroup>());
            for (const auto& t : owner) {
                auto flag = ended[t.name] = std::make_shared<std::atomic<bool>>(false);
                std::function<void(std::stop_token)> body;
                if (t.fate == Fate::AtStop)
                    body = untilStopped;
                else if (t.fate == Fate::AtTime)
                    body = [&clock, at = t0 + t.at](std::stop_token) { clock.sleepUntil(at); };
                else
                    body = stuck.body();
                groups.back()->start(t.name, [body, flag](std::stop_token st) {
                    body(st);
                    flag->store(true);
                });
            }
        }
    }
    const core::Duration deadline = m.requests.front().first + kBound;
    // When each task ends: an owner's stops are asked once the quit reached
    // it, after every task of the owners before it ended.
    std::vector<std::string> order;
    std::map<std::string, core::Duration> endsAt;
    std::map<std::string, Fate> fates;
    const core::Duration never = std::chrono::hours(1);
    core::Duration reach = m.heard;
    for (const auto& owner : m.owners) {
        core::Duration last = reach;
        for (const auto& t : owner) {
            order.push_back(t.name);
            fates[t.name] = t.fate;
            endsAt[t.name] = t.fate == Fate::AtStop ? reach : t.fate == Fate::AtTime ? t.at : never;
            last = std::max(last, endsAt[t.name]);
        }
        reach = last;
    }
    const core::Duration quitEnds = reach;
    const bool faults = quitEnds > deadline;

    auto starting = std::make_optional(d->listing("program_start"));
    std::future<std::vector<std::string>> quit;
    // The events, in time order.
    std::vector<core::Duration> times { m.heard, deadline };
    for (const auto& [at, source] : m.requests)
        times.push_back(at);
    for (const auto& [name, at] : endsAt)
        if (at < never)
            times.push_back(at);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const auto expectedWait = [&](core::Duration now) -> std::vector<std::string> {
        if (now < m.heard)
            return { "program_start" };
        for (const auto& n : order)
            if (endsAt[n] > now)
                return { n };
        return {};
    };
    bool quitDone = false;
    for (const auto at : times) {
        // Past the deadline only a quit that ran into it goes on.
        if (at > deadline || (at == deadline && !faults))
            break;
        clock.advance(t0 + at - clock.now());
        for (const auto& [when, source] : m.requests)
            if (when == at)
                EXPECT_EQ(d->arm(source), when == m.requests.front().first);
        if (at == m.heard) {
            starting.reset();
            quit = std::async(std::launch::async, [&] {
                std::vector<std::string> left;
                for (auto& g : groups) {
                    auto l = g->stopAll();
                    left.insert(left.end(), l.begin(), l.end());
                }
                return left;
            });
        }
        if (faults && at == deadline) {
            ASSERT_TRUE(ends.waitForOne()) << "the deadline passed without ending the quit";
            break;
        }
        // Settled: the tasks due have ended and the quit waits where the
        // model says (or has ended).
        for (const auto& [name, when] : endsAt)
            if (fates[name] == Fate::AtTime && when <= at)
                while (!ended[name]->load())
                    std::this_thread::yield();
        const auto expected = expectedWait(at);
        if (at >= m.heard && expected.empty()) {
            ASSERT_EQ(quit.wait_for(kGuard), std::future_status::ready);
            quitDone = true;
        } else if (at < deadline) {
            ASSERT_TRUE(listedSoon(*d, expected)) << "at " << core::sprintf("%s", at);
        }
        // Those the quit asked to stop by now have taken it.
        for (const auto& [name, when] : endsAt)
            if (when <= at && at >= m.heard)
                while (!ended[name]->load())
                    std::this_thread::yield();
        EXPECT_EQ(ends.count(), 0u) << "ended before the deadline, at " << core::sprintf("%s", at);
    }
    if (!faults) {
        EXPECT_TRUE(quitDone);
        EXPECT_EQ(quit.get(), std::vector<std::string> {});
        EXPECT_EQ(ends.count(), 0u);
        return;
    }
    ASSERT_EQ(ends.count(), 1u);
    const auto& [fault, when] = ends.seen[0];
    EXPECT_EQ(when, t0 + deadline) << "the one deadline of the first request";
    EXPECT_EQ(fault.source, m.requests.front().second);
    EXPECT_EQ(fault.running, expectedWait(deadline));
    // Past the deadline no wait takes any time: the quit returns without the
    // clock moving, naming the tasks still running (those it asks to stop
    // only now may have ended by the time it looks).
    if (quit.valid()) {
        ASSERT_EQ(quit.wait_for(kGuard), std::future_status::ready);
        const auto left = quit.get();
        for (const auto& n : order) {
            const bool named = std::find(left.begin(), left.end(), n) != left.end();
            if (endsAt[n] <= deadline)
                EXPECT_FALSE(named) << n << " had ended";
            else if (fates[n] != Fate::AtStop)
                EXPECT_TRUE(named) << n << " still runs";
        }
    }
    EXPECT_EQ(clock.now(), t0 + deadline);
    // Let every task end before the clock goes; the groups are never freed
    // (they hold what the tasks used), as in the program.
    clock.advance(never);
    stuck.release();
    for (auto& g : groups)
        (void)g->stopAll();
    for (const auto& [name, flag] : ended)
        while (!flag->load())
            std::this_thread::yield();
    for (auto& g : groups)
        neverFreed(std::move(g));
}

TEST(QuitDeadlineModel, EveryQuitEndsWithinTheOneDeadlineOfItsFirstRequest)
{
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (replay: runModel(" << seed << "))");
        runModel(seed);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace quitdeadlinetest
