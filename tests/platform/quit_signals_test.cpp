// The quit signals: the first one arms the quit's deadline at once and
// reaches whoever listens (also one who listens only later); further ones
// while the quit runs cut nothing short, and once the deadline has passed a
// further one ends the process by the signal itself; a signal ignored when
// the watcher starts stays ignored, one blocked is unblocked, and its end
// puts back what each signal did; there is one watcher per process.
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "internal/core/Clock.h"
#include "internal/core/QuitDeadline.h"
#include "internal/platform/QuitSignals.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kBound = std::chrono::seconds(5);

// A deadline whose end only notes the fault: the process goes on.
std::shared_ptr<core::QuitDeadline> deadlineOn(core::Clock& clock)
{
    return std::make_shared<core::QuitDeadline>(clock, kBound, [](const core::QuitDeadline::Fault&) { });
}

TEST(QuitSignals, TheFirstSignalIsHandedOnAndASecondWatcherIsRefused)
{
    core::ManualClock clock;
    auto signals = platform::QuitSignals::install(deadlineOn(clock));
    ASSERT_TRUE(signals) << signals.error().message();
    EXPECT_FALSE(platform::QuitSignals::install(deadlineOn(clock))) << "the handler is the process's";
    // Before anyone listens: kept until someone does.
    ASSERT_EQ(::raise(SIGTERM), 0);
    std::promise<void> told;
    (*signals)->onQuit([&] { told.set_value(); });
    EXPECT_EQ(told.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    (*signals)->onQuit({});
}

// A start that does not listen yet (its window system hangs): the first
// signal arms the quit's deadline all the same, and it passes its bound
// later with nobody ever told. (In a child: the signals stay caught.)
TEST(QuitSignalsDeathTest, TheFirstSignalArmsTheDeadlineWhileNobodyListens)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::ManualClock clock;
            std::promise<core::QuitDeadline::Fault> ended;
            auto deadline = std::make_shared<core::QuitDeadline>(clock, kBound,
                [&](const core::QuitDeadline::Fault& f) { ended.set_value(f); });
            auto signals = platform::QuitSignals::install(deadline);
            if (!signals)
                std::_Exit(2);
            ::raise(SIGHUP);
            // The deadline's sleep begins as the watcher takes the signal.
            if (!clock.waitForSleepers(1, std::chrono::minutes(1)) || !deadline->armed())
                std::_Exit(3);
            clock.advance(kBound);
            auto fault = ended.get_future();
            if (fault.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
                std::_Exit(4);
            std::_Exit(fault.get().source == "SIGHUP" ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// A launcher's mask, inherited: the signals the watcher catches are
// unblocked where it is installed, and with them in the threads started
// from there.
TEST(QuitSignals, ASignalBlockedAtTheStartIsUnblocked)
{
    sigset_t quitSet, before, now;
    sigemptyset(&quitSet);
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&quitSet, sig);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &quitSet, &before), 0);
    core::ManualClock clock;
    {
        auto signals = platform::QuitSignals::install(deadlineOn(clock));
        ASSERT_TRUE(signals) << signals.error().message();
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
        for (int sig : { SIGTERM, SIGINT, SIGHUP })
            EXPECT_FALSE(sigismember(&now, sig)) << sig << " still blocked";
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void onTestSignal(int) { }

// What each signal does as the watcher starts is what it does after it:
// one ignored (nohup) is never caught, one with a handler of its own gets
// that handler back, not the default; after a quit a signal asked for, the
// rest stay caught until the process ends.
TEST(QuitSignals, AnIgnoredSignalStaysIgnoredAndTheEndPutsBackWhatWasThere)
{
    struct sigaction savedTerm {}, savedHup {}, savedInt {};
    ::sigaction(SIGTERM, nullptr, &savedTerm);
    ::sigaction(SIGHUP, nullptr, &savedHup);
    ::sigaction(SIGINT, nullptr, &savedInt);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGTERM, onTestSignal);
    ::signal(SIGINT, SIG_DFL);
    auto handlerOf = [](int sig) {
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        return now.sa_handler;
    };
    {
        core::ManualClock clock;
        auto signals = platform::QuitSignals::install(deadlineOn(clock));
        ASSERT_TRUE(signals) << signals.error().message();
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN) << "ignored by whoever started the program";
        EXPECT_NE(handlerOf(SIGTERM), onTestSignal);
        EXPECT_NE(handlerOf(SIGINT), SIG_DFL);
        // The ignored one asks for nothing.
        ASSERT_EQ(::raise(SIGHUP), 0);
        bool told = false;
        (*signals)->onQuit([&] { told = true; });
        (*signals)->onQuit({});
        EXPECT_FALSE(told);
    }
    // No signal asked for the quit: all is as it was.
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), onTestSignal);
    EXPECT_EQ(handlerOf(SIGINT), SIG_DFL);
    {
        core::ManualClock clock;
        auto signals = platform::QuitSignals::install(deadlineOn(clock));
        ASSERT_TRUE(signals) << signals.error().message();
        std::promise<void> told;
        (*signals)->onQuit([&] { told.set_value(); });
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_EQ(told.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
        (*signals)->onQuit({});
    }
    // One did: the process ends for it, still catching the rest; the
    // ignored one was never caught.
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_NE(handlerOf(SIGTERM), onTestSignal);
    EXPECT_NE(handlerOf(SIGINT), SIG_DFL);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
    ::sigaction(SIGHUP, &savedHup, nullptr);
    ::sigaction(SIGINT, &savedInt, nullptr);
}

// The first moments of a start, before the watcher exists: a signal then is
// kept for it (and is its first), one ignored at the start stays ignored.
TEST(QuitSignalsDeathTest, ASignalBeforeTheWatcherIsKeptForIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            platform::QuitSignals::catchEarly();
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            core::ManualClock clock;
            auto signals = platform::QuitSignals::install(deadlineOn(clock));
            if (!signals)
                std::_Exit(2);
            std::promise<void> told;
            (*signals)->onQuit([&] { told.set_value(); });
            if (told.get_future().wait_for(std::chrono::minutes(1)) != std::future_status::ready)
                std::_Exit(3);
            (*signals)->onQuit({});
            struct sigaction hup {};
            ::sigaction(SIGHUP, nullptr, &hup);
            std::_Exit(hup.sa_handler == SIG_IGN ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a death test's child: the watcher on `clock`, once `sig` has asked for
// the quit and the quit was told.
std::unique_ptr<platform::QuitSignals> quitAskedFor(core::Clock& clock, int sig)
{
    auto signals = platform::QuitSignals::install(deadlineOn(clock));
    if (!signals)
        std::_Exit(2);
    auto told = std::make_shared<std::promise<void>>();
    (*signals)->onQuit([told] { told->set_value(); });
    ::raise(sig);
    told->get_future().wait();
    return std::move(*signals);
}

// A logout sends SIGHUP and SIGTERM together: the quit the first one asked
// for goes on to its end, also past the watcher's own end, in the process's
// last moments.
TEST(QuitSignalsDeathTest, FurtherSignalsWhileTheQuitRunsCutNothingShort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::ManualClock clock;
            auto signals = quitAskedFor(clock, SIGTERM);
            ::raise(SIGHUP);
            ::raise(SIGINT);
            ::raise(SIGTERM);
            signals->onQuit({});
            signals.reset();
            ::raise(SIGHUP);
            ::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A quit that hangs past its bound is no longer waited for: the next signal
// ends the process by its own default action.
TEST(QuitSignalsDeathTest, ASignalOnceTheQuitIsPastItsBoundEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::ManualClock clock;
            auto signals = quitAskedFor(clock, SIGINT);
            if (!clock.waitForSleepers(1, std::chrono::minutes(1)))
                std::_Exit(4);
            clock.advance(kBound);
            // The bound's end reaches the handler from another thread: the
            // signal is sent again until it ends the process (a minute's
            // hang guard).
            for (int i = 0; i < 60000; ++i) {
                ::raise(SIGTERM);
                std::this_thread::sleep_for(1ms);
            }
            std::_Exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
